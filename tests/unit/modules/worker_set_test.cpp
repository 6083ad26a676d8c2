// The worker bookkeeping shared by the modules: per-index workers with their stop flags, and
// the one-active-worker generations of the image and colour workers.

#include "modules/worker_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace zerivo {
namespace {

using namespace std::chrono_literals;

// Polls (real time, bounded) until `done` holds.
template <class F>
bool eventually(F done) {
    const auto limit = std::chrono::steady_clock::now() + 2s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(WorkerSet, RestartOfAnIndexEndsTheOldWorkerAndStopSignalsWithoutWaiting) {
    WorkerSet set;
    std::atomic<int> ended{0};
    std::atomic<bool> hold{true};  // keeps stopped workers busy until released
    auto body = [&](const std::shared_ptr<AtomicBool>& stop) {
        while (!stop->get()) {
            std::this_thread::sleep_for(1ms);
        }
        while (hold.load()) {
            std::this_thread::sleep_for(1ms);
        }
        ++ended;
    };

    set.start(0, body);
    set.start(1, body);
    set.start(0, body);  // a second start without a stop
    EXPECT_EQ(set.count(), 3u);
    EXPECT_EQ(set.live(), 3);

    hold = false;
    ASSERT_TRUE(eventually([&] { return ended.load() == 1; }));  // only the replaced one
    EXPECT_TRUE(eventually([&] { return set.live() == 2; }));

    hold = true;
    set.stop_all();
    EXPECT_EQ(set.count(), 0u);
    EXPECT_EQ(set.live(), 2);  // signalled, still finishing: the stop did not wait

    hold = false;
    set.join_all();
    EXPECT_EQ(ended.load(), 3);
    EXPECT_EQ(set.live(), 0);
}

// Like the modules' own counts, it outlives every worker thread.
std::atomic<int> g_latest_live{0};

TEST(LatestWorker, OnlyTheLatestGenerationRunsAndReportsItsEnd) {
    // Held the way the modules hold it: every worker thread keeps it alive.
    auto worker = std::make_shared<LatestWorker>(g_latest_live);
    auto latest_ends = std::make_shared<std::atomic<int>>(0);
    auto first = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto second = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto work = [worker, latest_ends](std::shared_ptr<std::atomic<std::uint64_t>> mine) {
        return [worker, latest_ends, mine](std::uint64_t gen) {
            *mine = gen;
            while (worker->current(gen)) {
                std::this_thread::sleep_for(1ms);
            }
            worker->finish(gen, [&] { ++*latest_ends; });
        };
    };

    std::string error;
    ASSERT_TRUE(worker->launch(work(first), &error));
    ASSERT_TRUE(eventually([&] { return first->load() != 0; }));
    ASSERT_TRUE(worker->launch(work(second), &error));
    ASSERT_TRUE(eventually([&] { return second->load() != 0; }));

    // The first worker retires on its own; the flag and the end report stay with the second.
    EXPECT_TRUE(eventually([&] { return g_latest_live.load() == 1; }));
    EXPECT_TRUE(worker->is_running());
    EXPECT_TRUE(worker->is_alive());
    EXPECT_FALSE(worker->current(*first));
    EXPECT_EQ(latest_ends->load(), 0);

    worker->stop(2s);
    EXPECT_FALSE(worker->is_alive());
    EXPECT_FALSE(worker->is_running());
    EXPECT_EQ(latest_ends->load(), 1);
    EXPECT_TRUE(eventually([&] { return g_latest_live.load() == 0; }));
}

}  // namespace
}  // namespace zerivo
