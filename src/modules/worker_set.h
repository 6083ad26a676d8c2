#pragma once
// The one life cycle of a module's worker threads. Each worker is a std::jthread owned here,
// keyed by group index (or 0 for a module's single worker). Its stop token is bound to the
// thread once (platform/thread_stop.h), so every wait, pause, switch step and trigger step of
// the worker hears it; a stop raises it, which wakes every wait at once, and joins it. No worker is
// ever detached, so the objects a worker uses only have to outlive its owner.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace zerivo {

class WorkerSet {
public:
    // The worker's work; it returns once its thread's stop is requested (or on its own).
    using Body = std::function<void()>;

    WorkerSet() = default;
    // Stops and joins every worker (stop_all).
    ~WorkerSet();
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    // Starts a worker under `key`. A worker already there is stopped and joined first, so a
    // key never has two workers. The owner's thread only; never from a worker of this set.
    void start(int key, Body body);
    // Stops every worker, then joins them all (their stops overlap instead of adding up).
    // The join has no limit on purpose: every wait of a worker hears its stop and a read is
    // cancelled by the engine within its deadline, so the join is prompt, and no worker is
    // ever left running on a module that is being torn down.
    void stop_all();
    // Stops and joins the worker under `key`, if any.
    void stop(int key);
    // Raises every worker's stop without joining (the owner joins with stop_all).
    void request_stop_all();

    // Workers started and not stopped since, ended or not.
    std::size_t count() const;
    // Workers whose body has not returned yet.
    int live() const;
    // Waits (real time) until no body is running. True when none is.
    bool wait_idle(std::chrono::milliseconds timeout) const;

private:
    static void join(std::jthread& t);

    mutable std::mutex mutex_;
    std::map<int, std::jthread> workers_;  // guarded by mutex_
    mutable std::condition_variable idle_cv_;
    int live_ = 0;  // guarded by mutex_
};

// The one worker of an object that runs at most one (an image group, colour recognition): ends
// the running worker first, with `replacing` raised so that it leaves the status to its
// successor, then raises `running` and starts `body`, counted in `live` while it runs. False,
// with `error` set and `running` lowered, when no thread could be made.
bool restart_single_worker(WorkerSet& worker, std::atomic<bool>& replacing,
                           std::atomic<bool>& running, std::atomic<int>& live, WorkerSet::Body body,
                           std::string& error);

}  // namespace zerivo
