// A server without MIT-SHM, Composite, XTEST and RandR (the harness turns them off): each
// facility falls back or reports the failure, and nothing crashes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/x11/x11_platform.h"
#include "support/test_window.h"

namespace zerivo::platform {
namespace {

TEST(X11BareServer, ScreenFallsBackToPlainCaptureAndTheRootMonitor) {
    desktop::TestWindow win({.title = "bare", .x = 40, .y = 60, .fill = {9, 99, 199}});
    ASSERT_TRUE(win.wait_mapped());
    auto platform = create_native_platform();
    auto monitors = platform->screen().monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0], (Monitor{0, 0, 1920, 1080, true}));

    RgbImage img;
    int ox = -1, oy = -1;
    ASSERT_TRUE(platform->screen().capture(img, ox, oy));
    EXPECT_FALSE(x11_capture_uses_shm(platform->screen()));
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    ASSERT_EQ(img.width, 1920);
    ASSERT_TRUE(img.consistent());
    EXPECT_EQ(img.rgb_at(100, 100), (std::array<std::uint8_t, 3>{9, 99, 199}));

    // Without Composite a visible window is still read from the screen.
    RgbImage shot;
    auto info = platform->windows().info(win.id());
    ASSERT_TRUE(info);
    ASSERT_TRUE(platform->windows().capture(win.id(), shot));
    EXPECT_EQ(shot.width, info->outer.width);
    EXPECT_EQ(shot.height, info->outer.height);
}

TEST(X11BareServer, InputWithoutXTestReportsWhy) {
    auto platform = create_native_platform();
    auto& in = platform->input();
    EXPECT_TRUE(in.has_key("a"));
    for (const Status& st : {in.key_down("a"), in.key_up("a"), in.move_pointer(1, 1),
                             in.button_down("left"), in.button_up("left")}) {
        EXPECT_FALSE(st);
        EXPECT_NE(st.error.find("XTEST"), std::string::npos) << st.error;
    }
    EXPECT_TRUE(in.pointer_position());
}

}  // namespace
}  // namespace zerivo::platform
