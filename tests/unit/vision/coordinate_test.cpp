/*
 * Checks the conversion of points and regions between screen, window and ratio coordinates. The
 * window tests place one fake window at a known position and pass its id to WindowCoordinate,
 * which looks the window up through the platform interface. The RelativeCoordinate tests need no
 * window, since they take the size as an argument. Missing input is passed as an empty optional
 * and has to give an empty result or false.
 */
#include "vision/coordinate.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"

namespace zerivo {
namespace {

class CoordinateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::FakeWindow w;
        w.info.id = kId;
        w.info.title = "Target";
        // Given as position and size, whereas a Region holds two corners. The right edge is -1900
        // + 800 = -1100 and the bottom edge 100 + 600 = 700.
        w.info.outer = {-1900, 100, 800, 600};  // on a monitor left of the primary
        fake.add_window(w);
    }
    static constexpr WindowId kId = 9;
    platform::FakePlatform fake;
    // Refers into fake, so it has to be declared after it.
    platform::Windows& windows = fake.windows();
};

TEST_F(CoordinateTest, ScreenAndWindowPointsAndRegions) {
    // The window's corner is subtracted: -1800 - (-1900) = 100 and 150 - 100 = 50. The next line
    // adds it back.
    EXPECT_EQ(WindowCoordinate::screen_to_window(windows, -1800, 150, kId), (std::pair{100, 50}));
    EXPECT_EQ(WindowCoordinate::window_to_screen(windows, 100, 50, kId), (std::pair{-1800, 150}));
    const Region screen{-1850, 120, -1500, 400};
    const auto rel = WindowCoordinate::screen_region_to_window(windows, screen, kId);
    EXPECT_EQ(rel, (WindowRegion{50, 20, 400, 300}));
    EXPECT_EQ(WindowCoordinate::window_region_to_screen(windows, *rel, kId), screen);
    EXPECT_EQ(WindowCoordinate::get_window_size(windows, kId), (WindowSize{800, 600}));
    EXPECT_EQ(WindowCoordinate::get_window_rect(windows, kId),
              (Region{-1900, 100, -1100, 700}));
}

TEST_F(CoordinateTest, ValidateRegionInWindow) {
    struct Case {
        std::optional<WindowRegion> region;
        bool valid;
    };
    // A region needs at least 10 pixels each way and must lie inside the window. Its right and
    // bottom edges may equal the window's size, so 800 and 600 pass while 801 and 601 fail.
    const Case cases[] = {
        {WindowRegion{0, 0, 10, 10}, true},  // smallest allowed, at the corner
        {WindowRegion{790, 590, 800, 600}, true},
        {WindowRegion{100, 100, 109, 200}, false},  // 9 pixels wide
        {WindowRegion{100, 100, 200, 109}, false},
        {WindowRegion{-1, 0, 50, 50}, false},
        {WindowRegion{0, 0, 801, 50}, false},
        {WindowRegion{0, 0, 50, 601}, false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowCoordinate::validate_region_in_window(windows, c.region, kId), c.valid);
    }
}

TEST_F(CoordinateTest, ClampRegionToWindow) {
    struct Case {
        WindowRegion in;
        WindowRegion out;
    };
    // The corner is first kept within 0 to size - 1, and then the far edge is moved to at least 10
    // pixels beyond it. So 900 becomes 799 and the right edge 809, outside the 800 wide window.
    // Swapped corners end the same way: 100 to 50 becomes 100 to 110.
    const Case cases[] = {
        {{10, 20, 300, 400}, {10, 20, 300, 400}},     {{-50, -5, 900, 700}, {0, 0, 800, 600}},
        {{900, 650, 950, 700}, {799, 599, 809, 609}},  // minimum size wins over the edge
        {{100, 100, 104, 102}, {100, 100, 110, 110}}, {{100, 100, 50, 50}, {100, 100, 110, 110}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowCoordinate::clamp_region_to_window(windows, c.in, kId), c.out);
    }
    EXPECT_FALSE(WindowCoordinate::clamp_region_to_window(windows, std::nullopt, kId));
}

TEST(RelativeCoordinate, RatiosFollowTheWindowSize) {
    const auto ratio =
        RelativeCoordinate::pixel_to_ratio(WindowRegion{100, 50, 300, 150}, WindowSize{800, 600});
    ASSERT_TRUE(ratio.has_value());
    EXPECT_DOUBLE_EQ(ratio->rx1, 0.125);
    EXPECT_DOUBLE_EQ(ratio->ry1, 50.0 / 600.0);
    EXPECT_DOUBLE_EQ(ratio->rx2, 0.375);
    EXPECT_DOUBLE_EQ(ratio->ry2, 0.25);
    // Half the window size gives half of each pixel value.
    EXPECT_EQ(RelativeCoordinate::ratio_to_pixel(ratio, WindowSize{400, 300}),
              (WindowRegion{50, 25, 150, 75}));
    // Products are truncated toward zero.
    EXPECT_EQ(
        RelativeCoordinate::ratio_to_pixel(RatioRegion{0.3, 0.99, -0.3, 1.5}, WindowSize{10, 10}),
        (WindowRegion{3, 9, -3, 15}));
}

TEST(RelativeCoordinate, PixelToRatioToPixelRoundTripsOnTheSameWindow) {
    // x / w * w can come out just below x in floating point, and plain truncation would then lose
    // a pixel. Every x of each width is tried, because only some values are affected.
    for (const int w : {97, 333, 641, 1366, 1920}) {
        for (int x = 0; x <= w; ++x) {
            const WindowRegion region{x, w - x, w, x / 2};
            const WindowSize size{w, w};
            const auto back = RelativeCoordinate::ratio_to_pixel(
                RelativeCoordinate::pixel_to_ratio(region, size), size);
            ASSERT_EQ(back, region) << "w=" << w << " x=" << x;
        }
    }
}

TEST(RelativeCoordinate, MissingOrDegenerateArguments) {
    const WindowRegion r{1, 2, 3, 4};
    EXPECT_FALSE(RelativeCoordinate::pixel_to_ratio(std::nullopt, WindowSize{10, 10}));
    EXPECT_FALSE(RelativeCoordinate::pixel_to_ratio(r, std::nullopt));
    // A width or height of 0 or less cannot be divided by, so there is no ratio.
    EXPECT_FALSE(RelativeCoordinate::pixel_to_ratio(r, WindowSize{0, 10}));
    EXPECT_FALSE(RelativeCoordinate::pixel_to_ratio(r, WindowSize{10, -1}));
    EXPECT_FALSE(RelativeCoordinate::ratio_to_pixel(std::nullopt, WindowSize{10, 10}));
    EXPECT_FALSE(RelativeCoordinate::ratio_to_pixel(RatioRegion{0, 0, 1, 1}, std::nullopt));
    // NaN has no integer value, so the whole region is refused even though the other three ratios
    // are valid.
    EXPECT_FALSE(RelativeCoordinate::ratio_to_pixel(
        RatioRegion{0, 0, std::numeric_limits<double>::quiet_NaN(), 1}, WindowSize{10, 10}));
    // The way back only multiplies, so a size of 0 is accepted here and gives a region of zeros.
    EXPECT_EQ(RelativeCoordinate::ratio_to_pixel(RatioRegion{0, 0, 1, 1}, WindowSize{0, 0}),
              (WindowRegion{0, 0, 0, 0}));
}

}  // namespace
}  // namespace zerivo
