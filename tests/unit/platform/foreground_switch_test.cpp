// The shared foreground switch over the fake's window calls: the order of its steps, and that
// neither a refused step nor a failing act leaves the target on top or keeps the foreground.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"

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
    FakePlatform fake;
};

TEST_F(ForegroundSwitchTest, StepsRunInOrderAndBothMinimisedWindowsAreRestored) {
    fake.remove_window(kTarget);
    fake.remove_window(kCover);
    add(kTarget, "target", true);
    add(kCover, "cover", true);
    fake.set_foreground(kCover);
    std::optional<WindowId> during;
    const Status s = fake.windows().with_foreground(kTarget, [&] {
        during = fake.windows().foreground();
        return Status::success();
    });
    ASSERT_TRUE(s) << s.error;
    EXPECT_EQ(during, kTarget);
    EXPECT_EQ(fake.windows().foreground(), kCover);
    EXPECT_TRUE(fake.topmost_windows().empty());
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

}  // namespace
}  // namespace zerivo::platform
