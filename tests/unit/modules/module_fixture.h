#pragma once
// What every monitoring-module fixture builds a ModuleContext from: virtual time, a hand-pumped
// dispatcher, the fake platform, the real input controller and click handler, a log recorder,
// and the real alarm on SDL's dummy audio driver over a resource folder without sound files (so
// a played alarm shows as one log line and makes no sound). Each fixture adds its own OCR
// engine, screen and start_module.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "config/settings_model.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "core/priority_lock.h"
#include "input/click_handler.h"
#include "input/input_controller.h"
#include "modules/alarm_module.h"
#include "modules/module_context.h"
#include "platform/fake/fake_platform.h"
#include "recognition/recognizers.h"
#include "vision/screenshot_manager.h"

#include "../log_lines.h"

namespace zerivo::module_test {

// What the alarm logs when a group's switch is on: the alarm file is never set here.
inline const std::string kAlarmLine = "未设置有效的全局报警声音文件";

// Log lines from any thread, and the module's own among them.
class LogRecorder : public test::LogLines {
public:
    // The lines that are not the input controller's own (down, up, move, button).
    std::vector<std::string> module_lines() const {
        std::vector<std::string> out;
        for (const auto& l : lines()) {
            if (l.rfind("执行: ", 0) != 0) {
                out.push_back(l);
            }
        }
        return out;
    }
};

// SDL's silent driver while alive, set before the alarm opens the mixer; the previous setting
// comes back afterwards.
class DummyAudio {
public:
    DummyAudio() : had_(qEnvironmentVariableIsSet(kName)), previous_(qgetenv(kName)) {
        qputenv(kName, QByteArray("dummy"));
    }
    ~DummyAudio() {
        if (had_) {
            qputenv(kName, previous_);
        } else {
            qunsetenv(kName);
        }
    }
    DummyAudio(const DummyAudio&) = delete;
    DummyAudio& operator=(const DummyAudio&) = delete;

private:
    static constexpr const char* kName = "SDL_AUDIODRIVER";
    bool had_;
    QByteArray previous_;
};

// `Engine` is the fixture's OCR engine. A fixture declares its own screenshot manager (over
// the screen it wants captured) and gets its context from make_context().
template <class Engine>
class ModuleFixture : public ::testing::Test {
protected:
    // The application's start_module as the fixture plays it: stop, "开始{label}", start, ...
    virtual int start_module(const std::string& name, const std::function<int()>& start) = 0;

    // A context over the fixture's services. message boxes land in `boxes`, the engine is
    // available while `engine_ready` holds, and no one-shot script runner is set.
    ModuleContext make_context(ScreenshotManager& screenshots, RandomInt random) {
        return ModuleContext{
            clock,
            dispatcher,
            log_fn,
            state,
            system_stopped,
            model,
            input,
            clicks,
            screenshots,
            engine,
            number_cache,
            alarm,
            [this] { return engine_ready; },
            [this](const std::string& title, const std::string& text) {
                boxes.emplace_back(title, text);
            },
            [this](const std::string& name, const std::function<int()>& start) {
                return start_module(name, start);
            },
            {},
            std::move(random),
        };
    }

    // Drives virtual time until `done` holds while the worker is parked in a wait, and leaves
    // it parked there (bounded): a stop can then come in the middle of that very wait.
    bool drive_until_parked(const std::function<bool()>& done, int max_steps = 2000) {
        for (int i = 0; i < max_steps; ++i) {
            if (!clock.wait_for_sleepers(1, std::chrono::milliseconds(20))) {
                continue;
            }
            if (done()) {
                return true;
            }
            clock.advance_to_next_deadline();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    static std::filesystem::path resource_root() {
        return std::filesystem::temp_directory_path() / "zerivo_module_tests_no_resources";
    }

    DummyAudio audio;
    VirtualClock clock;
    ManualDispatcher dispatcher{clock};
    platform::FakePlatform platform;
    SettingsModel model{dispatcher};
    AppState state;
    AtomicBool system_stopped;
    LogRecorder log;
    LogFn log_fn = [this](const std::string& line) { log.add(line); };
    InputController input{platform, clock, InputController::Hooks{log_fn, {}}};
    ClickHandler clicks{input, state, system_stopped, log_fn};
    Engine engine;
    NumberCache number_cache;
    AlarmModule alarm{AlarmContext{resource_root().string(), model.settings.alarm_sound_path,
                                   model.settings.alarm_volume, log_fn}};
    bool engine_ready = true;
    std::vector<std::pair<std::string, std::string>> boxes;
};

}  // namespace zerivo::module_test
