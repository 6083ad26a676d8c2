// The X11 screen against a real server: monitors (also left of and above the primary) and
// the virtual-screen capture through both paths.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/x11_platform.h"
#include "support/test_window.h"
#include "support/x_server.h"

namespace zerivo::platform {
namespace {

using desktop::Rgb;

Rgb pixel(const RgbImage& img, int x, int y) {
    const auto p = img.rgb_at(x, y);
    return {p[0], p[1], p[2]};
}

bool same_colours(const RgbImage& a, const RgbImage& b) {
    if (a.width != b.width || a.height != b.height || !a.consistent() || !b.consistent()) {
        return false;
    }
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (a.rgb_at(x, y) != b.rgb_at(x, y)) {
                return false;
            }
        }
    }
    return true;
}

// Four coloured quadrants with a one-pixel white border: a misplaced or mirrored capture
// shows at once.
Rgb quadrants(int x, int y, int w, int h) {
    if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
        return {255, 255, 255};
    }
    bool right = x >= w / 2, bottom = y >= h / 2;
    if (!right && !bottom) {
        return {250, 10, 10};
    }
    if (right && !bottom) {
        return {10, 250, 10};
    }
    if (!right) {
        return {10, 10, 250};
    }
    return {200, 200, 30};
}

TEST(X11Screen, ListsTheWholeScreenAsThePrimaryMonitor) {
    auto platform = create_native_platform();
    auto monitors = platform->screen().monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0], (Monitor{0, 0, 1920, 1080, true}));
}

class X11CapturePath : public ::testing::TestWithParam<bool> {};

TEST_P(X11CapturePath, CaptureShowsAWindowsPixelsAtItsScreenPosition) {
    const bool use_shm = GetParam();
    const int w = 201, h = 101;
    desktop::TestWindow win({.title = "capture target",
                             .x = 300,
                             .y = 200,
                             .width = w,
                             .height = h,
                             .pattern = [&](int x, int y) { return quadrants(x, y, w, h); }});
    ASSERT_TRUE(win.wait_mapped());

    auto platform = create_x11_platform({.use_shm = use_shm});
    RgbImage img;
    int ox = -1, oy = -1;
    // The window paints itself after mapping; wait until its corner shows.
    bool painted = false;
    for (int i = 0; i < 200 && !painted; ++i) {
        ASSERT_TRUE(platform->screen().capture(img, ox, oy));
        ASSERT_TRUE(img.consistent());
        painted = pixel(img, 300 + 1, 200 + 1) == Rgb{250, 10, 10};
    }
    ASSERT_TRUE(painted);
    EXPECT_EQ(x11_capture_uses_shm(platform->screen()), use_shm);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    ASSERT_EQ(img.width, 1920);
    ASSERT_EQ(img.height, 1080);
    // The server's own 32-bit layout, handed over without repacking.
    EXPECT_EQ(img.format, PixelFormat::BGRX32);
    EXPECT_EQ(img.row_bytes(), 1920u * 4u);
    for (auto [x, y] : {std::pair{0, 0},
                        {1, 1},
                        {w - 2, 1},
                        {1, h - 2},
                        {w - 2, h - 2},
                        {w / 2, h / 2},
                        {w - 1, h - 1},
                        {50, 70}}) {
        EXPECT_EQ(pixel(img, 300 + x, 200 + y), win.colour_at(x, y)) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(ShmAndPlain, X11CapturePath, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Shm" : "GetImage"; });

// Waits (at most two seconds) until two captures a moment apart agree: the window manager may
// still be drawing a new window's frame or its focus.
void wait_for_still_screen(Platform& platform) {
    int ox, oy;
    for (int i = 0; i < 40; ++i) {
        RgbImage before, after;
        ASSERT_TRUE(platform.screen().capture(before, ox, oy));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(platform.screen().capture(after, ox, oy));
        if (same_colours(before, after)) {
            return;
        }
    }
}

TEST(X11Screen, BothCapturePathsGiveTheSameImage) {
    desktop::TestWindow win({.title = "same image", .x = 10, .y = 40, .fill = {1, 2, 3}});
    ASSERT_TRUE(win.wait_mapped());
    auto shm = create_x11_platform({.use_shm = true});
    auto plain = create_x11_platform({.use_shm = false});
    wait_for_still_screen(*shm);
    RgbImage a, b;
    int ax, ay, bx, by;
    ASSERT_TRUE(shm->screen().capture(a, ax, ay));
    ASSERT_TRUE(plain->screen().capture(b, bx, by));
    EXPECT_EQ(a.format, b.format);
    EXPECT_TRUE(same_colours(a, b));
    // A reused image buffer is overwritten, not appended to, whatever layout it held before.
    a.format = PixelFormat::RGB24;
    a.stride = 0;
    a.pixels.assign(10, 1);
    ASSERT_TRUE(shm->screen().capture(a, ax, ay));
    EXPECT_EQ(a.size_bytes(), a.row_bytes() * 1080u);
    EXPECT_TRUE(same_colours(a, b));
}

TEST(X11Screen, HeldCapturesKeepTheirPixelsWhileLaterOnesLand) {
    // The shared-memory path lends its segment to the capture; while that capture is held the
    // server must write later ones elsewhere, however many are held at once.
    desktop::TestWindow below({.title = "below", .x = 100, .y = 100, .fill = {200, 10, 10}});
    ASSERT_TRUE(below.wait_mapped());
    auto shm = create_x11_platform({.use_shm = true});
    int ox, oy;
    RgbImage first;
    ASSERT_TRUE(shm->screen().capture(first, ox, oy));
    ASSERT_EQ(pixel(first, 150, 150), (Rgb{200, 10, 10}));

    desktop::TestWindow above({.title = "above", .x = 100, .y = 100, .fill = {10, 10, 200}});
    ASSERT_TRUE(above.wait_mapped());
    std::vector<RgbImage> held(6);
    for (RgbImage& img : held) {
        ASSERT_TRUE(shm->screen().capture(img, ox, oy));
    }
    EXPECT_EQ(pixel(first, 150, 150), (Rgb{200, 10, 10}));
    for (const RgbImage& img : held) {
        ASSERT_TRUE(img.consistent());
        EXPECT_EQ(pixel(img, 150, 150), (Rgb{10, 10, 200}));
    }
    // Dropping the holds lets the segments be used again.
    held.clear();
    first = RgbImage{};
    for (int i = 0; i < 3; ++i) {
        RgbImage again;
        ASSERT_TRUE(shm->screen().capture(again, ox, oy));
        EXPECT_EQ(pixel(again, 150, 150), (Rgb{10, 10, 200}));
    }
}

struct SplitCase {
    const char* name;
    std::vector<desktop::MonitorSpec> specs;
    std::vector<Monitor> expected;  // in the order the server lists them
    int origin_x;
    int origin_y;
};

class X11SplitScreen : public ::testing::TestWithParam<SplitCase> {
protected:
    void TearDown() override { desktop::reset_monitors(); }
};

TEST_P(X11SplitScreen, MonitorsAreMeasuredFromThePrimary) {
    const SplitCase& c = GetParam();
    desktop::TestWindow win({.title = "split", .x = 1000, .y = 500});
    ASSERT_TRUE(win.wait_mapped());
    auto platform = create_native_platform();
    auto before = platform->windows().info(win.id());
    ASSERT_TRUE(before);
    ASSERT_TRUE(desktop::define_monitors(c.specs));
    auto monitors = platform->screen().monitors();
    for (const Monitor& want : c.expected) {
        EXPECT_NE(std::find(monitors.begin(), monitors.end(), want), monitors.end())
            << want.x << "," << want.y << " " << want.width << "x" << want.height;
    }
    EXPECT_EQ(monitors.size(), c.expected.size());

    // The capture still covers the whole virtual screen; its top-left is the smallest corner.
    RgbImage img;
    int ox = 0, oy = 0;
    ASSERT_TRUE(platform->screen().capture(img, ox, oy));
    EXPECT_EQ(ox, c.origin_x);
    EXPECT_EQ(oy, c.origin_y);
    EXPECT_EQ(img.width, 1920);
    EXPECT_EQ(img.height, 1080);

    // Windows and the pointer live in the same coordinates: (0, 0) is the primary's corner.
    auto after = platform->windows().info(win.id());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->outer.x, before->outer.x + c.origin_x);
    EXPECT_EQ(after->outer.y, before->outer.y + c.origin_y);
    ASSERT_TRUE(platform->input().move_pointer(5, 6));
    auto pos = platform->input().pointer_position();
    ASSERT_TRUE(pos);
    EXPECT_EQ(*pos, std::make_pair(5, 6));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, X11SplitScreen,
    ::testing::Values(
        SplitCase{"LeftOfPrimary",
                  {{"left", 0, 0, 960, 1080, false}, {"right", 960, 0, 960, 1080, true}},
                  {{-960, 0, 960, 1080, false}, {0, 0, 960, 1080, true}},
                  -960,
                  0},
        SplitCase{"AbovePrimary",
                  {{"top", 0, 0, 1920, 400, false}, {"bottom", 0, 400, 1920, 680, true}},
                  {{0, -400, 1920, 400, false}, {0, 0, 1920, 680, true}},
                  0,
                  -400}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zerivo::platform
