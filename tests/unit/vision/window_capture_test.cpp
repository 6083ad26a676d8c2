/*
 * Checks the window functions: lookup by title, geometry, minimised state, capture of a whole
 * window or a part of it, and the coordinate helpers. The fixture fills a fake platform with
 * windows whose pixels encode their own position, so a crop shows where it was taken from. Tests
 * that need a special state add a window of their own, and the functions reach it through the
 * fake's window interface by id. Failures are expected as absent or false results, down to a
 * window that vanishes between two calls.
 */
#include "vision/window_capture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/fake/fake_platform.h"
#include "vision/coordinate.h"

namespace zerivo {
namespace {

using platform::FakeWindow;
using platform::RgbImage;

// Pixel (x, y) holds (x, y, 7): crops can be checked by position.
RgbImage window_content(int w, int h) {
    // Coordinates are stored in one byte, so they are unique only up to 255. The 200 x 150 window
    // used for the crop checks stays within that; the 800 x 600 one repeats.
    RgbImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto* p = &img.pixels[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
        }
    }
    return img;
}

// The content is made exactly as large as the outer rectangle, so window pixels and screen pixels
// differ only by the window's corner.
FakeWindow make_window(WindowId id, std::string title, platform::Rect outer) {
    FakeWindow w;
    w.info.id = id;
    w.info.title = std::move(title);
    w.info.outer = outer;
    w.content = window_content(outer.width, outer.height);
    return w;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order of adding matters: windows 1 and 3 both contain "notepad", and the first match
        // is expected to be 1.
        fake.add_window(make_window(1, "Notepad - 文档.txt", {100, 50, 200, 150}));
        fake.add_window(make_window(2, "游戏客户端 Game", {-1900, 100, 800, 600}));
        fake.add_window(make_window(3, "Another NOTEPAD", {0, 0, 120, 90}));
        fake.add_window(make_window(4, "ÄRGER Über", {10, 10, 50, 40}));
        // This program's own main window.
        FakeWindow own = make_window(50, "Zerivo OCR v2.3.0 notepad", {0, 0, 300, 200});
        // The process id is what marks the window as the program's own. Its title contains both
        // "notepad" and "OCR", so a search that did not exclude it would find it under either
        // word.
        own.info.pid = QCoreApplication::applicationPid();
        fake.add_window(own);
    }
    platform::FakePlatform fake;
    // Bound to the fake above, so it must stay declared after it.
    platform::Windows& windows = fake.windows();
};

TEST_F(WindowTest, FindsWindowsByTitleIgnoringCase) {
    using Found = std::vector<std::pair<WindowId, std::string>>;
    struct Case {
        std::string keyword;
        std::optional<WindowId> first;
        std::vector<WindowId> all;
    };
    // An empty keyword is a substring of any title, yet it must match nothing; otherwise a blank
    // setting would bind the first window listed.
    const Case cases[] = {
        {"notepad", 1, {1, 3}},  // two matches: first in listing order, and both
        {"GAME", 2, {2}},
        {"游戏", 2, {2}},  // Chinese title
        {"文档", 1, {1}},
        {"ärger über", 4, {4}},  // non-ASCII letters fold too
        {"missing", std::nullopt, {}},
        {"ocr", std::nullopt, {}},  // the program's own window is never bound
        {"", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // Both functions are held to the same table, so the first match has to agree with the
        // front of the full list, and no match is an absent id beside an empty list.
        EXPECT_EQ(find_window_by_title(windows, c.keyword), c.first) << c.keyword;
        const Found all = find_all_windows_by_title(windows, c.keyword);
        std::vector<WindowId> ids;
        for (const auto& [id, title] : all) {
            ids.push_back(id);
            EXPECT_EQ(title, windows.info(id)->title);  // the title as read, not lower-cased
        }
        EXPECT_EQ(ids, c.all) << c.keyword;
    }
}

TEST_F(WindowTest, AWithheldTitleIsMatchedAsTheProgramsNameAndShownSayingSo) {
    auto w = make_window(6, "Safari", {0, 0, 40, 30});
    // With this flag set, the title field holds the program's name. The search runs on that name,
    // and the note is added only to the text given back.
    w.info.title_hidden = true;
    fake.add_window(w);
    using Found = std::vector<std::pair<WindowId, std::string>>;
    EXPECT_EQ(find_all_windows_by_title(windows, "saf"),
              (Found{{6, "Safari（无屏幕录制权限，显示程序名）"}}));
    EXPECT_TRUE(find_all_windows_by_title(windows, "权限").empty());  // the note is not a title
}

TEST_F(WindowTest, RectTitleAndSizeUseTheOuterRectangle) {
    // The region holds corners, not a size: -1900 + 800 = -1100 and 100 + 600 = 700. Negative
    // coordinates are normal for a monitor left of the primary one.
    EXPECT_EQ(get_window_rect(windows, 2), (Region{-1900, 100, -1100, 700}));
    EXPECT_EQ(get_window_size(windows, 2), (WindowSize{800, 600}));
    EXPECT_EQ(get_window_title(windows, 2), "游戏客户端 Game");
    EXPECT_FALSE(is_window_minimized(windows, 2));
    // No window has id 0, so the lookup is absent instead of an empty rectangle.
    EXPECT_FALSE(get_window_rect(windows, 0).has_value());
}

TEST_F(WindowTest, MinimisedWindowIsRestoredOnlyOnRequest) {
    auto w = make_window(5, "Minimised", {0, 0, 40, 30});
    w.info.minimized = true;
    fake.add_window(w);
    EXPECT_TRUE(is_window_minimized(windows, 5));
    // Capturing a minimised window gives nothing and does not restore it as a side effect; the
    // caller has to ask for that first.
    EXPECT_FALSE(capture_window(windows, 5).has_value());
    EXPECT_TRUE(restore_window(windows, 5));
    EXPECT_FALSE(is_window_minimized(windows, 5));
    EXPECT_TRUE(capture_window(windows, 5).has_value());
    EXPECT_TRUE(restore_window(windows, 5));  // not minimised: nothing to do, still true
}

TEST_F(WindowTest, CapturesTheWindowsOwnPixels) {
    auto img = capture_window(windows, 1);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->type(), CV_8UC3);
    EXPECT_EQ(img->size(), cv::Size(200, 150));
    // cv::Mat::at takes row, then column, so this is x = 30, y = 20, and the pixel reads (30, 20,
    // 7).
    EXPECT_EQ(img->at<cv::Vec3b>(20, 30), cv::Vec3b(30, 20, 7));

    auto uncapturable = make_window(6, "Covered", {0, 0, 40, 30});
    uncapturable.capturable = false;
    fake.add_window(uncapturable);
    fake.add_window(make_window(7, "Zero", {0, 0, 0, 30}));
    // Three separate causes end in the same absent result: a window the platform cannot capture,
    // one of zero width, and an id that does not exist.
    EXPECT_FALSE(capture_window(windows, 6).has_value());
    EXPECT_FALSE(capture_window(windows, 7).has_value());
    EXPECT_FALSE(capture_window(windows, 0).has_value());
}

TEST_F(WindowTest, WindowInBgrxLayoutComesBackAsRgb) {
    // Backends may hand a window over as B, G, R, X with padded rows.
    auto w = make_window(8, "Native", {0, 0, 5, 2});
    RgbImage bgrx;
    bgrx.width = 5;
    bgrx.height = 2;
    bgrx.format = platform::PixelFormat::BGRX32;
    // Five pixels take 20 bytes, so each row ends in 4 bytes of padding, and two rows make the 48
    // bytes below. The 0xEE fill stays in the padding and the X bytes and must not turn up in the
    // result.
    bgrx.stride = 24;
    bgrx.pixels.assign(48, 0xEE);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            auto* p = &bgrx.pixels[static_cast<std::size_t>(y) * 24 + x * 4];
            // Blue comes first, so the constant 7 goes here and x goes last, the reverse of
            // window_content().
            p[0] = 7;
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x);
        }
    }
    w.content = bgrx;
    fake.add_window(w);
    auto img = capture_window(windows, 8);
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->type(), CV_8UC3);
    ASSERT_EQ(img->size(), cv::Size(5, 2));
    EXPECT_EQ(img->at<cv::Vec3b>(1, 4), cv::Vec3b(4, 1, 7));
    EXPECT_EQ(img->at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 7));

    // The last pixel of the second row ends at byte 24 + 20 = 44. With 40 bytes it is missing, so
    // the capture is refused as a whole and not returned in part.
    w.content.pixels.resize(40);  // last row cut short
    fake.update_window(w);
    EXPECT_FALSE(capture_window(windows, 8).has_value());
}

TEST_F(WindowTest, RegionCaptureIsClippedToTheWindow) {
    struct Case {
        std::optional<WindowRegion> region;
        std::optional<cv::Rect> expected;  // in window pixels
    };
    // Regions are relative to the 200 x 150 window. With x2 = 260 cut to 200, the second case
    // keeps 200 - 150 = 50 columns. Unlike screen regions in ScreenshotManager, swapped corners
    // and zero width are absent here, not reordered or returned empty.
    const Case cases[] = {
        {WindowRegion{10, 20, 60, 50}, cv::Rect(10, 20, 50, 30)},
        {WindowRegion{150, 100, 260, 140}, cv::Rect(150, 100, 50, 40)},  // past the right edge
        {WindowRegion{-5, -5, 10, 10}, cv::Rect(0, 0, 10, 10)},
        {WindowRegion{210, 10, 260, 40}, std::nullopt},  // wholly outside
        {WindowRegion{60, 50, 10, 20}, std::nullopt},    // corners are not swapped
        {WindowRegion{10, 10, 10, 40}, std::nullopt},    // zero width
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto img = capture_window_region(windows, 1, c.region);
        // Must be fatal: if only one side had a value, the checks below would read an absent
        // image.
        ASSERT_EQ(img.has_value(), c.expected.has_value());
        if (c.expected) {
            ASSERT_EQ(img->size(), c.expected->size());
            // The first pixel of the crop carries its place in the window, so (150, 100, 7) proves
            // that the second case was cut at the right spot and not merely at the right size.
            EXPECT_EQ(img->at<cv::Vec3b>(0, 0),
                      cv::Vec3b(static_cast<std::uint8_t>(c.expected->x),
                                static_cast<std::uint8_t>(c.expected->y), 7));
        }
    }
}

TEST_F(WindowTest, WindowThatDisappearsGivesAbsentEverywhere) {
    ASSERT_TRUE(capture_window(windows, 1).has_value());
    fake.remove_window(1);
    EXPECT_FALSE(get_window_rect(windows, 1).has_value());
    EXPECT_FALSE(get_window_title(windows, 1).has_value());
    EXPECT_FALSE(get_window_size(windows, 1).has_value());
    // A window that is gone counts as minimised, so a caller that checks this before capturing
    // also holds back. Restoring it then fails, which tells the two states apart.
    EXPECT_TRUE(is_window_minimized(windows, 1));
    EXPECT_FALSE(restore_window(windows, 1));
    EXPECT_FALSE(capture_window(windows, 1).has_value());
    EXPECT_FALSE(capture_window_region(windows, 1, WindowRegion{0, 0, 20, 20}).has_value());
    // The coordinate helpers look the window up at the time of the call, so they too give nothing
    // once it has gone, even for a region that was valid before.
    EXPECT_FALSE(WindowCoordinate::screen_to_window(windows, 0, 0, 1).has_value());
    EXPECT_FALSE(WindowCoordinate::window_region_to_screen(windows, {0, 0, 5, 5}, 1));
    EXPECT_FALSE(
        WindowCoordinate::validate_region_in_window(windows, WindowRegion{0, 0, 20, 20}, 1));
    EXPECT_FALSE(WindowCoordinate::clamp_region_to_window(windows, WindowRegion{0, 0, 20, 20}, 1));
    // The search moves on to the next match in listing order: window 3, now that window 1 is gone.
    EXPECT_EQ(find_window_by_title(windows, "notepad"), 3u);
}

}  // namespace
}  // namespace zerivo
