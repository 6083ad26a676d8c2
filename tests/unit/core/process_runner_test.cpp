#include <gtest/gtest.h>

#include "core/process_runner.h"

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
