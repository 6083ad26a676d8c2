// Capture buffers in either layout: the size check every reader relies on, and pixel reads,
// also through the fake screen that serves what a test sets.
#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "platform/platform.h"

namespace zerivo::platform {
namespace {

RgbImage image(int w, int h, PixelFormat format, int stride, std::size_t bytes) {
    RgbImage img;
    img.width = w;
    img.height = h;
    img.format = format;
    img.stride = stride;
    img.pixels.assign(bytes, 0);
    return img;
}

TEST(RgbImage, ConsistentOnlyWhenEveryDeclaredRowIsThere) {
    struct Case {
        const char* name;
        RgbImage img;
        bool consistent;
    };
    const Case cases[] = {
        {"default", RgbImage{}, false},
        {"packed rgb", image(4, 3, PixelFormat::RGB24, 0, 36), true},
        {"packed rgb one byte short", image(4, 3, PixelFormat::RGB24, 0, 35), false},
        {"packed bgrx", image(4, 3, PixelFormat::BGRX32, 0, 48), true},
        {"bgrx read as if rgb-sized", image(4, 3, PixelFormat::BGRX32, 0, 36), false},
        // The last row needs no padding after it.
        {"padded rows", image(4, 3, PixelFormat::BGRX32, 20, 20 * 2 + 16), true},
        {"padded rows, last short", image(4, 3, PixelFormat::BGRX32, 20, 20 * 2 + 15), false},
        {"stride narrower than a row", image(4, 3, PixelFormat::BGRX32, 12, 100), false},
        {"negative stride", image(4, 3, PixelFormat::RGB24, -12, 100), false},
        {"zero height", image(4, 0, PixelFormat::RGB24, 0, 100), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.img.consistent(), c.consistent) << c.name;
    }
}

TEST(RgbImage, FakeScreenServesAndPaintsTheLayoutItWasGiven) {
    FakePlatform fake;
    fake.set_monitors({{0, 0, 3, 2, true}});
    // 3 x 2 BGRX with 4 bytes of padding per row.
    fake.set_screen(image(3, 2, PixelFormat::BGRX32, 16, 32));
    fake.fill_screen(1, 2, 3);
    fake.fill_rect(2, 1, 5, 5, 200, 100, 50);

    RgbImage got;
    int ox = -1, oy = -1;
    ASSERT_TRUE(fake.screen().capture(got, ox, oy));
    ASSERT_TRUE(got.consistent());
    EXPECT_EQ(got.format, PixelFormat::BGRX32);
    EXPECT_EQ(got.row_bytes(), 16u);
    using Px = std::array<std::uint8_t, 3>;
    EXPECT_EQ(got.rgb_at(0, 0), (Px{1, 2, 3}));
    EXPECT_EQ(got.rgb_at(1, 1), (Px{1, 2, 3}));
    EXPECT_EQ(got.rgb_at(2, 1), (Px{200, 100, 50}));
    // Memory order is blue, green, red; padding untouched.
    EXPECT_EQ(got.pixels[16 + 8], 50);
    EXPECT_EQ(got.pixels[16 + 10], 200);
    EXPECT_EQ(got.pixels[12], 0);

    // A screen of another size starts over as packed RGB.
    fake.set_monitors({{0, 0, 2, 2, true}});
    ASSERT_TRUE(fake.screen().capture(got, ox, oy));
    EXPECT_EQ(got.format, PixelFormat::RGB24);
    EXPECT_EQ(got.row_bytes(), 6u);
    EXPECT_TRUE(got.consistent());
}

}  // namespace
}  // namespace zerivo::platform
