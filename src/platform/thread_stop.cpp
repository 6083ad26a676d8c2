#include "platform/thread_stop.h"

#include <algorithm>
#include <thread>

namespace zerivo::platform {

namespace {

// The innermost scope's token. A plain pointer: a thread_local with a destructor is not safe at
// a thread's end with mingw-w64's thread-local storage.
thread_local const std::stop_token* t_stop = nullptr;

}  // namespace

ThreadStopScope::ThreadStopScope(std::stop_token stop)
    : token_(std::move(stop)), previous_(t_stop) {
    t_stop = &token_;
}

ThreadStopScope::~ThreadStopScope() {
    t_stop = previous_;
}

std::stop_token thread_stop() {
    return t_stop ? *t_stop : std::stop_token();
}

bool pause_for(std::chrono::milliseconds pause) {
    const std::stop_token stop = thread_stop();
    if (!stop.stop_possible()) {
        std::this_thread::sleep_for(pause);
        return true;
    }
    // Short slices, looking at the stop between them: no stop callback (mingw-w64's library can
    // block a thread whose wait ends while its callback runs).
    const auto deadline = std::chrono::steady_clock::now() + pause;
    for (;;) {
        if (stop.stop_requested()) {
            return false;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return true;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, STOP_POLL_INTERVAL));
    }
}

}  // namespace zerivo::platform
