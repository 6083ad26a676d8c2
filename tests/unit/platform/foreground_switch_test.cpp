// The shared foreground switch over the fake's window calls: the order of its steps, that
// neither a refused step nor a failing act leaves the target on top or keeps the foreground,
// and that the calling thread's stop ends the switch and its pauses at once.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "platform/thread_stop.h"

namespace zerivo::platform {
namespace {

constexpr WindowId kTarget = 7, kCover = 9;

class ForegroundSwitchTest : public ::testing::Test {
protected:
    ForegroundSwitchTest() {
        add(kTarget, "target", false);
        add(kCover, "cover", false);
        fake.set_foreground(kCover);
    }
    void add(WindowId id, const std::string& title, bool minimized) {
        FakeWindow w;
        w.info.id = id;
        w.info.title = title;
        w.info.outer = {100, 50, 400, 300};
        w.info.client = w.info.outer;
        w.info.minimized = minimized;
        fake.add_window(w);
    }
    // Switches to the target; passes when the act ran with the target in front and the
    // foreground went back to the cover.
    void switch_to_target_and_back() {
        std::optional<WindowId> during;
        const Status s = fake.windows().with_foreground(kTarget, [&] {
            during = fake.windows().foreground();
            return Status::success();
        });
        ASSERT_TRUE(s) << s.error;
        EXPECT_EQ(during, kTarget);
        EXPECT_EQ(fake.windows().foreground(), kCover);
        EXPECT_TRUE(fake.topmost_windows().empty());
    }
    FakePlatform fake;
};

TEST_F(ForegroundSwitchTest, StepsRunInOrderAndBothMinimisedWindowsAreRestored) {
    fake.remove_window(kTarget);
    fake.remove_window(kCover);
    add(kTarget, "target", true);
    add(kCover, "cover", true);
    fake.set_foreground(kCover);
    switch_to_target_and_back();
    const std::vector<std::string> expected{
        "restore 7",  "settle 100",    "topmost 7 on", "settle 100", "activate 7",
        "settle 100", "topmost 7 off", "settle 300",   "settle 20",  "restore 9",
        "settle 100", "activate 9",    "settle 100"};
    EXPECT_EQ(fake.window_calls(), expected);
}

TEST_F(ForegroundSwitchTest, AGoneTargetFailsAtOnceWithoutActing) {
    fake.remove_window(kTarget);
    bool acted = false;
    const Status s = fake.windows().with_foreground(kTarget, [&] {
        acted = true;
        return Status::success();
    });
    EXPECT_EQ(s.kind, ErrorKind::Gone);
    EXPECT_FALSE(acted);
    EXPECT_TRUE(fake.window_calls().empty());  // not even a pause
}

TEST_F(ForegroundSwitchTest, AFailingActStillLowersTheTargetAndHandsTheForegroundBack) {
    EXPECT_THROW(fake.windows().with_foreground(
                     kTarget, []() -> Status { throw std::runtime_error("hold range"); }),
                 std::runtime_error);
    EXPECT_EQ(fake.windows().foreground(), kCover);
    EXPECT_TRUE(fake.topmost_windows().empty());

    const Status s =
        fake.windows().with_foreground(kTarget, [] { return Status::failure("click refused"); });
    EXPECT_EQ(s.error, "click refused");
    EXPECT_EQ(fake.windows().foreground(), kCover);
}

TEST_F(ForegroundSwitchTest, ARefusedActivationLowersTheTargetAndActsAnyway) {
    Capabilities caps = fake.capabilities();
    caps.activate_windows = false;
    fake.set_capabilities(caps);
    bool acted = false;
    const Status s = fake.windows().with_foreground(kTarget, [&] {
        acted = true;
        return Status::success();
    });
    EXPECT_TRUE(s);
    EXPECT_TRUE(acted);
    EXPECT_TRUE(fake.topmost_windows().empty());
    const auto calls = fake.window_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "settle 500"), calls.end());
}

TEST_F(ForegroundSwitchTest, WithoutTopmostWindowsTheSwitchDoesWithoutThatStep) {
    Capabilities caps = fake.capabilities();
    caps.topmost_windows = false;
    fake.set_capabilities(caps);
    switch_to_target_and_back();
    // Asked once; never lowered, and no refusal's long pause.
    const std::vector<std::string> expected{"topmost 7 on", "settle 100", "activate 7",
                                            "settle 100",   "settle 300", "settle 20",
                                            "activate 9",   "settle 100"};
    EXPECT_EQ(fake.window_calls(), expected);
}

// The fake's windows behind a switch of their own that notes every call, its pauses included,
// and raises the thread's stop once it has made the call named `stop_at`. Its pauses are the
// real ones of the shared switch unless `instant_pauses`.
class StoppingWindows final : public Windows {
public:
    StoppingWindows(Windows& inner, std::stop_source stop, std::string stop_at, bool instant_pauses)
        : inner_(inner),
          stop_(std::move(stop)),
          stop_at_(std::move(stop_at)),
          instant_pauses_(instant_pauses) {}
    std::vector<WindowInfo> list() override { return inner_.list(); }
    std::optional<WindowInfo> info(WindowId id) override { return inner_.info(id); }
    std::optional<WindowPlace> place(WindowId id) override { return inner_.place(id); }
    bool exists(WindowId id) override { return inner_.exists(id); }
    Status capture(WindowId id, RgbImage& out) override { return inner_.capture(id, out); }
    std::optional<WindowId> foreground() override { return inner_.foreground(); }
    Status restore(WindowId id) override {
        return noted(inner_.restore(id), "restore " + std::to_string(id));
    }
    Status activate(WindowId id) override {
        return noted(inner_.activate(id), "activate " + std::to_string(id));
    }
    Status set_topmost(WindowId id, bool on) override {
        return noted(inner_.set_topmost(id, on),
                     "topmost " + std::to_string(id) + (on ? " on" : " off"));
    }
    using Windows::settle;  // public here, for the pause's own test
    void settle(std::chrono::milliseconds pause) override {
        noted(Status::success(), "settle " + std::to_string(pause.count()));
        if (!instant_pauses_) {
            Windows::settle(pause);
        }
    }
    std::vector<std::string> calls;

private:
    Status noted(Status result, const std::string& call) {
        calls.push_back(call);
        if (call == stop_at_) {
            stop_.request_stop();
        }
        return result;
    }
    Windows& inner_;
    std::stop_source stop_;
    std::string stop_at_;
    bool instant_pauses_;
};

TEST_F(ForegroundSwitchTest, AStopDuringTheSwitchEndsItWithoutActingAndHandsTheForegroundBack) {
    std::stop_source stop;
    ThreadStopScope scope(stop.get_token());
    StoppingWindows windows(fake.windows(), stop, "activate 7", true);
    bool acted = false;
    const Status s = windows.with_foreground(kTarget, [&] {
        acted = true;
        return Status::success();
    });
    EXPECT_FALSE(s);
    EXPECT_FALSE(acted);
    EXPECT_TRUE(fake.topmost_windows().empty());
    EXPECT_EQ(fake.windows().foreground(), kCover);
    // Nothing after the pause under way but lowering the target and handing back.
    const std::vector<std::string> expected{"topmost 7 on", "settle 100",    "activate 7",
                                            "settle 100",   "topmost 7 off", "settle 20",
                                            "activate 9",   "settle 100"};
    EXPECT_EQ(windows.calls, expected);

    // A worker already stopped does not switch at all.
    windows.calls.clear();
    EXPECT_FALSE(windows.with_foreground(kTarget, [&] {
        acted = true;
        return Status::success();
    }));
    EXPECT_FALSE(acted);
    EXPECT_TRUE(windows.calls.empty());
}

// The real pauses, measured loosely: each would take seconds if it did not hear the stop.
TEST_F(ForegroundSwitchTest, ThePausesEndWhenTheThreadIsStopped) {
    using Clock = std::chrono::steady_clock;
    std::stop_source stop;
    ThreadStopScope scope(stop.get_token());
    StoppingWindows windows(fake.windows(), stop, "", false);

    // Stopped from another thread in the middle of a pause.
    auto start = Clock::now();
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop.request_stop();
    });
    windows.settle(std::chrono::seconds(5));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    stopper.join();

    // Stopped already: no pause at all, and no wait for the system to follow a request.
    start = Clock::now();
    windows.settle(std::chrono::seconds(5));
    EXPECT_FALSE(wait_until([] { return false; }, std::chrono::seconds(5)));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(ThreadStop, ScopesNestAndBindOnlyTheirOwnThread) {
    EXPECT_FALSE(thread_stop().stop_possible());
    std::stop_source outer, inner;
    {
        ThreadStopScope a(outer.get_token());
        {
            ThreadStopScope b(inner.get_token());
            inner.request_stop();
            EXPECT_TRUE(thread_stop().stop_requested());
            std::jthread other([] { EXPECT_FALSE(thread_stop().stop_possible()); });
        }
        EXPECT_TRUE(thread_stop().stop_possible());
        EXPECT_FALSE(thread_stop().stop_requested());
    }
    EXPECT_FALSE(thread_stop().stop_possible());
}

}  // namespace
}  // namespace zerivo::platform
