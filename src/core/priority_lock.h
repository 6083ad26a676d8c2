#pragma once
// Run state and the module priority lock shared by workers that capture the screen or
// synthesise input.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/module_table.h"

namespace zerivo {

class AtomicBool {
public:
    explicit AtomicBool(bool initial = false) : value_(initial) {}
    bool get() const { return value_.load(); }
    void set(bool v) { value_.store(v); }
    explicit operator bool() const { return get(); }

private:
    std::atomic<bool> value_;
};

class AppState {
public:
    bool is_running() const { return running_.get(); }
    void set_running(bool v) { running_.set(v); }
    bool check_running() const { return running_.get(); }
    bool is_paused() const { return paused_.get(); }
    void set_paused(bool v) { paused_.set(v); }
    bool check_paused() const { return paused_.get(); }

private:
    AtomicBool running_;
    AtomicBool paused_;
};

// A mutual-exclusion lock whose waiters are served highest priority first and, among equal
// priorities, in order of arrival. A release hands the lock straight to the next waiter.
// Not re-entrant.
class PriorityLock {
public:
    class Context;

    PriorityLock() = default;
    PriorityLock(const PriorityLock&) = delete;
    PriorityLock& operator=(const PriorityLock&) = delete;

    // Takes the lock for the lifetime of the returned scope. With a timeout (seconds) the
    // scope may end up without the lock: check acquired().
    [[nodiscard]] Context acquire(int priority = 0,
                                  std::optional<double> timeout_seconds = std::nullopt);

    // Snapshot of the held flag (may be stale at once).
    bool locked() const { return held_.load(); }

    // Low-level pair used by Context; exposed for callers that cannot use a scope.
    bool lock(int priority, std::optional<double> timeout_seconds);
    void unlock();

    // Number of callers waiting (a snapshot).
    std::size_t waiting() const;
    // Test hook: runs on a waiter whose wait has just timed out, without the internal mutex, before
    // it checks whether a release picked it meanwhile. Set it before any caller waits.
    void set_timeout_hook_for_test(std::function<void()> hook) { timeout_hook_ = std::move(hook); }

private:
    struct Waiter {
        int neg_priority;
        std::uint64_t seq;
        std::shared_ptr<bool> signalled;  // guarded by mutex_
    };
    struct Order {
        bool operator()(const Waiter& a, const Waiter& b) const {
            // std::push_heap builds a max-heap; invert so the top is (lowest -p, lowest seq).
            if (a.neg_priority != b.neg_priority) {
                return a.neg_priority > b.neg_priority;
            }
            return a.seq > b.seq;
        }
    };

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Waiter> heap_;
    std::uint64_t sequence_ = 0;
    std::atomic<bool> held_{false};
    std::function<void()> timeout_hook_;
};

class PriorityLock::Context {
public:
    Context(PriorityLock& lock, int priority, std::optional<double> timeout);
    Context(Context&& other) noexcept;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    Context& operator=(Context&&) = delete;
    ~Context();
    bool acquired() const { return acquired_; }
    int priority() const { return priority_; }

private:
    PriorityLock* lock_;
    int priority_;
    bool acquired_ = false;
};

// The module priority table (a view of MODULE_TABLE): who queues first for the screen and the
// input locks.
inline const std::map<std::string, int> MODULE_PRIORITIES = [] {
    std::map<std::string, int> t;
    for (const ModuleEntry& m : MODULE_TABLE) {
        t.emplace(std::string(m.name), m.priority);
    }
    return t;
}();
// The table's value for the name; 0 for any other name.
int get_module_priority(const std::string& module_name);

}  // namespace zerivo
