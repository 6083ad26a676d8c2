#pragma once
// The one answer to a find: the alarm, a click, a key held for a random time within the group's
// range, a one-shot script. Each kind of group gives the order of these steps and its log lines
// as data (a TriggerPlan); the values of one find (key, hold range, click point) are read from the
// group's record when it triggers. Clicks on the screen go through ClickHandler; a plan that
// works inside a window brings that window forward for its click and key, then gives the
// foreground back.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/module_context.h"
#include "platform/platform.h"
#include "vision/window_capture.h"

namespace zerivo {

// The window switcher of one trigger: remembers the target window and runs an act while that
// window has the foreground (Windows::with_foreground). The switches of all monitors are
// serialised, so that two finds at once cannot take the foreground from each other.
class QuickSwitchBackend {
public:
    explicit QuickSwitchBackend(platform::Windows& windows) : windows_(windows) {}

    void set_hwnd(std::optional<WindowId> hwnd) { hwnd_ = hwnd; }
    std::optional<WindowId> hwnd() const { return hwnd_; }
    // The first visible window whose title contains the keyword (ignoring case) becomes the
    // target: (true, its title); (false, "请输入窗口标题关键字") or (false, "未找到匹配的窗口").
    std::pair<bool, std::string> find_window(const std::string& keyword);

    // Gone, without running `act`, when there is no target or it no longer exists; else the
    // act's result, run while the target has the foreground.
    platform::Status run_in_target(const std::function<platform::Status()>& act);

private:
    platform::Windows& windows_;
    std::optional<WindowId> hwnd_;
};

enum class TriggerStep { alarm, click, key, commands };

struct TriggerPlan {
    std::vector<TriggerStep> order;
    // Nothing happens unless the application runs and no global stop is pending.
    bool only_while_running = true;
    // The click and key run inside the target window (brought forward), 0.1 s apart, and the
    // alarm's errors are ignored.
    bool in_window = false;
    // The alarm module is asked with the group's switch, off included (it then only reports a
    // sound library it lacks); otherwise only a group with the switch on asks.
    bool alarm_with_switch = false;
    // ClickHandler's module name and post-click delay for its lines (screen clicks).
    std::string click_module;
    std::optional<double> click_delay;
    // Log lines; "{who}", "{key}", "{min}", "{max}" and "{error}" are filled in; "" logs nothing,
    // and a line break starts another line.
    std::string no_key;      // a key step without a key (which then does nothing)
    std::string before_key;  // before a key press
    std::string pressed;     // after a key press
    std::string key_failed;  // a key press that failed
    // A failed key ends the trigger (later steps are skipped).
    bool stop_after_key_failure = false;
};

// The values of one trigger.
struct TriggerCall {
    std::string who;  // "识别组1": the lines' prefix
    int index = 0;    // the group's position, for ClickHandler's lines
    bool alarm = false;
    std::optional<PixelPos> click_at;  // absent: no click
    std::string key;                   // "": no key
    std::string delay_min;             // the hold range, as typed (milliseconds)
    std::string delay_max;
    std::string commands;  // a one-shot script; "": none
    // in_window plans: the target window and the click point's window-relative form.
    std::optional<platform::WindowId> window;
};

struct TriggerResult {
    bool ran = false;      // the trigger was not skipped (running, not stopped)
    bool pressed = false;  // the key went down and up
    platform::Status key;  // the key's failure, if any
    platform::Status click;
    // in_window plans: the target window could not be brought forward (nothing was sent).
    bool switch_failed = false;
    // The system refused synthetic input (a more privileged target, a withheld permission).
    bool refused() const {
        const auto refusal = [](platform::ErrorKind k) {
            return k == platform::ErrorKind::PermissionDenied || k == platform::ErrorKind::Refused;
        };
        return refusal(key.kind) || refusal(click.kind);
    }
};

class Trigger {
public:
    // `priority`: the module's priority at the input locks. `windows`: for in_window plans.
    Trigger(ModuleContext& ctx, int priority, platform::Windows* windows = nullptr)
        : ctx_(ctx), priority_(priority), windows_(windows) {}

    // The calling thread's stop ends it between steps and before a key: no step starts after it.
    TriggerResult run(const TriggerPlan& plan, const TriggerCall& call) const;

    // The line with the call's values filled in.
    static std::string line(const std::string& pattern, const TriggerCall& call,
                            const std::string& error = {});

private:
    void alarm(const TriggerPlan& plan, const TriggerCall& call) const;
    void click(const TriggerPlan& plan, const TriggerCall& call, TriggerResult& out) const;
    void in_window(const TriggerCall& call, TriggerResult& out) const;
    bool key(const TriggerPlan& plan, const TriggerCall& call, TriggerResult& out) const;
    void log(const std::string& pattern, const TriggerCall& call,
             const std::string& error = {}) const;

    ModuleContext& ctx_;
    const int priority_;
    platform::Windows* windows_;
};

}  // namespace zerivo
