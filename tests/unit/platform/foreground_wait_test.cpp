// The wait a backend makes after asking the system for the foreground.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>

#include "platform/foreground.h"
#include "platform/thread_stop.h"

using namespace zerivo::platform;

TEST(AwaitForeground, TheWindowComingUpClosingOrNeverComingDecidesTheAnswer) {
    struct Case {
        const char* name;
        int comes_up_at;  // polls after which `in_front` holds; -1: never
        int closes_at;    // polls after which `alive` no longer holds; -1: never
        bool stopped;     // the thread's stop came first (so a refusal needs no real wait)
        ErrorKind kind;
    };
    const Case cases[] = {
        {"already up", 0, -1, false, ErrorKind::NoError},
        {"comes up after a while", 3, -1, false, ErrorKind::NoError},
        {"closed at once", -1, 0, false, ErrorKind::Gone},
        {"closes while waited for", -1, 2, false, ErrorKind::Gone},
        {"closed, and the stop came", -1, 0, true, ErrorKind::Gone},
        {"refused until the stop", -1, -1, true, ErrorKind::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::stop_source stop;
        if (c.stopped) {
            stop.request_stop();
        }
        ThreadStopScope scope(stop.get_token());
        int polls = 0;
        auto in_front = [&] {
            ++polls;
            return c.comes_up_at >= 0 && polls > c.comes_up_at;
        };
        auto alive = [&] { return c.closes_at < 0 || polls <= c.closes_at; };
        const Status status = await_foreground(7, in_front, alive, "kept by another window");
        EXPECT_EQ(status.kind, c.kind);
        EXPECT_EQ(status.ok, c.kind == ErrorKind::NoError);
        if (c.kind == ErrorKind::Gone) {
            EXPECT_EQ(status.error, "window 7 no longer exists");
        } else if (c.kind == ErrorKind::Failed) {
            EXPECT_EQ(status.error, "kept by another window");
        }
    }
}
