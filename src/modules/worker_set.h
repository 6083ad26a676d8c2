#pragma once
// The thread bookkeeping of the monitoring modules' workers.
//
// WorkerSet: one worker per group index (timed tasks, number recognition). A stop signals every
// worker and waits for none; stopped workers are joined once they have ended, or at the latest
// when the set is torn down.
//
// LatestWorker: one object's detached worker (image detection, colour recognition). Every start
// begins a new generation, and only the latest generation's worker is active: an earlier one
// ends at its next check, so one object never has two active workers.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/priority_lock.h"

namespace zerivo {

class WorkerSet {
public:
    // The worker's work; it returns once `stop` is set (or on its own).
    using Body = std::function<void(const std::shared_ptr<AtomicBool>& stop)>;

    WorkerSet() = default;
    // Stops and joins every worker (join_all).
    ~WorkerSet();
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    // Starts a worker for `index`. A worker still registered for the same index (a second
    // start without a stop) is told to end.
    void start(int index, Body body);
    // Signals every worker to end at its next check and joins those that already have;
    // waits for none.
    void stop_all();
    // Signals every worker, stopped ones included, and waits for all of them. The owner calls
    // it first thing in its destructor: nothing may outlive what the workers use.
    void join_all();

    // Workers of the current run (what the last starts began and no stop has ended).
    std::size_t count() const;
    // Workers whose thread has not ended yet, stopped ones included.
    int live() const;

private:
    struct Worker {
        std::shared_ptr<AtomicBool> stop;
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };

    // Joins stopped workers that have ended. Caller holds mutex_.
    void reap_finished();

    mutable std::mutex mutex_;
    std::map<int, std::shared_ptr<AtomicBool>> stop_events_;
    std::vector<Worker> current_;
    // Stopped workers still finishing their step; joined once ended (or at join_all).
    std::vector<Worker> retired_;
};

class LatestWorker {
public:
    // `all_live` counts the live workers of every object of one kind.
    explicit LatestWorker(std::atomic<int>& all_live) : all_live_(all_live) {}
    LatestWorker(const LatestWorker&) = delete;
    LatestWorker& operator=(const LatestWorker&) = delete;

    // Raises the running flag under a new generation and runs `work(generation)` on a
    // detached thread; `work` keeps alive whatever the worker uses. False, with `error` set
    // and nothing left running, when the thread could not be made.
    bool launch(std::function<void(std::uint64_t generation)> work, std::string* error);
    // The worker's last act. When it is still the latest generation, the running flag drops
    // and `on_latest` runs (a retired worker leaves both to its successor); then the worker no
    // longer counts as alive.
    void finish(std::uint64_t generation, const std::function<void()>& on_latest);

    // The worker of `generation` should go on: the flag is up and no later start came.
    bool current(std::uint64_t generation) const {
        return running_.load() && generation_.load() == generation;
    }
    bool is_running() const { return running_.load(); }
    // Ends the worker at its next check without waiting.
    void request_stop() { running_ = false; }
    // Ends the worker at its next check and waits (real time) at most `timeout` for it.
    void stop(std::chrono::milliseconds timeout) {
        request_stop();
        wait_finished(timeout);
    }

    // A worker thread of this object has not finished yet (it may be a retired one).
    bool is_alive() const;
    // Waits (real time) until no worker thread of this object is left. True when none is.
    bool wait_finished(std::chrono::milliseconds timeout) const;

private:
    // One worker fewer, here and in the count of every object.
    void release();

    std::atomic<int>& all_live_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> generation_{0};

    mutable std::mutex live_mutex_;
    mutable std::condition_variable live_cv_;
    int live_ = 0;  // worker threads of this object, guarded by live_mutex_
};

}  // namespace zerivo
