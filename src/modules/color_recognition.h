#pragma once
// Colour recognition: one worker watches one screen region for one colour and runs the
// colour-command text once per find (typically "StopScript" ... "StartScript" to halt and
// resume the main script). ColorRecognitionManager is its front on the GUI thread. The worker
// object owns its thread; a stop wakes it at once and joins it.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/module.h"
#include "modules/module_context.h"
#include "modules/worker_set.h"
#include "recognition/looks.h"
#include "recognition/recognizers.h"

namespace zerivo {

using ColorRecognitionOptions = ScreenWatchOptions;

// What the worker looks for, taken from the settings when it starts and fixed for its life. The
// region is read at each look, so a region chosen during a run counts from the next look.
struct ColorRecognitionSettings {
    RgbColor target;
    int tolerance = 0;     // per channel
    double interval = 0;   // seconds between looks
    std::string commands;  // the one-shot script run per find
};

// The worker. Its destructor stops and joins the worker thread.
class ColorRecognition {
public:
    // The module's row (name "color", label "颜色识别"); its priority (2) is that of captures.
    static constexpr const ModuleEntry& ENTRY = *find_module("color");
    static constexpr int PRIORITY = ENTRY.priority;

    using Options = ColorRecognitionOptions;

    static std::shared_ptr<ColorRecognition> create(ModuleContext& ctx, Options options = {});
    ~ColorRecognition();
    ColorRecognition(const ColorRecognition&) = delete;
    ColorRecognition& operator=(const ColorRecognition&) = delete;

    // The region looked at: the one chosen last (the settings' colour region).
    std::optional<Region> region() const;

    // Starts the worker with `settings` (a negative interval counts as 0). A worker this
    // object already runs is replaced, so one object never has two workers.
    bool start_recognition(ColorRecognitionSettings settings);
    // Stops the worker (its waits end at once) and joins it.
    void stop_recognition();
    // Clears the running flag and raises the worker's stop without joining.
    void clear_running();

    // One look for `settings`' colour; logs why a look failed.
    bool recognize_color(const ColorRecognitionSettings& settings);
    // Starts a one-shot run of `commands` unless it is empty.
    void execute_commands(const std::string& commands);

    bool is_running() const { return running_.load(); }
    // The worker thread has not finished yet.
    bool is_alive() const { return worker_.live() > 0; }
    // Waits (real time) until the worker thread has finished. True when it has.
    bool wait_finished(std::chrono::milliseconds timeout) const {
        return worker_.wait_idle(timeout);
    }

    // The last start's settings (nullptr before the first start).
    std::shared_ptr<const ColorRecognitionSettings> settings() const;

    // Worker threads of every ColorRecognition still running (a snapshot).
    static int live_workers();

private:
    ColorRecognition(ModuleContext& ctx, Options options);

    void recognize(const ColorRecognitionSettings& settings);
    void log(const std::string& line) const;

    ModuleContext& ctx_;
    const Options options_;

    ColorLooker look_;  // the last frame scanned and what it gave

    mutable std::mutex mutex_;  // guards settings_
    std::shared_ptr<const ColorRecognitionSettings> settings_;

    std::atomic<bool> running_{false};
    // Set while a start replaces the worker: the replaced one leaves the status alone.
    std::atomic<bool> replacing_{false};
    WorkerSet worker_;  // declared last: joined before the fields it reads go away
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
};

class ColorRecognitionManager final : public Module {
public:
    using Hooks = ColorRecognitionHooks;

    // Everything runs on the GUI thread.
    explicit ColorRecognitionManager(ModuleContext& ctx, Hooks hooks = {});
    ~ColorRecognitionManager() override;
    ColorRecognitionManager(const ColorRecognitionManager&) = delete;
    ColorRecognitionManager& operator=(const ColorRecognitionManager&) = delete;

    void select_color_region();
    // What the overlay does with a finished colour selection.
    void on_color_region_selected(const Region& region);
    void select_color();
    // The colour picker's handler.
    void on_color_picked(const RgbColor& color);

    // 1 when the worker was started, 0 after a refusal (warning box).
    int start_color_recognition();
    // Stops and joins the worker; the status tells it stopped.
    void stop_color_recognition();
    // The global stop's step: stops and joins the worker, leaving the status to it.
    void stop_for_global_stop();

    // Module: start_color_recognition, stop_for_global_stop, the worker runs.
    const ModuleEntry& info() const override { return ColorRecognition::ENTRY; }
    int start() override { return start_color_recognition(); }
    void stop() override { stop_for_global_stop(); }
    bool running() const override;

    // The worker object, or nullptr before it was first needed.
    std::shared_ptr<ColorRecognition> color_recognition() const { return color_recognition_; }

private:
    ColorRecognition& ensure_worker();
    void log(const std::string& line) const;

    ModuleContext& ctx_;
    Hooks hooks_;
    std::shared_ptr<ColorRecognition> color_recognition_;
};

inline constexpr const char* COLOR_STOPPED_STATUS = "颜色识别已停止";

}  // namespace zerivo
