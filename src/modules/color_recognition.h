#pragma once
// Colour recognition: one worker watches one screen region for one colour and runs the
// colour-command text once per find (typically "StopScript" ... "StartScript" to halt and
// resume the main script). ColorRecognitionManager is its front on the GUI thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "modules/module_context.h"
#include "modules/worker_set.h"

namespace zerivo {

using ColorRecognitionOptions = ScreenWatchOptions;

// The worker. Always held by a shared_ptr (create()): its thread keeps it alive.
class ColorRecognition : public std::enable_shared_from_this<ColorRecognition> {
public:
    // The priority of module "color" in MODULE_PRIORITIES, for captures.
    static constexpr int PRIORITY = 2;

    using Options = ColorRecognitionOptions;

    static std::shared_ptr<ColorRecognition> create(ModuleContext& ctx, Options options = {});
    ColorRecognition(const ColorRecognition&) = delete;
    ColorRecognition& operator=(const ColorRecognition&) = delete;

    void set_region(std::optional<Region> region);
    std::optional<Region> region() const;

    // Stores the values and starts the worker. A worker this object already runs is retired
    // (it ends at its next check), so one object never has two active workers.
    bool start_recognition(const RgbColor& target_color, int tolerance, double interval,
                           std::string commands);
    // Ends the worker at its next check and waits for it at most `stop_wait`.
    void stop_recognition();
    // Clears the running flag without waiting.
    void clear_running() { worker_.request_stop(); }

    // One look; logs why a look failed.
    bool recognize_color();
    // Starts a one-shot run of the command text unless it is empty.
    void execute_commands();

    bool is_running() const { return worker_.is_running(); }
    // A worker thread of this object has not finished yet (it may be a retired one).
    bool is_alive() const { return worker_.is_alive(); }
    // Waits (real time) until no worker thread of this object is left. True when none is.
    bool wait_finished(std::chrono::milliseconds timeout) const {
        return worker_.wait_finished(timeout);
    }

    std::optional<RgbColor> target_color() const;
    int tolerance() const;
    double interval() const;
    std::string commands() const;

    // Worker threads of every ColorRecognition still running (a snapshot).
    static int live_workers();

private:
    ColorRecognition(ModuleContext& ctx, Options options);

    void recognize(std::uint64_t generation);
    void log(const std::string& line) const;

    ModuleContext& ctx_;
    const Options options_;

    mutable std::mutex mutex_;  // guards the fields below
    std::optional<Region> region_;
    std::optional<RgbColor> target_color_;
    int tolerance_ = 10;
    double interval_ = 5.0;
    std::string commands_;

    LatestWorker worker_;
};

// What the user interface provides to the colour front.
struct ColorRecognitionHooks {
    // Opens the region overlay (kind colour, index 0); the callback gets the region the
    // user dragged. The overlay's own closing and deferred save stay with the UI.
    std::function<void(std::function<void(const Region&)>)> open_region_selector;
    // Opens the colour picker; the callback gets the colour picked.
    std::function<void(std::function<void(const RgbColor&)>)> open_color_picker;
    // Fills the colour swatch with "#rrggbb".
    std::function<void(const std::string&)> set_color_swatch;
    ColorRecognitionOptions worker;
    // The global stop's wait for a lingering worker.
    std::chrono::milliseconds global_stop_wait{2000};
};

class ColorRecognitionManager {
public:
    using Hooks = ColorRecognitionHooks;

    // Everything runs on the GUI thread.
    explicit ColorRecognitionManager(ModuleContext& ctx, Hooks hooks = {});

    void select_color_region();
    // What the overlay does with a finished colour selection.
    void on_color_region_selected(const Region& region);
    void select_color();
    // The colour picker's handler.
    void on_color_picked(const RgbColor& color);

    // 1 when the worker was started, 0 after a refusal (warning box).
    int start_color_recognition();
    void stop_color_recognition();
    // The global stop's step: stop a running worker, else end a lingering one (bounded wait).
    void stop_for_global_stop();

    // The worker object, or nullptr before it was first needed.
    std::shared_ptr<ColorRecognition> color_recognition() const { return color_recognition_; }

private:
    ColorRecognition& ensure_worker();
    void log(const std::string& line) const;
    void warn(const std::string& text) const;

    ModuleContext& ctx_;
    Hooks hooks_;
    std::shared_ptr<ColorRecognition> color_recognition_;
};

inline constexpr const char* COLOR_STOPPED_STATUS = "颜色识别已停止";

}  // namespace zerivo
