#pragma once
// The application's front of the script engine: start and stop of the main script (the
// editor's text, played in a loop), one-pass runs of detection command texts, and recording.

#include <memory>
#include <string>

#include "script/script_context.h"
#include "script/script_executor.h"

namespace zerivo {

class ScriptModule {
public:
    explicit ScriptModule(ScriptContext ctx);
    ScriptModule(const ScriptModule&) = delete;
    ScriptModule& operator=(const ScriptModule&) = delete;

    // GUI thread. The global start passes true; the "StartScript" command false.
    void start_script(bool start_color_recognition = true);
    // GUI thread. The global stop and the "StopScript" command pass false.
    void stop_script(bool stop_color_recognition = true);
    // GUI thread.
    void start_recording();
    void stop_recording();
    bool is_recording() const;

    // Any thread: a fresh executor playing the text once (the command texts of image and colour
    // detections). Nothing stops it; it ends after its last command.
    std::shared_ptr<ScriptExecutor> run_script_once(const std::string& text);

    // The main executor, created at its first use; null before.
    std::shared_ptr<ScriptExecutor> script_executor() const { return script_executor_; }

private:
    std::shared_ptr<ScriptExecutor> _make_executor();
    std::shared_ptr<ScriptExecutor> _main_executor();
    void _log(const std::string& message) const;

    ScriptContext ctx_;
    std::shared_ptr<ScriptExecutor> script_executor_;  // GUI thread only
};

}  // namespace zerivo
