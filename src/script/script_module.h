#pragma once
// The application's front of the script engine: start and stop of the main script (the
// editor's text, played in a loop), one-pass runs of detection command texts, and recording.
// It owns every executor it makes; its destructor ends and joins all of their threads.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/module.h"
#include "script/script_context.h"
#include "script/script_executor.h"

namespace zerivo {

class ScriptModule final : public Module {
public:
    // The module's row: name "script", label "脚本运行", priority 1.
    static constexpr const ModuleEntry& ENTRY = *find_module("script");

    explicit ScriptModule(ScriptContext ctx);
    // Ends the recording, the main script and every one-pass run, and joins their threads.
    ~ScriptModule() override;
    ScriptModule(const ScriptModule&) = delete;
    ScriptModule& operator=(const ScriptModule&) = delete;

    // GUI thread. The global start passes true; the "StartScript" command false.
    void start_script(bool start_color_recognition = true);
    // GUI thread. The global stop and the "StopScript" command pass false. Joins the main
    // script's run (a wait in it ends at once).
    void stop_script(bool stop_color_recognition = true);
    // GUI thread.
    void start_recording();
    void stop_recording();
    bool is_recording() const;

    // Any thread: a fresh executor playing the text once (the command texts of image and colour
    // detections). It ends after its last command, or at the module's stop; finished ones are
    // let go at the next one-pass start.
    std::shared_ptr<ScriptExecutor> run_script_once(const std::string& text);

    // The main executor, created at its first use; null before.
    std::shared_ptr<ScriptExecutor> script_executor() const { return script_executor_; }

    // Module: start_script(true) giving back 1; stop ends the main script (as
    // stop_script(false)) and every one-pass run, and joins them; a run is alive.
    const ModuleEntry& info() const override { return ENTRY; }
    int start() override;
    void stop() override;
    bool running() const override;

private:
    std::shared_ptr<ScriptExecutor> _make_executor();
    std::shared_ptr<ScriptExecutor> _main_executor();
    // Takes the one-pass executors out of the set: the finished ones, or all.
    std::vector<std::shared_ptr<ScriptExecutor>> _take_once_runs(bool all);
    void _log(const std::string& message) const;

    ScriptContext ctx_;
    // Posted "StartScript"/"StopScript" hooks check it on the GUI thread, where the module is
    // destroyed: a hook that arrives after the module is gone does nothing.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    std::shared_ptr<ScriptExecutor> script_executor_;  // GUI thread only
    mutable std::mutex once_mutex_;
    std::vector<std::shared_ptr<ScriptExecutor>> once_runs_;  // guarded by once_mutex_
};

}  // namespace zerivo
