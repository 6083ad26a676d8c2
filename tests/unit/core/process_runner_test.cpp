#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <thread>

#include "core/clock.h"
#include "core/process_runner.h"
#include "platform/thread_stop.h"

using zerivo::run_process;

TEST(ProcessRunner, CapturesOutputStatusAndTimeLimit) {
    auto ok = run_process("/bin/sh", {"-c", "printf 'out'; printf 'err' >&2; exit 3"});
    EXPECT_TRUE(ok.started);
    EXPECT_EQ(ok.out, "out");
    EXPECT_EQ(ok.err, "err");
    EXPECT_EQ(ok.exit_code, 3);
    EXPECT_FALSE(ok.ok());

    auto slow = run_process("/bin/sleep", {"5"}, {.timeout_seconds = 0.2});
    EXPECT_TRUE(slow.timed_out);

    auto missing = run_process("/nonexistent/program", {});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error_text.empty());
}

// A worker's stop ends the program it waits for, long before the program would end.
TEST(ProcessRunner, TheCallingThreadsStopEndsTheProgram) {
    const std::string started = (std::filesystem::temp_directory_path() /
                                 ("zerivo_runner_started_" + std::to_string(::getpid())))
                                    .string();
    std::filesystem::remove(started);
    std::stop_source stop;
    // The program is started on this thread, and another one stops it once it runs. (Started
    // from a second thread, the program's vfork-like start leaves the thread sanitizer blind to
    // that thread's join, and it reports the test's own variables as races.)
    std::chrono::steady_clock::time_point asked;
    std::jthread stopper([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        asked = std::chrono::steady_clock::now();
        stop.request_stop();
    });
    zerivo::ProcessResult running;
    {
        zerivo::platform::ThreadStopScope scope(stop.get_token());
        running = run_process("/bin/sh", {"-c", "touch \"$0\"; exec sleep 20", started},
                              {.timeout_seconds = 60});
    }
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_TRUE(running.started);
    EXPECT_FALSE(running.ok());
    EXPECT_FALSE(running.timed_out);
    std::filesystem::remove(started);

    // Already stopped: the program is not started at all.
    zerivo::platform::ThreadStopScope scope(stop.get_token());
    const auto never = run_process("/bin/sh", {"-c", "exit 0"});
    EXPECT_FALSE(never.started);
    EXPECT_FALSE(never.ok());
}
