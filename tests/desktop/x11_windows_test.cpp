// Windows through the window manager's hints: listing and titles, the outer rectangle,
// covered-window capture, minimise and restore, activation, and windows that vanish.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/x11/x11_platform.h"
#include "support/test_window.h"

namespace zerivo::platform {
namespace {

using desktop::Rgb;
using desktop::TestWindow;

// Folds one byte at a time. The cast to unsigned char is needed because std::tolower is undefined
// for negative values other than EOF, and UTF-8 bytes above 0x7F are negative where char is
// signed. In the default C locale only A to Z change, so Chinese text and é pass through as they
// are.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// What a caller's title search does: the keyword inside the lower-cased title.
std::vector<WindowInfo> matching(Windows& windows, const std::string& keyword) {
    std::vector<WindowInfo> out;
    for (const auto& w : windows.list()) {
        // Both sides are folded, so a test may spell the keyword in any case. An empty keyword
        // would match every listed window.
        if (lower(w.title).find(lower(keyword)) != std::string::npos) {
            out.push_back(w);
        }
    }
    return out;
}

// A colour that depends on the position, so a shifted capture gives wrong values. For (123, 45):
// red is 861 & 0xFF = 93, green is 225, and 12 + 4 = 16 is even, so blue is 30. At (17, 280) the
// sum 1 + 28 is odd and blue is 220.
Rgb stripes(int x, int y) {
    return {static_cast<std::uint8_t>((x * 7) & 0xFF), static_cast<std::uint8_t>((y * 5) & 0xFF),
            static_cast<std::uint8_t>(((x / 10 + y / 10) % 2) ? 220 : 30)};
}

// Polls a condition that the X server or window manager fulfils in its own time. The condition is
// tested before the clock, so it runs at least once and a success on the last try still counts.
// The limit is checked only between calls: a slow condition can overrun it.
template <typename Pred>
bool eventually(Pred done, int ms = 3000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class X11Windows : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one gets its own platform. The
    // reference from windows() is valid only as long as this object.
    std::unique_ptr<Platform> platform_ = create_native_platform();
    Windows& windows() { return platform_->windows(); }
};

TEST_F(X11Windows, ListsTitlesInUtf8AndTheOuterRectangle) {
    TestWindow latin(
        {.title = "Zerivo Target Alpha", .x = 120, .y = 110, .width = 320, .height = 240});
    TestWindow chinese({.title = "测试窗口 · 中文标题", .x = 600, .y = 300});
    ASSERT_TRUE(latin.wait_mapped());
    ASSERT_TRUE(chinese.wait_mapped());

    auto found = matching(windows(), "target ALPHA");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, latin.id());
    EXPECT_EQ(found[0].title, "Zerivo Target Alpha");
    EXPECT_FALSE(found[0].minimized);

    auto cn = matching(windows(), "中文");
    ASSERT_EQ(cn.size(), 1u);
    EXPECT_EQ(cn[0].id, chinese.id());
    EXPECT_EQ(cn[0].title, "测试窗口 · 中文标题");
    EXPECT_TRUE(matching(windows(), "no such window").empty());

    // The outer rectangle holds the client area plus the frame the window manager drew.
    const Rect r = found[0].outer;
    // The left side may have no border, so equality is allowed here, while the top must lie
    // strictly above the client area.
    EXPECT_LE(r.x, 120);
    EXPECT_LT(r.y, 110);  // the title bar
    // The frame must reach at least the client's far edges, x = 440 and y = 350. The width limit
    // below keeps a much larger rectangle from passing as the frame.
    EXPECT_GE(r.x + r.width, 120 + 320);
    EXPECT_GE(r.y + r.height, 110 + 240);
    EXPECT_LT(r.width, 320 + 40);
    auto info = windows().info(latin.id());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->outer, r);
    EXPECT_EQ(info->title, "Zerivo Target Alpha");

    // A client that sets only the old Latin-1 title is listed in UTF-8 too.
    TestWindow legacy({.title = "Café Zerivo", .x = 900, .y = 600, .legacy_title = true});
    ASSERT_TRUE(legacy.wait_mapped());
    // The é is typed in lower case because the folding leaves it alone; only the ASCII letters
    // differ in case from the title.
    auto old_style = matching(windows(), "café ZERIVO");
    ASSERT_EQ(old_style.size(), 1u);
    EXPECT_EQ(old_style[0].title, "Café Zerivo");

    // A changed title shows at the next call.
    latin.set_title("Renamed 窗口");
    EXPECT_TRUE(eventually([&] { return windows().info(latin.id())->title == "Renamed 窗口"; }));
}

TEST_F(X11Windows, CoveredWindowIsCapturedWithItsOwnPixels) {
    TestWindow target({.title = "covered target",
                       .x = 100,
                       .y = 100,
                       .width = 400,
                       .height = 300,
                       .pattern = stripes});
    ASSERT_TRUE(target.wait_mapped());
    // Spans 50 to 650 across and 50 to 550 down, so it hides the whole target client area, 100 to
    // 500 by 100 to 400.
    TestWindow cover(
        {.title = "cover", .x = 50, .y = 50, .width = 600, .height = 500, .fill = {250, 0, 250}});
    ASSERT_TRUE(cover.wait_mapped());
    ASSERT_TRUE(windows().activate(cover.id()));

    auto info = windows().info(target.id());
    ASSERT_TRUE(info);
    // The distance from the frame's corner to the client's corner. With an outer corner at (95,
    // 75), left would be 5 and top 25.
    const int left = 100 - info->outer.x, top = 100 - info->outer.y;

    // The screen shows the cover over the target ...
    RgbImage screen;
    int ox, oy;
    ASSERT_TRUE(platform_->screen().capture(screen, ox, oy));
    ASSERT_TRUE(screen.consistent());
    // This point is the target's client pixel (100, 100), which would be {188, 244, 30}, so the
    // two windows cannot be confused here.
    const auto at = screen.rgb_at(200, 200);
    EXPECT_EQ(Rgb({at[0], at[1], at[2]}), Rgb({250, 0, 250}));

    // ... and the window capture the target's own pixels, frame included.
    RgbImage img;
    std::string last;
    // Retried as a whole, since the target may not have painted yet. The reason for the latest
    // failure stays in last for the assertion message.
    auto matches = [&] {
        if (!windows().capture(target.id(), img)) {
            last = "capture failed";
            return false;
        }
        for (auto [x, y] : {std::pair{0, 0}, {399, 299}, {123, 45}, {200, 150}, {17, 280}}) {
            // Client coordinates become a byte offset in packed rows of three bytes per pixel.
            // With left 5, top 25 and an image 410 wide, (123, 45) gives (70 * 410 + 128) * 3 =
            // 86484. The cast makes the whole product std::size_t.
            std::size_t k = (static_cast<std::size_t>(y + top) * img.width + x + left) * 3;
            Rgb got{img.pixels[k], img.pixels[k + 1], img.pixels[k + 2]};
            if (got != stripes(x, y)) {
                last = "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                       std::to_string(got.r) + " " + std::to_string(got.g) + " " +
                       std::to_string(got.b);
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(eventually(matches)) << last;
    EXPECT_EQ(img.width, info->outer.width);
    EXPECT_EQ(img.height, info->outer.height);
    // Windows are small: they come packed RGB, not in the screen's native layout.
    EXPECT_EQ(img.format, PixelFormat::RGB24);
    // Rows have no padding, which the offset calculation above relies on.
    EXPECT_EQ(img.pixels.size(), static_cast<std::size_t>(img.width) * img.height * 3);
    // Later captures need no repaint: the window stays redirected.
    ASSERT_TRUE(matches());
    // The plain XGetImage path reads the same pixels.
    auto plain = create_x11_platform({.use_shm = false});
    RgbImage again;
    ASSERT_TRUE(plain->windows().capture(target.id(), again));
    EXPECT_EQ(again.width, img.width);
    EXPECT_TRUE(again.pixels == img.pixels);
}

TEST_F(X11Windows, MinimisedWindowIsNotCapturedUntilRestored) {
    TestWindow win({.title = "to minimise", .x = 300, .y = 300, .fill = {10, 200, 10}});
    ASSERT_TRUE(win.wait_mapped());
    RgbImage img;
    ASSERT_TRUE(eventually([&] { return windows().capture(win.id(), img); }));

    win.minimize();
    ASSERT_TRUE(eventually([&] { return windows().info(win.id())->minimized; }));
    RgbImage untouched;
    // A recognisable 3 by 1 image, nine bytes, to show that a failed capture leaves the caller's
    // width and pixels alone.
    untouched.width = 3;
    untouched.height = 1;
    untouched.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FALSE(windows().capture(win.id(), untouched));
    EXPECT_EQ(untouched.width, 3);
    EXPECT_EQ(untouched.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    auto listed = matching(windows(), "to minimise");
    // Minimising must not drop the window from the list; it is only marked.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].minimized);

    ASSERT_TRUE(windows().restore(win.id()));
    // Read at once, without polling: restore must return only after the state has changed.
    EXPECT_FALSE(windows().info(win.id())->minimized);
    EXPECT_TRUE(eventually([&] { return windows().capture(win.id(), img); }));
    EXPECT_TRUE(windows().restore(win.id()));  // not minimised: nothing to do
}

TEST_F(X11Windows, ActivationMovesTheForegroundAndBack) {
    TestWindow a({.title = "first", .x = 100, .y = 100});
    TestWindow b({.title = "second", .x = 700, .y = 100});
    ASSERT_TRUE(a.wait_mapped());
    ASSERT_TRUE(b.wait_mapped());
    // The window manager hands the newest window the focus; let it finish first.
    ASSERT_TRUE(eventually([&] { return windows().foreground() == b.id(); }));

    ASSERT_TRUE(windows().activate(a.id()));
    // Also read without polling, so activate has to wait until the focus has really moved.
    EXPECT_EQ(windows().foreground(), a.id());
    // Kept as a caller would, to give the focus back after working in another window.
    const auto saved = windows().foreground();
    ASSERT_TRUE(windows().activate(b.id()));
    EXPECT_EQ(windows().foreground(), b.id());
    ASSERT_TRUE(windows().activate(*saved));
    EXPECT_EQ(windows().foreground(), a.id());

    // Activation also restores a minimised window.
    b.minimize();
    ASSERT_TRUE(eventually([&] { return windows().info(b.id())->minimized; }));
    ASSERT_TRUE(windows().activate(b.id()));
    EXPECT_EQ(windows().foreground(), b.id());
    EXPECT_FALSE(windows().info(b.id())->minimized);

    EXPECT_TRUE(windows().set_topmost(a.id(), true));
    EXPECT_TRUE(windows().set_topmost(a.id(), false));
}

TEST_F(X11Windows, WindowClosedBetweenTwoCallsIsAbsent) {
    TestWindow win({.title = "short lived", .x = 400, .y = 400});
    ASSERT_TRUE(win.wait_mapped());
    const WindowId id = win.id();
    ASSERT_TRUE(windows().exists(id));
    ASSERT_TRUE(windows().info(id));
    RgbImage img;
    // Proves that capture works while the window lives, so the failure after closing comes from
    // the closing.
    ASSERT_TRUE(eventually([&] { return windows().capture(id, img); }));

    win.close();
    EXPECT_FALSE(windows().exists(id));
    EXPECT_FALSE(windows().info(id));
    EXPECT_FALSE(windows().capture(id, img));
    EXPECT_FALSE(windows().activate(id));
    EXPECT_FALSE(windows().restore(id));
    EXPECT_FALSE(windows().set_topmost(id, true));
    // Polled, unlike the direct queries above, because the window list may lag behind the closing.
    EXPECT_TRUE(eventually([&] { return matching(windows(), "short lived").empty(); }));
    // Ids that never were windows behave the same.
    for (WindowId bogus : {WindowId{0}, WindowId{1}, WindowId{0x7FFFFFFF}}) {
        // X resource ids have their top three bits clear and 0 means no window, so 0 and
        // 0x7FFFFFFF can never name one.
        EXPECT_FALSE(windows().info(bogus)) << bogus;
        EXPECT_FALSE(windows().capture(bogus, img)) << bogus;
        EXPECT_FALSE(windows().activate(bogus)) << bogus;
    }
}

}  // namespace
}  // namespace zerivo::platform
