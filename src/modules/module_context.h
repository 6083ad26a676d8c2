#pragma once
// What every monitoring module needs from the application, handed over by reference. The
// application object owns all of it and outlives every module and worker.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings_model.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "core/log.h"
#include "core/priority_lock.h"
#include "input/click_handler.h"
#include "input/input_controller.h"
#include "input/key_event_executor.h"
#include "modules/alarm_module.h"
#include "recognition/ocr_engine.h"
#include "recognition/recognizers.h"
#include "vision/screenshot_manager.h"

namespace zerivo {

struct ModuleContext {
    Clock& clock;
    Dispatcher& dispatcher;
    LogFn log;
    AppState& state;             // run and pause flags
    AtomicBool& system_stopped;  // set by the global stop until the next start
    SettingsModel& model;        // groups and global settings
    InputController& input;      // keys, buttons, moves under the priority locks
    ClickHandler& clicks;        // validated clicks
    ScreenshotManager& screenshots;
    OcrEngine& ocr_engine;      // shared; one engine per worker thread inside
    NumberCache& number_cache;  // the application's number cache
    AlarmModule& alarm;
    std::function<bool()> tesseract_available;
    // A modal box on the GUI thread (titles "提示", "警告", "错误"). Callable from the GUI thread
    // only; workers post their boxes through the dispatcher.
    std::function<void(const std::string& title, const std::string& text)> show_message;
    // The application's start_module: stop, log "开始{label}", start, "没有启用任何{label}".
    std::function<int(const std::string& module, const std::function<int()>& start)> start_module;
    // Runs a command text once on a fresh executor (image and colour finds).
    std::function<void(const std::string& commands)> run_script_once;
    RandomInt random = default_random();
};

// A start refused before anything runs: its box.
struct StartRefusal {
    std::string title;
    std::string text;
};

// How a kind's start is announced.
enum class StartLog {
    // Through the application's start_module: it stops the kind first, logs "开始{label}" and,
    // when the step started nothing, "没有启用任何{label}".
    through_starter,
    // The step alone: nothing is stopped first and nothing is logged (the background monitors,
    // and colour recognition, which the script page starts).
    silent,
};

// The start of one kind of groups. A refusal shows its box and starts nothing (0). Otherwise
// the start step runs as `announce` says; a logged start without a module starter runs `stop`
// first. Gives back the step's count.
inline int start_group_kind(ModuleContext& ctx, std::string_view name,
                            const std::optional<StartRefusal>& refusal,
                            const std::function<int()>& step, const std::function<void()>& stop,
                            StartLog announce = StartLog::through_starter) {
    if (refusal) {
        if (ctx.show_message) {
            ctx.show_message(refusal->title, refusal->text);
        }
        return 0;
    }
    if (announce == StartLog::silent) {
        return step();
    }
    if (ctx.start_module) {
        return ctx.start_module(std::string(name), step);
    }
    stop();
    return step();
}

// What a screen-watching worker (image detection, colour recognition) needs beyond the context.
struct ScreenWatchOptions {
    // Screen-recording permission (macOS); empty means granted.
    std::function<bool()> screen_recording_allowed;
    // Shows the screen-recording guidance; posted to the GUI thread.
    std::function<void()> show_screen_recording_guide;

    // True when the screen may be captured; otherwise the guidance is posted to the GUI thread.
    bool may_capture(Dispatcher& dispatcher) const {
        if (!screen_recording_allowed || screen_recording_allowed()) {
            return true;
        }
        if (show_screen_recording_guide) {
            dispatcher.post(show_screen_recording_guide);
        }
        return false;
    }
};

}  // namespace zerivo
