#pragma once
// The one stop of the work running on the calling thread. Whoever starts a thread that can be
// stopped (a module's worker, a script runner, the job thread) binds its stop token here once,
// for the thread's life; every wait, pause, switch step and trigger step of that thread then
// asks this one notion: the Clock's waits, the platform's pauses and waits for the system, a
// running OCR read, a child process. Nothing hands stop tokens along by hand, so no service a
// worker calls can miss its stop.

#include <chrono>
#include <stop_token>

namespace zerivo::platform {

// Binds `stop` to the calling thread while it lives; scopes nest.
class ThreadStopScope {
public:
    explicit ThreadStopScope(std::stop_token stop);
    ~ThreadStopScope();
    ThreadStopScope(const ThreadStopScope&) = delete;
    ThreadStopScope& operator=(const ThreadStopScope&) = delete;

private:
    std::stop_token token_;
    const std::stop_token* previous_;
};

// The token bound to the calling thread (one that never stops when none is).
std::stop_token thread_stop();
// Whether the calling thread's stop has been requested.
inline bool stop_requested() {
    return thread_stop().stop_requested();
}

// How often the waits below look at the stop (and at their condition).
inline constexpr std::chrono::milliseconds STOP_POLL_INTERVAL{5};

// Sleeps `pause` unless the thread's stop comes first. False when the stop came.
bool pause_for(std::chrono::milliseconds pause);

// Waits until `done` holds, for at most `limit`. False when the time ran out or the thread's
// stop came first.
template <typename Pred>
bool wait_until(Pred done, std::chrono::milliseconds limit = std::chrono::milliseconds(500)) {
    const std::stop_token stop = thread_stop();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (stop.stop_requested() || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        pause_for(STOP_POLL_INTERVAL);
    }
    return true;
}

}  // namespace zerivo::platform
