#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "core/per_thread.h"
#include "platform/thread_stop.h"

using namespace std::chrono_literals;
using zerivo::Clock;
using zerivo::ManualDispatcher;
using zerivo::RealClock;
using zerivo::VirtualClock;
namespace platform = zerivo::platform;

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

// A stop wakes a long wait at once, in virtual time that never moves and in real time; a
// virtual wait leaves the time where it was, and a stop raised before the wait skips it.
TEST(Clock, StopEndsAWaitAtOnce) {
    VirtualClock virtual_clock;
    struct Case {
        const char* name;
        Clock& clock;
        bool parks;  // the virtual clock counts parked threads
    };
    const Case cases[] = {{"virtual", virtual_clock, true}, {"real", RealClock::instance(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = c.clock.now();
        std::stop_source stop;
        std::atomic<int> result{-1};
        std::thread t([&] {
            const platform::ThreadStopScope scope(stop.get_token());
            result = c.clock.wait_for(std::chrono::hours(1));
        });
        if (c.parks) {
            ASSERT_TRUE(virtual_clock.wait_for_sleepers(1));
        } else {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(result.load(), -1);
        stop.request_stop();
        t.join();  // would hang without the wake
        EXPECT_EQ(result.load(), 0);
        if (c.parks) {
            EXPECT_EQ(virtual_clock.now(), start);
            EXPECT_EQ(virtual_clock.sleepers(), 0);
        }
        const platform::ThreadStopScope scope(stop.get_token());
        EXPECT_FALSE(c.clock.wait_for(std::chrono::hours(1)));
        EXPECT_FALSE(c.clock.sleep_sliced(10s, 1s, [] { return true; }));
    }
    // In auto-advance mode an unstopped wait still moves time on; a stopped one does not.
    VirtualClock automatic(/*auto_advance=*/true);
    const auto start = automatic.now();
    std::stop_source stop;
    const platform::ThreadStopScope scope(stop.get_token());
    EXPECT_TRUE(automatic.wait_for(5s));
    stop.request_stop();
    EXPECT_FALSE(automatic.wait_for(5s));
    EXPECT_EQ(automatic.now() - start, 5s);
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

// A thread's stop scopes nest and unwind; a thread that ends inside or after one leaves nothing
// behind (many jthreads at once, as the workers do: under mingw-w64 a thread-local token with a
// destructor freed its storage twice at the threads' ends).
TEST(Clock, StopScopesNestAndThreadsEndingWithThemAreClean) {
    using zerivo::platform::thread_stop;
    EXPECT_FALSE(thread_stop().stop_possible());
    std::stop_source outer;
    std::stop_source inner;
    {
        platform::ThreadStopScope a(outer.get_token());
        {
            platform::ThreadStopScope b(inner.get_token());
            inner.request_stop();
            EXPECT_TRUE(thread_stop().stop_requested());
        }
        EXPECT_TRUE(thread_stop().stop_possible());
        EXPECT_FALSE(thread_stop().stop_requested());
    }
    EXPECT_FALSE(thread_stop().stop_possible());

    std::atomic<int> saw_stop{0};
    for (int round = 0; round < 50; ++round) {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&](std::stop_token stop) {
                platform::ThreadStopScope scope(stop);
                try {
                    throw 1;
                } catch (...) {
                }
                if (thread_stop().stop_possible()) {
                    ++saw_stop;
                }
            });
        }
    }
    EXPECT_EQ(saw_stop.load(), 200);
}

// One object per thread, destroyed when that thread ends; the ending program's own at the end.
TEST(PerThread, EachThreadHasItsOwnObjectUntilItEnds) {
    static std::atomic<int> made{0};
    static std::atomic<int> destroyed{0};
    struct Counted {
        Counted() { ++made; }
        ~Counted() { ++destroyed; }
        int value = 0;
    };
    {
        zerivo::PerThread<Counted> objects;
        objects.get().value = 7;
        EXPECT_EQ(&objects.get(), &objects.get());
        for (int round = 0; round < 20; ++round) {
            std::vector<std::jthread> threads;
            for (int i = 0; i < 4; ++i) {
                threads.emplace_back([&, i] {
                    EXPECT_EQ(objects.get().value, 0);  // not this thread's first caller's
                    objects.get().value = i + 1;
                    EXPECT_EQ(objects.get().value, i + 1);
                });
            }
        }
        EXPECT_EQ(made.load(), 81);
        EXPECT_EQ(destroyed.load(), 80);  // the ended threads'
        EXPECT_EQ(objects.get().value, 7);
    }
    EXPECT_EQ(destroyed.load(), 81);
}
