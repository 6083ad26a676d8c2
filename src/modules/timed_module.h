#pragma once
// Timed tasks: one worker per enabled timed group that, every `interval` seconds, sounds the
// group's alarm, clicks its fixed position (when on) and presses its key.

#include <cstddef>
#include <memory>
#include <string>

#include "modules/module_context.h"
#include "modules/worker_set.h"

namespace zerivo {

class TimedModule {
public:
    // Seconds between actions when a group's interval is not a whole number.
    static constexpr long long DEFAULT_INTERVAL = 10;
    // Pause after the fixed-position click, in seconds.
    static constexpr double CLICK_DELAY = 0.5;
    // Module name in the click handler's log lines.
    static constexpr const char* CLICK_MODULE_NAME = "定时任务";

    explicit TimedModule(ModuleContext& ctx);
    // Stops every worker and waits for them: nothing may outlive the context they use.
    ~TimedModule();
    TimedModule(const TimedModule&) = delete;
    TimedModule& operator=(const TimedModule&) = delete;

    // GUI thread. Starts through the application's start_module ("timed"), which stops the
    // previous workers first and logs the start; gives back how many workers were started.
    int start_timed_tasks();
    // GUI thread. Signals every worker to end at its next check; waits for none.
    void stop_timed_tasks();

    // Priority of every click and key press (module "timed").
    int priority() const { return priority_; }
    // Workers of the current run (what the last start began and no stop has ended).
    std::size_t timed_thread_count() const;
    // Workers whose thread has not ended yet, stopped ones included.
    int live_workers() const;

private:
    // The start step: one worker per enabled group.
    int start_workers();
    void timed_task_loop(int index, long long interval, const std::string& key,
                         const std::shared_ptr<AtomicBool>& stop);
    void log(const std::string& line) const;

    ModuleContext& ctx_;
    const int priority_;
    WorkerSet timed_threads_;
};

}  // namespace zerivo
