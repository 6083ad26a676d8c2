#pragma once
// Timed tasks: one worker per enabled timed group that, every `interval` seconds, sounds the
// group's alarm, clicks its fixed position (when on) and presses its key.

#include <cstddef>
#include <string>

#include "core/module.h"
#include "modules/module_context.h"
#include "modules/trigger.h"
#include "modules/worker_set.h"

namespace zerivo {

class TimedModule final : public Module {
public:
    // The module's row: name "timed", label "定时功能", priority 5.
    static constexpr const ModuleEntry& ENTRY = *find_module("timed");
    // Pause after the fixed-position click, in seconds.
    static constexpr double CLICK_DELAY = 0.5;
    // Module name in the click handler's log lines.
    static constexpr const char* CLICK_MODULE_NAME = "定时任务";

    explicit TimedModule(ModuleContext& ctx);
    // Stops and joins every worker: nothing may outlive the context they use.
    ~TimedModule() override;
    TimedModule(const TimedModule&) = delete;
    TimedModule& operator=(const TimedModule&) = delete;

    // GUI thread. Starts through the application's start_module ("timed"), which stops the
    // previous workers first and logs the start; gives back how many workers were started.
    int start_timed_tasks();
    // GUI thread. Stops every worker (a wait or a key hold ends at once) and joins them.
    void stop_timed_tasks();

    // Module: start_timed_tasks, stop_timed_tasks, a worker runs. priority() is the row's:
    // every click and key press.
    const ModuleEntry& info() const override { return ENTRY; }
    int start() override { return start_timed_tasks(); }
    void stop() override { stop_timed_tasks(); }
    bool running() const override { return live_workers() > 0; }

    // Workers of the current run (what the last start began and no stop has ended).
    std::size_t timed_thread_count() const;
    // Workers whose thread has not ended yet.
    int live_workers() const;

private:
    // The start step: one worker per enabled group.
    int start_workers();
    // The group's worker: every interval the alarm, click and key. The interval and key are
    // given at the start; the rest is read from the record at each use.
    void timed_task_loop(int index, long long interval, const std::string& key);
    void log(const std::string& line) const;

    ModuleContext& ctx_;
    const Trigger trigger_;
    const TriggerPlan plan_;
    WorkerSet timed_threads_;
};

}  // namespace zerivo
