/*
 * Carries out the answer to a find: Trigger::run walks the plan's steps in order and fills a
 * TriggerResult. Screen plans click through ctx_.clicks and press through press_with_random_hold,
 * while in_window plans do both inside a single QuickSwitchBackend act, under one mutex shared by
 * all switches. The thread's stop is checked before each step, again before a screen key, and by
 * the pause inside a window. Log lines come from the plan's patterns, filled with the call's
 * values.
 */
#include "modules/trigger.h"

#include <exception>
#include <mutex>

#include "core/text.h"
#include "input/key_event_executor.h"
#include "platform/thread_stop.h"
#include "vision/window_capture.h"

namespace zerivo {

namespace {

// One switch at a time across every group: the foreground is one for the whole system.
std::mutex g_switch_mutex;

// The search resumes after the inserted text, so a value that contains its own placeholder is not
// expanded again and the loop ends. The searched text must not be empty, since it would match at
// every position without end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A hold limit as the lines show it: the number read from the text, else the text.
std::string hold_text(const std::string& text) {
    const auto v = parse_whole_number(text);
    return v ? std::to_string(*v) : text;
}

}  // namespace

// ---------------------------------------------------------------- QuickSwitchBackend

std::pair<bool, std::string> QuickSwitchBackend::find_window(const std::string& keyword) {
    if (keyword.empty()) {
        return {false, "请输入窗口标题关键字"};
    }
    const auto found = find_window_by_title(windows_, keyword);
    if (!found) {
        return {false, "未找到匹配的窗口"};
    }
    // Set only on a match, so a failed search leaves the earlier target in place.
    hwnd_ = found;
    return {true, get_window_title(windows_, *found).value_or(std::string())};
}

platform::Status QuickSwitchBackend::run_in_target(const std::function<platform::Status()>& act) {
    if (!hwnd_ || *hwnd_ == 0) {
        return platform::Status::failure("no target window", platform::ErrorKind::Gone);
    }
    // Held for the whole act, its pause and key hold included, so a second find waits here. The
    // mutex is not recursive: an act must not call run_in_target again.
    std::lock_guard lock(g_switch_mutex);
    return windows_.with_foreground(*hwnd_, act);
}

// ---------------------------------------------------------------- Trigger

std::string Trigger::line(const std::string& pattern, const TriggerCall& call,
                          const std::string& error) {
    std::string out = pattern;
    replace_all(out, "{who}", call.who);
    replace_all(out, "{min}", hold_text(call.delay_min));
    replace_all(out, "{max}", hold_text(call.delay_max));
    replace_all(out, "{error}", error);
    replace_all(out, "{key}", call.key);  // last: a key name holds no placeholder
    return out;
}

void Trigger::log(const std::string& pattern, const TriggerCall& call,
                  const std::string& error) const {
    if (pattern.empty() || !ctx_.log) {
        return;
    }
    // A pattern of several lines logs each on its own.
    const std::string text = line(pattern, call, error);
    // A text of "a", a line break and "b" logs "a" in the loop and "b" after it; a text that ends
    // with a break logs an empty last line.
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        ctx_.log(text.substr(start, end - start));
    }
    ctx_.log(text.substr(start));
}

TriggerResult Trigger::run(const TriggerPlan& plan, const TriggerCall& call) const {
    TriggerResult out;
    // This return leaves ran false, which marks the trigger as skipped; a stop between steps
    // returns with ran already true.
    if (plan.only_while_running && (!ctx_.state.is_running() || ctx_.system_stopped.get())) {
        return out;
    }
    out.ran = true;
    bool window_done = false;
    for (const TriggerStep step : plan.order) {
        if (platform::stop_requested()) {
            return out;
        }
        switch (step) {
            case TriggerStep::alarm:
                alarm(plan, call);
                break;
            case TriggerStep::click:
            case TriggerStep::key:
                if (plan.in_window) {
                    // The window's click and key share one switch, at the first of them.
                    if (!window_done) {
                        // Set before the call, so a switch that fails is not tried again at the
                        // plan's second input step.
                        window_done = true;
                        in_window(call, out);
                    }
                } else if (step == TriggerStep::click) {
                    click(plan, call, out);
                } else if (!key(plan, call, out) && plan.stop_after_key_failure) {
                    return out;
                }
                break;
            case TriggerStep::commands:
                if (!call.commands.empty() && ctx_.run_script_once) {
                    ctx_.run_script_once(call.commands);
                }
                break;
        }
    }
    return out;
}

void Trigger::alarm(const TriggerPlan& plan, const TriggerCall& call) const {
    if (!call.alarm && !plan.alarm_with_switch) {
        return;
    }
    // What play_alarm_sound throws is caught here, so a sound failure does not keep the click and
    // key from running.
    try {
        ctx_.alarm.play_alarm_sound(call.alarm);
    } catch (const std::exception& e) {
        if (!plan.in_window && ctx_.log) {
            ctx_.log(call.who + "错误: 播放报警声音失败 - " + e.what());
        }
    } catch (...) {
    }
}

void Trigger::click(const TriggerPlan& plan, const TriggerCall& call, TriggerResult& out) const {
    if (!call.click_at) {
        return;
    }
    // ClickHandler writes its own lines and refuses silently while the system is stopped.
    if (!ctx_.clicks.execute_click(call.click_at->x, call.click_at->y, priority_, plan.click_module,
                                   call.index, plan.click_delay)) {
        out.click = platform::Status::failure("click refused");
    }
}

// False means only that a press was tried and failed. A missing key or a pending stop gives true,
// so stop_after_key_failure does not act on them.
bool Trigger::key(const TriggerPlan& plan, const TriggerCall& call, TriggerResult& out) const {
    if (call.key.empty()) {
        log(plan.no_key, call);
        return true;
    }
    if (platform::stop_requested() || ctx_.system_stopped.get()) {
        return true;
    }
    log(plan.before_key, call);
    out.key = press_with_random_hold(ctx_.input, call.key, call.delay_min, call.delay_max,
                                     priority_, ctx_.random);
    if (!out.key) {
        log(plan.key_failed, call, out.key.error);
        return false;
    }
    out.pressed = true;
    log(plan.pressed, call);
    return true;
}

void Trigger::in_window(const TriggerCall& call, TriggerResult& out) const {
    // With neither a click nor a key the window is not brought forward at all, and switch_failed
    // stays false.
    if (!call.click_at && call.key.empty()) {
        return;
    }
    if (windows_ == nullptr || !call.window || *call.window == 0) {
        out.switch_failed = true;
        return;
    }
    // Tells a switch that never ran the act from an act that ran and failed: both can return a
    // failed status, but only the first sets switch_failed.
    bool acted = false;
    QuickSwitchBackend switcher(*windows_);
    switcher.set_hwnd(call.window);
    const platform::Status switched = switcher.run_in_target([&]() -> platform::Status {
        acted = true;
        if (call.click_at) {
            // The window's corner now: the click point is relative to it.
            if (const auto rect = get_window_rect(*windows_, *call.window)) {
                // With the window's corner at (200, 100), a click point of (30, 40) lands on the
                // screen at (230, 140).
                out.click = ctx_.input.click(rect->x1 + call.click_at->x,
                                             rect->y1 + call.click_at->y, priority_);
                if (!out.click) {
                    // A failed click skips the key here, unlike in screen plans, where the steps
                    // go on after a refused click.
                    return out.click;
                }
            }
        }
        // The pause hears the thread's stop; after a stop no key goes to the window.
        if (!ctx_.clock.wait_for(Clock::from_seconds(0.1))) {
            return platform::Status::failure("stopped before the key");
        }
        if (!call.key.empty()) {
            out.key = press_with_random_hold(ctx_.input, call.key, call.delay_min, call.delay_max,
                                             priority_, ctx_.random);
            out.pressed = out.key.ok;
            return out.key;
        }
        return platform::Status::success();
    });
    if (!acted && !switched.ok) {
        out.switch_failed = true;
    }
}

}  // namespace zerivo
