#pragma once
// Everything the script layer needs from the application, handed in at construction. Pointers
// must outlive every script run and recording; hooks that are left empty are skipped.

#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "core/log.h"
#include "core/process_runner.h"
#include "platform/platform.h"
#include "script/script_input.h"

namespace zerivo {

struct ScriptContext {
    Clock* clock = nullptr;
    Dispatcher* dispatcher = nullptr;
    ScriptInput* input = nullptr;
    // Global listeners for recording and the OS name.
    platform::Platform* platform = nullptr;
    LogFn log;

    // --- any thread
    std::function<bool()> system_stopped;
    // The recording hot key as configured (for example "F11"); read on the listeners' threads.
    std::function<std::string()> record_hotkey;
    // Runs a program with a time limit (macOS permission probe); empty: run_process.
    std::function<ProcessResult(const std::string&, const std::vector<std::string>&,
                                const ProcessOptions&)>
        run_process;

    // --- GUI thread only (the script layer posts to it from other threads)
    std::function<void(const std::string&)> set_status;
    // The whole text of the script editor.
    std::function<std::string()> script_text;
    // Inserts the text at the end of the editor and scrolls to it.
    std::function<void(const std::string&)> append_script_text;
    std::function<bool()> color_enabled;
    std::function<void()> start_color_recognition;
    std::function<void()> stop_color_recognition;
    std::function<void()> play_start_sound;
    std::function<void()> play_stop_sound;
    // Modal boxes: (title, text).
    std::function<void(const std::string&, const std::string&)> show_warning;
    std::function<void(const std::string&, const std::string&)> show_info;
    // The script page's record buttons: recording (record button "录制中..." and disabled, stop
    // button enabled) or idle (record button "开始录制" and enabled, stop button disabled).
    std::function<void(bool recording)> set_record_buttons;
};

}  // namespace zerivo
