#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/clock.h"
#include "core/dispatcher.h"

using namespace std::chrono_literals;
using zerivo::ManualDispatcher;
using zerivo::VirtualClock;

TEST(VirtualClock, ManualSleepWaitsForAdvance) {
    VirtualClock clock;
    std::atomic<bool> woke{false};
    std::thread t([&] {
        clock.sleep_for(180s);
        woke = true;
    });
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(179s);
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(woke);
    clock.advance(1s);
    t.join();
    EXPECT_TRUE(woke);
}

TEST(VirtualClock, SlicedSleepStopsEarly) {
    VirtualClock clock(/*auto_advance=*/true);
    const auto start = clock.now();
    int checks = 0;
    bool finished = clock.sleep_sliced(10s, 1s, [&] { return ++checks < 4; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(clock.now() - start, 3s);
}

TEST(ManualDispatcher, TimersRunWhenDueAndCanBeCancelled) {
    VirtualClock clock(true);
    ManualDispatcher d(clock);
    std::vector<int> ran;
    d.post([&] { ran.push_back(1); });
    auto h = d.post_after(1000, [&] { ran.push_back(2); });
    d.post_after(500, [&] { ran.push_back(3); });
    EXPECT_EQ(d.pump(), 1);
    clock.advance(600ms);
    d.pump();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    h.cancel();
    clock.advance(1s);
    d.pump();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_EQ(d.pending(), 0u);
}
