// The one worker life cycle of the modules: a stop wakes a worker's wait at once and joins it,
// also when the worker is reading text or waiting in the platform; a new start under a key ends
// the old worker first.

#include "modules/worker_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "../recognition/recognition_test_support.h"
#include "core/clock.h"
#include "platform/thread_stop.h"
#include "recognition/ocr_engine.h"

namespace zerivo {
namespace {

using namespace std::chrono_literals;

TEST(WorkerSet, StopWakesWaitsInTimeThatNeverMovesAndJoinsEveryWorker) {
    VirtualClock clock;  // manual: nobody advances it
    std::atomic<int> ended{0};
    std::atomic<int> woken_early{0};
    {
        WorkerSet set;
        auto body = [&] {
            if (!clock.wait_for(std::chrono::hours(24))) {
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
    set.start(0, [] {});
    set.start(1, [] { throw 1; });
    ASSERT_TRUE(set.wait_idle(2s));
    EXPECT_EQ(set.live(), 0);
    EXPECT_EQ(set.count(), 2u);  // started and not stopped
    set.stop(1);
    EXPECT_EQ(set.count(), 1u);
}

TEST(WorkerSet, AWorkersPlatformWaitsHearItsStop) {
    WorkerSet set;
    std::stop_token seen;
    std::atomic<bool> bound{false};
    set.start(0, [&] {
        seen = platform::thread_stop();
        bound = true;
    });
    ASSERT_TRUE(set.wait_idle(2s));
    ASSERT_TRUE(bound);
    EXPECT_FALSE(seen.stop_requested());
    set.stop_all();
    EXPECT_TRUE(seen.stop_requested());
}

// A stop while a worker reads a page that takes the library seconds: the read is given up as
// no result and the stop returns well within its two seconds (measured loosely).
TEST(WorkerSet, AStopCutsALibraryReadShort) {
    if (test::installed_tesseract().empty()) {
        GTEST_SKIP() << "Tesseract is not installed";
    }
    LibraryOcrEngine engine(test::installed_engine_config());
    const OcrOptions options{6, 3, {}};
    const cv::Mat page = test::render_page(60, 1200);
    std::atomic<bool> reading{false};
    std::optional<std::string> text = "not read";
    std::string error;
    WorkerSet set;
    set.start(0, [&] {
        engine.can_load("eng", options);  // the language data loads before the read
        reading = true;
        text = engine.read_text(page, "eng", options, &error);
    });
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!reading && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(reading);
    std::this_thread::sleep_for(300ms);  // well into the read
    const auto asked = std::chrono::steady_clock::now();
    set.stop_all();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
    EXPECT_EQ(text, std::nullopt);
    EXPECT_EQ(error, "stopped");
}

}  // namespace
}  // namespace zerivo
