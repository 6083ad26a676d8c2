#include "core/clock.h"

#include <algorithm>
#include <thread>

#include "platform/thread_stop.h"

namespace zerivo {

bool Clock::sleep_sliced(Duration total, Duration slice, const std::function<bool()>& keep_going) {
    Duration left = total;
    while (left > Duration::zero()) {
        if (!keep_going()) {
            return false;
        }
        Duration step = left < slice ? left : slice;
        if (!wait_for(step)) {
            return false;
        }
        left -= step;
    }
    return !platform::stop_requested() && keep_going();
}

double Clock::seconds() const {
    return to_seconds(now().time_since_epoch());
}

bool RealClock::wait_for(Duration d) {
    const std::stop_token stop = platform::thread_stop();
    if (d <= Duration::zero() || stop.stop_requested()) {
        return !stop.stop_requested();
    }
    if (!stop.stop_possible()) {
        std::this_thread::sleep_for(d);
        return true;
    }
    // Sleeps in short slices and looks at the stop between them. Not with a stop callback (nor
    // a condition variable waiting on the token, which registers one): in mingw-w64's C++
    // library a wait that ends while its callback still runs can block the thread for good.
    const auto deadline = std::chrono::steady_clock::now() + d;
    for (;;) {
        if (stop.stop_requested()) {
            return false;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= Duration::zero()) {
            return true;
        }
        std::this_thread::sleep_for(std::min<Duration>(left, kStopSlice));
    }
}

RealClock& RealClock::instance() {
    static RealClock clock;
    return clock;
}

VirtualClock::VirtualClock(bool auto_advance)
    : offset_(std::chrono::hours(1)),  // never zero, so "never happened" (0) differs from "now"
      auto_advance_(auto_advance),
      wall_base_(std::chrono::system_clock::now()) {}

Clock::TimePoint VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return TimePoint(offset_);
}

Clock::WallTime VirtualClock::wall_now() const {
    std::lock_guard lock(mutex_);
    return wall_base_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
}

bool VirtualClock::wait_for(Duration d) {
    const std::stop_token stop = platform::thread_stop();
    std::unique_lock lock(mutex_);
    if (stop.stop_requested()) {
        return false;
    }
    if (d <= Duration::zero()) {
        return true;
    }
    if (auto_advance_) {
        offset_ += d;
        cv_.notify_all();
        return true;
    }
    const Duration deadline = offset_ + d;
    auto it = deadlines_.insert(deadline);
    ++sleepers_;
    cv_.notify_all();
    // The stop is looked at every few milliseconds of real time (see RealClock::wait_for).
    while (!cv_.wait_for(lock, kStopSlice, [&] {
        return offset_ >= deadline || auto_advance_ || stop.stop_requested();
    })) {
    }
    // A stop leaves the time where it is; the other wake-ups end at the deadline.
    const bool stopped = offset_ < deadline && !auto_advance_;
    if (!stopped && offset_ < deadline) {
        offset_ = deadline;
    }
    deadlines_.erase(it);
    --sleepers_;
    cv_.notify_all();
    return !stopped;
}

void VirtualClock::advance(Duration d) {
    std::lock_guard lock(mutex_);
    offset_ += d;
    cv_.notify_all();
}

void VirtualClock::set_auto_advance(bool on) {
    std::lock_guard lock(mutex_);
    auto_advance_ = on;
    cv_.notify_all();
}

int VirtualClock::sleepers() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

bool VirtualClock::wait_for_sleepers(int n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return sleepers_ >= n; });
}

bool VirtualClock::advance_to_next_deadline() {
    std::lock_guard lock(mutex_);
    if (deadlines_.empty()) {
        return false;
    }
    Duration next = *deadlines_.begin();
    if (next > offset_) {
        offset_ = next;
    }
    cv_.notify_all();
    return true;
}

void VirtualClock::run_for(Duration total, int sleepers_expected) {
    Duration end;
    {
        std::lock_guard lock(mutex_);
        end = offset_ + total;
    }
    while (true) {
        if (!wait_for_sleepers(sleepers_expected)) {
            return;
        }
        std::unique_lock lock(mutex_);
        if (deadlines_.empty()) {
            return;
        }
        Duration next = *deadlines_.begin();
        if (next > end) {
            offset_ = end;
            cv_.notify_all();
            return;
        }
        offset_ = std::max(offset_, next);
        cv_.notify_all();
        // Wait until the woken sleeper has left, so the next round sees fresh deadlines.
        cv_.wait_for(lock, std::chrono::seconds(5),
                     [&] { return deadlines_.empty() || *deadlines_.begin() > offset_; });
    }
}

}  // namespace zerivo
