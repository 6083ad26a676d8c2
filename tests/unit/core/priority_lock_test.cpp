#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/priority_lock.h"

using namespace std::chrono_literals;
using zerivo::PriorityLock;

namespace {

// Polls briefly in real time.
bool eventually(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 2s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(100us);
    }
    return true;
}

struct Waiter {
    int priority;
    std::string name;
};

// Queues the waiters one after another behind a holder, then releases the holder. Gives back the
// names in the order the waiters got the lock.
std::vector<std::string> service_order(const std::vector<Waiter>& waiters) {
    PriorityLock lock;
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<std::thread> threads;
    {
        auto holder = lock.acquire(0);
        EXPECT_TRUE(holder.acquired());
        for (const auto& w : waiters) {
            const auto before = lock.waiting();
            threads.emplace_back([&, w] {
                auto scope = lock.acquire(w.priority);
                std::lock_guard guard(mutex);
                order.push_back(w.name);
            });
            // The next one arrives only once this one waits.
            EXPECT_TRUE(eventually([&] { return lock.waiting() == before + 1; }));
        }
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_FALSE(lock.locked());
    return order;
}

}  // namespace

TEST(PriorityLock, WaitersAreServedByPriorityThenArrival) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(service_order({{1, "p1"}, {6, "p6"}, {3, "p3"}}), (Names{"p6", "p3", "p1"}));
    EXPECT_EQ(service_order({{2, "a"}, {2, "b"}, {2, "c"}}), (Names{"a", "b", "c"}));
    EXPECT_EQ(service_order({{2, "a"}, {5, "x"}, {2, "b"}, {10, "clear"}, {-1, "low"}}),
              (Names{"clear", "x", "a", "b", "low"}));
}

TEST(PriorityLock, FreeLockIsTakenAtOnceAndAnErrorInTheScopeReleasesIt) {
    PriorityLock lock;
    EXPECT_FALSE(lock.locked());
    try {
        auto scope = lock.acquire(3, 0.0);
        EXPECT_TRUE(scope.acquired());
        EXPECT_TRUE(lock.locked());
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(lock.locked());
}

TEST(PriorityLock, TimedOutWaiterGivesUpAndLeavesTheQueue) {
    PriorityLock lock;
    auto holder = std::make_unique<PriorityLock::Context>(lock.acquire(0));

    bool acquired = true;
    std::chrono::steady_clock::duration waited{};
    std::thread waiter([&] {
        const auto start = std::chrono::steady_clock::now();
        auto scope = lock.acquire(6, 0.1);
        waited = std::chrono::steady_clock::now() - start;
        acquired = scope.acquired();
    });
    waiter.join();
    EXPECT_FALSE(acquired);
    EXPECT_GE(waited, 100ms);
    EXPECT_EQ(lock.waiting(), 0u);
    EXPECT_TRUE(lock.locked());

    holder.reset();  // nobody to hand over to: the lock is free again
    EXPECT_FALSE(lock.locked());
    auto again = lock.acquire(0, 0.0);
    EXPECT_TRUE(again.acquired());
}

TEST(PriorityLock, WaiterPickedByAReleaseAsItTimesOutKeepsTheLock) {
    PriorityLock lock;
    ASSERT_TRUE(lock.lock(0, std::nullopt));  // the holder

    // A low-priority waiter without a time limit queues first.
    std::atomic<bool> low_got_it{false};
    std::thread low([&] {
        auto scope = lock.acquire(1, 2.0);  // limited only so a lost lock cannot hang the test
        low_got_it = scope.acquired();
    });
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));

    // The holder releases exactly between the timed waiter's time-out and its own check.
    std::atomic<bool> released{false};
    lock.set_timeout_hook_for_test([&] {
        if (!released.exchange(true)) {
            lock.unlock();
        }
    });
    std::atomic<bool> timed_acquired{false};
    std::atomic<bool> low_got_it_meanwhile{false};
    std::thread timed([&] {
        auto scope = lock.acquire(3, 0.02);
        timed_acquired = scope.acquired();
        std::this_thread::sleep_for(20ms);
        low_got_it_meanwhile = low_got_it.load();
        EXPECT_TRUE(lock.locked());
    });
    timed.join();
    EXPECT_TRUE(timed_acquired);
    EXPECT_FALSE(low_got_it_meanwhile);
    low.join();  // the timed waiter's release hands the lock on
    EXPECT_TRUE(low_got_it);
    EXPECT_FALSE(lock.locked());
}

TEST(PriorityLock, ModulePriorityTable) {
    const std::vector<std::pair<std::string, int>> cases{
        {"number", 6}, {"timed", 5},      {"image", 4},   {"ocr", 3}, {"color", 2},
        {"script", 1}, {"background", 1}, {"unknown", 0}, {"", 0},    {"Number", 0},
    };
    for (const auto& [name, priority] : cases) {
        EXPECT_EQ(zerivo::get_module_priority(name), priority) << name;
    }
}
