#pragma once
// Background monitoring: each started background group has a worker that captures a region
// of one chosen window through the window itself (so other windows may cover it), looks there
// for text, a template image or a colour, and answers a find with the alarm and, inside the
// window brought forward for a moment, a click and a key press, after which the foreground
// goes back to the window that had it.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <opencv2/core/mat.hpp>

#include "core/module.h"
#include "modules/module_context.h"
#include "modules/trigger.h"
#include "modules/worker_set.h"
#include "platform/platform.h"
#include "recognition/looks.h"
#include "recognition/recognizers.h"
#include "vision/coordinate.h"
#include "vision/window_capture.h"

namespace zerivo {

// One background group's monitor. It reads its group's record whenever it uses a setting, so an
// edit made while it runs counts from its next look; the window is the one it was started with.
class BackgroundMonitor {
public:
    // The module's row (name "background", label "后台监控"); its priority (1) is that of the
    // trigger's click and key.
    static constexpr const ModuleEntry& ENTRY = *find_module("background");
    static constexpr int PRIORITY = ENTRY.priority;
    // After an error in a cycle the worker rests this long.
    static constexpr double ERROR_REST = 5.0;

    BackgroundMonitor(ModuleContext& ctx, platform::Windows& windows, int group_index = 0);
    // Stops and joins the worker.
    ~BackgroundMonitor();
    BackgroundMonitor(const BackgroundMonitor&) = delete;
    BackgroundMonitor& operator=(const BackgroundMonitor&) = delete;

    // Watches `window` for the group: true when started (or already running); false without a
    // record, a window, or a region (pixels or ratio). A pixel region without a ratio is also
    // kept as a ratio of the window's size now, so the region follows a resized window.
    bool start_monitoring(std::shared_ptr<BackgroundGroup> record, std::optional<WindowId> window);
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
    std::shared_ptr<BackgroundGroup> record() const;
    std::string recognition_type() const;
    std::optional<WindowId> window() const;
    // The record's interval (seconds, fractions allowed) and rest (whole seconds); when either
    // cannot be read both are the record's defaults.
    double interval() const { return timing().first; }
    long long pause() const { return timing().second; }

    // The region now: the ratio region against the window's current size when both can be
    // had, else the record's pixel region.
    std::optional<WindowRegion> current_region() const;
    // One look of the group's kind on a capture whose corner is `origin` (window pixels): found,
    // and where in window pixels when the look can tell.
    std::pair<bool, std::optional<PixelPos>> look(const cv::Mat& image, PixelPos origin = {});
    // The answer to a find at a window-relative position (none: the region's centre): alarm,
    // then click and key inside the target window. Throws on an error after the switch; an
    // input the system refuses starts the rest period instead (logged once a run). True when
    // the rest period starts.
    bool trigger_action(std::optional<PixelPos> position);

private:
    std::pair<double, long long> timing() const;
    void monitor_loop();
    void log(const std::string& line) const;
    std::string name() const;

    ModuleContext& ctx_;
    platform::Windows& windows_;
    const int group_index_;
    const Trigger trigger_;
    TextLooker text_;
    TemplateLooker template_;
    ColorLooker color_;

    mutable std::mutex mutex_;  // guards the fields below
    std::shared_ptr<BackgroundGroup> record_;
    std::optional<WindowId> hwnd_;
    std::optional<RatioRegion> start_ratio_;  // the pixel region as a ratio at the start
    std::optional<std::string> last_text_;
    bool refusal_logged_ = false;

    std::atomic<bool> running_{false};
    std::atomic<bool> replacing_{false};
    std::atomic<int> live_{0};
    WorkerSet worker_;  // declared last: joined before the fields it reads go away
};

}  // namespace zerivo
