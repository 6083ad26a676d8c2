#include "core/priority_lock.h"

#include <algorithm>
#include <chrono>

namespace zerivo {

PriorityLock::Context PriorityLock::acquire(int priority, std::optional<double> timeout_seconds) {
    return Context(*this, priority, timeout_seconds);
}

bool PriorityLock::lock(int priority, std::optional<double> timeout_seconds) {
    std::unique_lock guard(mutex_);
    if (!held_.load() && heap_.empty()) {
        held_.store(true);
        return true;
    }
    Waiter me{-priority, ++sequence_, std::make_shared<bool>(false)};
    auto signalled = me.signalled;
    heap_.push_back(me);
    std::push_heap(heap_.begin(), heap_.end(), Order{});

    // One condition variable for all waiters; each checks its own flag. (The internal mutex is
    // released while waiting, so bookkeeping never blocks for long.)
    if (!timeout_seconds) {
        cv_.wait(guard, [&] { return *signalled; });
        return true;
    }
    const auto limit = std::chrono::duration<double>(std::max(0.0, *timeout_seconds));
    if (cv_.wait_for(guard, limit, [&] { return *signalled; })) {
        return true;
    }
    if (timeout_hook_) {
        guard.unlock();
        timeout_hook_();
        guard.lock();
    }
    // Timed out: if a release already popped us, the lock was handed over and is ours.
    auto it = std::find_if(heap_.begin(), heap_.end(),
                           [&](const Waiter& w) { return w.signalled == signalled; });
    if (it == heap_.end()) {
        return true;
    }
    heap_.erase(it);
    std::make_heap(heap_.begin(), heap_.end(), Order{});
    return false;
}

void PriorityLock::unlock() {
    std::lock_guard guard(mutex_);
    if (heap_.empty()) {
        held_.store(false);
        return;
    }
    std::pop_heap(heap_.begin(), heap_.end(), Order{});
    Waiter next = heap_.back();
    heap_.pop_back();
    *next.signalled = true;  // held_ stays set: ownership passes to that waiter
    cv_.notify_all();
}

PriorityLock::Context::Context(PriorityLock& lock, int priority, std::optional<double> timeout)
    : lock_(&lock), priority_(priority) {
    acquired_ = lock_->lock(priority, timeout);
}

PriorityLock::Context::Context(Context&& other) noexcept
    : lock_(other.lock_), priority_(other.priority_), acquired_(other.acquired_) {
    other.acquired_ = false;
}

PriorityLock::Context::~Context() {
    if (acquired_) {
        lock_->unlock();
    }
}

std::size_t PriorityLock::waiting() const {
    std::lock_guard guard(mutex_);
    return heap_.size();
}

int get_module_priority(const std::string& module_name) {
    const auto& t = MODULE_PRIORITIES;
    auto it = t.find(module_name);
    return it == t.end() ? 0 : it->second;
}

}  // namespace zerivo
