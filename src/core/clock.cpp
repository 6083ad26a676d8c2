#include "core/clock.h"

#include <thread>

namespace zerivo {

bool Clock::sleep_sliced(Duration total, Duration slice, const std::function<bool()>& keep_going) {
    Duration left = total;
    while (left > Duration::zero()) {
        if (!keep_going()) {
            return false;
        }
        Duration step = left < slice ? left : slice;
        sleep_for(step);
        left -= step;
    }
    return keep_going();
}

double Clock::seconds() const { return to_seconds(now().time_since_epoch()); }

void RealClock::sleep_for(Duration d) {
    if (d > Duration::zero()) {
        std::this_thread::sleep_for(d);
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

void VirtualClock::sleep_for(Duration d) {
    std::unique_lock lock(mutex_);
    if (d <= Duration::zero()) {
        return;
    }
    if (auto_advance_) {
        offset_ += d;
        cv_.notify_all();
        return;
    }
    const Duration deadline = offset_ + d;
    auto it = deadlines_.insert(deadline);
    ++sleepers_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return offset_ >= deadline || auto_advance_; });
    if (offset_ < deadline) {
        offset_ = deadline;
    }
    deadlines_.erase(it);
    --sleepers_;
    cv_.notify_all();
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
