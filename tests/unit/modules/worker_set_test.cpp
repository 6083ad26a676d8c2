// The one worker life cycle of the modules: a stop wakes a worker's wait at once and joins it;
// a new start under a key ends the old worker first.

#include "modules/worker_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/clock.h"

namespace zerivo {
namespace {

using namespace std::chrono_literals;

TEST(WorkerSet, StopWakesWaitsInTimeThatNeverMovesAndJoinsEveryWorker) {
    VirtualClock clock;  // manual: nobody advances it
    std::atomic<int> ended{0};
    std::atomic<int> woken_early{0};
    {
        WorkerSet set;
        auto body = [&](std::stop_token stop) {
            if (!clock.wait_for(std::chrono::hours(24), stop)) {
                ++woken_early;
            }
            ++ended;
        };
        set.start(0, body);
        set.start(1, body);
        set.start(0, body);  // a second start under one key: the first worker is joined
        EXPECT_EQ(ended.load(), 1);
        EXPECT_EQ(set.count(), 2u);
        ASSERT_TRUE(clock.wait_for_sleepers(2));
        EXPECT_EQ(set.live(), 2);

        set.stop_all();
        // No worker left once the stop returns, and none was waited out.
        EXPECT_EQ(ended.load(), 3);
        EXPECT_EQ(woken_early.load(), 3);
        EXPECT_EQ(set.live(), 0);
        EXPECT_EQ(set.count(), 0u);

        set.start(2, body);
        ASSERT_TRUE(clock.wait_for_sleepers(1));
    }  // destroyed while the worker waits
    EXPECT_EQ(ended.load(), 4);
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST(WorkerSet, FinishedWorkersCountAsNotLiveAndAFailingBodyStaysInItsThread) {
    WorkerSet set;
    set.start(0, [](std::stop_token) {});
    set.start(1, [](std::stop_token) { throw 1; });
    ASSERT_TRUE(set.wait_idle(2s));
    EXPECT_EQ(set.live(), 0);
    EXPECT_EQ(set.count(), 2u);  // started and not stopped
    set.stop(1);
    EXPECT_EQ(set.count(), 1u);
}

}  // namespace
}  // namespace zerivo
