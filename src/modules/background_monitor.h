#pragma once
// Background monitoring: each started background group has a worker that captures a region
// of one chosen window through the window itself (so other windows may cover it), looks there
// for text, a template image or a colour, and answers a find with the alarm and, inside the
// window brought forward for a moment, a click and a key press, after which the foreground
// goes back to the window that had it.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <opencv2/core/mat.hpp>

#include "core/module.h"
#include "modules/module_context.h"
#include "modules/worker_set.h"
#include "platform/platform.h"
#include "recognition/recognizers.h"
#include "vision/coordinate.h"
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

// One background group's monitor. Settings are written on the GUI thread before a start and
// only read by the worker afterwards.
class BackgroundMonitor {
public:
    // The module's row (name "background", label "后台监控"); its priority (1) is that of the
    // trigger's click and key.
    static constexpr const ModuleEntry& ENTRY = *find_module("background");
    static constexpr int PRIORITY = ENTRY.priority;
    // After an error in a cycle the worker rests this long.
    static constexpr double ERROR_REST = 5.0;

    BackgroundMonitor(ModuleContext& ctx, platform::Windows& windows, int group_index = 0,
                      std::string recognition_type = "ocr");
    // Stops and joins the worker.
    ~BackgroundMonitor();
    BackgroundMonitor(const BackgroundMonitor&) = delete;
    BackgroundMonitor& operator=(const BackgroundMonitor&) = delete;

    void set_window(std::optional<WindowId> hwnd);
    // Keeps the region; with `keep_ratio`, a window and a readable window size, also its ratio
    // of the window's current size, so the region follows a resized window.
    void set_region(std::optional<WindowRegion> region, bool keep_ratio = true);
    void set_region_ratio(std::optional<RatioRegion> ratio);
    void set_recognition_type(std::string type);
    void configure_ocr(std::string keywords, std::string language);
    // `templ` BGR CV_8UC3; threshold a fraction (0.8).
    void configure_image(cv::Mat templ, double threshold);
    void configure_color(std::optional<PixelRgb> target, int tolerance);
    // Interval in seconds (fractions allowed), pause (rest after a find) in whole seconds.
    void set_timing(double interval, int pause);
    // Key ("" for none), hold range in milliseconds, click and alarm switches.
    void configure_trigger(std::string key, int delay_min, int delay_max, bool click, bool alarm);

    // True when started (or already running); false without a window or without a region.
    bool start_monitoring();
    // Ends the worker (its waits end at once) and joins it; forgets the last text.
    void stop_monitoring();
    // Raises the stop without joining (stop_monitoring joins).
    void request_stop();

    bool is_running() const { return running_.load(); }
    bool is_alive() const { return worker_.live() > 0; }
    bool wait_finished(std::chrono::milliseconds timeout) const {
        return worker_.wait_idle(timeout);
    }

    int group_index() const { return group_index_; }
    std::string recognition_type() const;
    std::optional<WindowId> window() const;
    std::optional<WindowRegion> region() const;
    std::optional<RatioRegion> region_ratio() const;
    double interval() const;
    int pause() const;

    // The region now: the ratio region against the window's current size when both can be
    // had, else the stored pixel region.
    std::optional<WindowRegion> current_region() const;
    // One look of the monitor's kind on a capture: found, and where (capture pixels) when the
    // look can tell.
    std::pair<bool, std::optional<PixelPos>> look(const cv::Mat& image);
    // The answer to a find at a window-relative position (none: the region's centre): alarm,
    // then click and key inside the target window. Throws on an error after the switch.
    void trigger_action(std::optional<PixelPos> position);

private:
    void monitor_loop(const std::stop_token& stop);
    bool wait_interval(const std::stop_token& stop);
    void log(const std::string& line) const;
    std::string name() const;

    ModuleContext& ctx_;
    platform::Windows& windows_;
    const int group_index_;

    mutable std::mutex mutex_;  // guards the settings below
    std::string recognition_type_;
    std::optional<WindowId> hwnd_;
    std::optional<WindowRegion> region_;
    std::optional<RatioRegion> region_ratio_;
    double interval_ = 5.0;
    int pause_ = 180;
    std::string keywords_;
    std::string language_ = "eng";
    cv::Mat template_;
    double threshold_ = 0.8;
    std::optional<PixelRgb> target_color_;
    int tolerance_ = 10;
    std::string trigger_key_;
    int delay_min_ = 100;
    int delay_max_ = 200;
    bool trigger_click_ = false;
    bool alarm_enabled_ = false;
    std::optional<std::string> last_text_;
    std::optional<double> last_trigger_time_;  // clock seconds; absent: never

    std::atomic<bool> running_{false};
    std::atomic<bool> replacing_{false};
    std::atomic<int> live_{0};
    WorkerSet worker_;  // declared last: joined before the fields it reads go away
};

}  // namespace zerivo
