/*
 * Checks the screenshot manager against a fake screen whose pixels, monitors and failures the
 * tests set, and a virtual clock they advance by hand. A request goes through the manager to the
 * screen's capture call, and the crop that comes back is compared with pixel values worked out
 * from the virtual-screen origin. The fake's capture count tells a cached answer from a new
 * capture, which is how the cache period, its expiry and its clearing are pinned down. The
 * priority test puts a blocking screen in front of the fake and uses real threads, so there the
 * order of starting, queueing and releasing matters.
 */
#include "vision/screenshot_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace zerivo {
namespace {

using namespace std::chrono_literals;
using platform::Monitor;
using platform::RgbImage;

// Every pixel tells where it is: R = column % 256, G = row % 256, B = column / 256.
RgbImage coordinate_pattern(int w, int h) {
    // Format and stride keep their defaults here; as_bgrx() sets both. Column 1920 becomes R =
    // 128, B = 7 (7 * 256 + 128), so columns stay distinct across a 3840-pixel desktop, while rows
    // repeat after 256: row 1070 reads as G = 46.
    RgbImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The cast comes before the multiplication, so the index is computed in size_t and not
            // in int.
            auto* p = &img.pixels[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = static_cast<std::uint8_t>(x % 256);
            p[1] = static_cast<std::uint8_t>(y % 256);
            p[2] = static_cast<std::uint8_t>(x / 256);
        }
    }
    return img;
}

// The same picture as X11 hands it over: B, G, R, X per pixel and `pad` bytes after each row.
// Padding and X bytes hold junk that must never show.
RgbImage as_bgrx(const RgbImage& rgb, int pad) {
    RgbImage out;
    out.width = rgb.width;
    out.height = rgb.height;
    out.format = platform::PixelFormat::BGRX32;
    // The stride counts bytes, not pixels: 3840 columns with a pad of 12 give 15372 bytes per row.
    out.stride = rgb.width * 4 + pad;
    // The fill supplies the junk. The loop below writes three of the four bytes of a pixel, so the
    // X byte and the row's tail keep 0xAB, and a reader that mixes them in gives a visibly
    // different picture.
    out.pixels.assign(static_cast<std::size_t>(out.stride) * rgb.height, 0xAB);
    for (int y = 0; y < rgb.height; ++y) {
        for (int x = 0; x < rgb.width; ++x) {
            const auto* s = &rgb.pixels[(static_cast<std::size_t>(y) * rgb.width + x) * 3];
            // Rows are stepped by the stride and not by width * 4; otherwise each row after the
            // first would start inside the previous row's padding.
            auto* d = &out.pixels[static_cast<std::size_t>(y) * out.stride + x * 4];
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    return out;
}

// Size and type are compared first because cv::norm needs matching inputs. NORM_INF is the largest
// difference in any channel, so 0 means identical pixels; a pair of empty images of the same shape
// and type counts as equal without reaching it.
bool same_image(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() &&
           (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

// The colour coordinate_pattern() puts at a place, by the same formula, so the two must change
// together. It takes image coordinates, so the virtual-screen offset has to be removed first:
// image (1920, 200) gives (128, 200, 7).
cv::Vec3b pattern_at(int image_x, int image_y) {
    return {static_cast<std::uint8_t>(image_x % 256), static_cast<std::uint8_t>(image_y % 256),
            static_cast<std::uint8_t>(image_x / 256)};
}

// The manager is built from the fake's screen and the clock, so it has to stay declared after
// both: members are initialised in declaration order and destroyed in reverse.
class ScreenshotManagerTest : public ::testing::Test {
protected:
    platform::FakePlatform fake;
    VirtualClock clock;
    ScreenshotManager manager{fake.screen(), clock};
};

// The smallest x and the smallest y are taken separately, so the result need not be the corner of
// a real monitor: (0, 0) and (1920, -300) give (0, -300). With no monitors the offset is (0, 0).
TEST_F(ScreenshotManagerTest, VirtualScreenOffsetIsSmallestMonitorCorner) {
    struct Case {
        std::vector<Monitor> monitors;
        std::pair<int, int> expected;
    };
    const Case cases[] = {
        {{{0, 0, 1920, 1080, true}}, {0, 0}},
        {{{0, 0, 1920, 1080, true}, {-1920, 0, 1920, 1080, false}}, {-1920, 0}},
        {{{0, 0, 1920, 1080, true}, {1920, -300, 1280, 1024, false}}, {0, -300}},
        {{}, {0, 0}},
    };
    for (const auto& c : cases) {
        fake.set_monitors(c.monitors);
        EXPECT_EQ(get_virtual_screen_offset(fake.screen()), c.expected);
    }
}

TEST_F(ScreenshotManagerTest, RegionIsCroppedAtItsVirtualScreenPosition) {
    // Secondary monitor left of the primary one, another one above it.
    fake.set_monitors(
        {{0, 0, 1920, 1080, true}, {-1920, 0, 1920, 1080, false}, {0, -200, 800, 200, false}});
    // The picture has to cover the box around the three monitors: x from -1920 to 1920 and y from
    // -200 to 1080, hence 3840 x 1280 with an origin of (-1920, -200).
    fake.set_screen(coordinate_pattern(3840, 1280));
    struct Case {
        Region region;
        int image_x;  // expected image column of the crop's top-left pixel
        int image_y;
    };
    // The image position is the region's smaller corner minus that origin: (-10, 5) becomes (-10 +
    // 1920, 5 + 200) = (1910, 205). Swapped corners are ordered per axis, so (100, 40, 60, 70)
    // starts at x = 60, column 1980.
    const Case cases[] = {
        {{0, 0, 30, 20}, 1920, 200},         // primary origin
        {{-1920, -200, -1900, -190}, 0, 0},  // top-left of the virtual screen
        {{-10, 5, 10, 25}, 1910, 205},       // straddling two monitors
        {{30, 20, 0, 0}, 1920, 200},         // corners swapped
        {{100, 40, 60, 70}, 1980, 240},      // only x swapped
    };
    for (const auto& c : cases) {
        auto img = manager.get_region_screenshot(c.region);
        ASSERT_TRUE(img.has_value());
        // The absolute value is needed for the swapped cases, where x2 - x1 is negative.
        const int w = std::abs(c.region.x2 - c.region.x1);
        const int h = std::abs(c.region.y2 - c.region.y1);
        ASSERT_EQ(img->size(), cv::Size(w, h));
        ASSERT_EQ(img->type(), CV_8UC3);
        // Checking the first and the last pixel fixes both ends of the crop, so a wrong offset or
        // a crop stretched to the right size would not pass.
        EXPECT_EQ(img->at<cv::Vec3b>(0, 0), pattern_at(c.image_x, c.image_y));
        EXPECT_EQ(img->at<cv::Vec3b>(h - 1, w - 1),
                  pattern_at(c.image_x + w - 1, c.image_y + h - 1));
    }
}

TEST_F(ScreenshotManagerTest, CachedCaptureIsCroppedAtItsOwnOrigin) {
    // A monitor left of the primary disappears while a capture is cached: crops keep coming
    // from the cached image at the origin it was taken with.
    fake.set_monitors({{0, 0, 1920, 1080, true}, {-1920, 0, 1920, 1080, false}});
    fake.set_screen(coordinate_pattern(3840, 1080));
    // This request takes the capture and, with it, the origin -1920 that the later crop depends
    // on.
    ASSERT_TRUE(manager.get_region_screenshot(0, 0, 4, 4));
    fake.set_monitors({{0, 0, 1920, 1080, true}});
    clock.advance(50ms);
    auto cached = manager.get_region_screenshot(0, 0, 4, 4);
    ASSERT_TRUE(cached);
    EXPECT_EQ(fake.capture_count(), 1);
    // Screen x = 0 is column 0 - (-1920) = 1920 of the cached image. Using the new monitor list
    // instead would give origin 0 and return column 0, which shows the vanished monitor.
    EXPECT_EQ(cached->at<cv::Vec3b>(0, 0), pattern_at(1920, 0));
}

TEST_F(ScreenshotManagerTest, NativeBgrxCaptureGivesTheSameRgbAsPackedRgb) {
    // One manager sees the screen as packed RGB, the other in X11's padded BGRX layout.
    const std::vector<Monitor> monitors{{0, 0, 1920, 1080, true}, {-1920, 0, 1920, 1080, false}};
    const RgbImage pattern = coordinate_pattern(3840, 1080);
    fake.set_monitors(monitors);
    fake.set_screen(pattern);
    platform::FakePlatform native;
    native.set_monitors(monitors);
    // The 12 padding bytes make the stride differ from width * 4, so a conversion that ignored the
    // stride would slant the picture.
    native.set_screen(as_bgrx(pattern, 12));
    VirtualClock native_clock;
    ScreenshotManager native_manager(native.screen(), native_clock);

    // The off-screen regions matter as much as the inner ones: both layouts must give the same
    // black fill, crop size and empty result, not just the same colours.
    const Region regions[] = {
        {400, 300, 700, 340},      // wholly inside
        {-10, 5, 10, 25},          // straddling two monitors
        {1900, 1070, 1940, 1100},  // beyond the bottom-right corner: black outside
        {-1930, -5, -1910, 10},    // beyond the top-left corner
        {-3000, -50, -2990, -40},  // wholly off screen
        {30, 20, 0, 0},            // corners swapped
        {5, 5, 5, 20},             // zero width
    };
    for (const auto& r : regions) {
        auto want = manager.get_region_screenshot(r);
        auto got = native_manager.get_region_screenshot(r);
        ASSERT_TRUE(want && got);
        EXPECT_TRUE(same_image(*want, *got)) << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2;
    }
    auto want = manager.get_full_screenshot();
    auto got = native_manager.get_full_screenshot();
    ASSERT_TRUE(want && got);
    EXPECT_EQ(got->type(), CV_8UC3);
    // The full image must have its rows back to back, so the padding of the native layout may not
    // leak into what callers receive.
    EXPECT_TRUE(got->isContinuous());
    EXPECT_TRUE(same_image(*want, *got));
    // The native clock is never advanced, so the region requests and the full screenshot are all
    // served from one capture.
    EXPECT_EQ(native.capture_count(), 1);
}

TEST_F(ScreenshotManagerTest, CaptureThatDoesNotHoldItsImageIsAbsent) {
    struct Case {
        const char* name;
        platform::PixelFormat format;
        int stride;
        std::size_t bytes;
    };
    // 4 x 3 screen.
    const Case cases[] = {
        {"packed rgb one byte short", platform::PixelFormat::RGB24, 0, 35},
        {"bgrx with rgb-sized pixels", platform::PixelFormat::BGRX32, 0, 36},
        {"stride narrower than a row", platform::PixelFormat::BGRX32, 8, 48},
    };
    fake.set_monitors({{0, 0, 4, 3, true}});
    for (const auto& c : cases) {
        RgbImage bad;
        bad.width = 4;
        bad.height = 3;
        bad.format = c.format;
        bad.stride = c.stride;
        bad.pixels.assign(c.bytes, 1);
        fake.set_screen(bad);
        // Moves past the cache period, so the answer for this case cannot come from an earlier
        // capture.
        clock.advance(1s);
        EXPECT_FALSE(manager.get_full_screenshot().has_value()) << c.name;
        EXPECT_FALSE(manager.get_region_screenshot(0, 0, 2, 2).has_value()) << c.name;
    }
}

TEST_F(ScreenshotManagerTest, RegionBeyondTheScreenIsFilledBlack) {
    fake.set_monitors({{0, 0, 100, 80, true}});
    fake.fill_screen(255, 255, 255);
    // 20 x 20 asked at the bottom-right corner: only the top-left 10 x 10 lies on screen.
    auto img = manager.get_region_screenshot(90, 70, 110, 90);
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->size(), cv::Size(20, 20));
    // cv::countNonZero takes one channel only, so reshape(1) spreads the three channels out; 100
    // white pixels then count as 300.
    EXPECT_EQ(cv::countNonZero(img->reshape(1)), 10 * 10 * 3);
    EXPECT_EQ(img->at<cv::Vec3b>(9, 9), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(img->at<cv::Vec3b>(10, 10), cv::Vec3b(0, 0, 0));

    // Wholly off screen, above and left.
    auto off = manager.get_region_screenshot(-50, -50, -40, -45);
    // A region that misses the screen is still a valid request: it gives a black image of the size
    // asked for, not an absent one.
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(off->size(), cv::Size(10, 5));
    EXPECT_EQ(cv::countNonZero(off->reshape(1)), 0);
}

TEST_F(ScreenshotManagerTest, EmptyAndZeroSizedRegions) {
    EXPECT_FALSE(manager.get_region_screenshot(std::nullopt).has_value());
    EXPECT_EQ(fake.capture_count(), 0);  // no capture for a missing region

    auto flat = manager.get_region_screenshot(5, 5, 5, 20);
    // Zero width gives a present but empty image, which callers must tell apart from the absent
    // result of a missing region or a failed capture.
    ASSERT_TRUE(flat.has_value());
    EXPECT_TRUE(flat->empty());
    EXPECT_EQ(flat->cols, 0);

    // Coordinates at the ends of the int range (a damaged setting): absent, no overflow.
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    // The width kMax - kMin does not fit in an int. The second region is only 5 x 5, so it is
    // refused for where it lies and not for its size.
    EXPECT_FALSE(manager.get_region_screenshot(kMin, 0, kMax, 10).has_value());
    EXPECT_FALSE(manager.get_region_screenshot(kMax - 5, kMax - 5, kMax, kMax).has_value());
}

TEST_F(ScreenshotManagerTest, OneCaptureIsSharedForTheCachePeriod) {
    fake.fill_screen(10, 10, 10);
    ASSERT_TRUE(manager.get_region_screenshot(0, 0, 10, 10));
    EXPECT_EQ(fake.capture_count(), 1);

    fake.fill_screen(200, 200, 200);  // not seen while the capture is fresh
    clock.advance(50ms);
    auto cached = manager.get_region_screenshot(20, 20, 40, 40);
    EXPECT_EQ(fake.capture_count(), 1);
    EXPECT_EQ(cached->at<cv::Vec3b>(0, 0), cv::Vec3b(10, 10, 10));
    // 50 + 49 = 99 ms: one millisecond before the end of the period the old capture still counts
    // as fresh.
    clock.advance(49ms);
    ASSERT_TRUE(manager.get_full_screenshot());
    EXPECT_EQ(fake.capture_count(), 1);

    // At an age equal to the period the capture has expired, so the freshness test is strictly
    // "younger than".
    clock.advance(1ms);  // exactly 0.1 s after the capture began
    auto fresh = manager.get_region_screenshot(20, 20, 40, 40);
    EXPECT_EQ(fake.capture_count(), 2);
    EXPECT_EQ(fresh->at<cv::Vec3b>(0, 0), cv::Vec3b(200, 200, 200));
}

TEST_F(ScreenshotManagerTest, CacheDurationAndClearCache) {
    // The duration is in seconds. At 1500 ms the default period of 0.1 s would have run out, so
    // the single capture below shows the new value in use.
    manager.set_cache_duration(2.0);
    EXPECT_DOUBLE_EQ(manager.cache_duration(), 2.0);
    ASSERT_TRUE(manager.get_full_screenshot());
    clock.advance(1500ms);
    ASSERT_TRUE(manager.get_full_screenshot());
    EXPECT_EQ(fake.capture_count(), 1);
    // The capture is 1.5 s old and would be fresh until 2 s; without this call the next request
    // would not capture again.
    manager.clear_cache();
    ASSERT_TRUE(manager.get_full_screenshot());
    EXPECT_EQ(fake.capture_count(), 2);
}

TEST_F(ScreenshotManagerTest, FailedCaptureIsAbsentAndStaleCaptureIsNotServed) {
    fake.fill_screen(10, 10, 10);
    ASSERT_TRUE(manager.get_full_screenshot());
    // The capture is now older than 0.1 s. While capturing fails, callers get nothing rather than
    // this outdated picture.
    clock.advance(200ms);
    fake.set_capture_fails(true);
    EXPECT_FALSE(manager.get_full_screenshot().has_value());
    EXPECT_FALSE(manager.get_region_screenshot(0, 0, 5, 5).has_value());

    // The clock does not move here, so a failure is not remembered: the very next request tries
    // the screen again.
    fake.set_capture_fails(false);
    fake.fill_screen(90, 90, 90);
    auto img = manager.get_region_screenshot(0, 0, 5, 5);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->at<cv::Vec3b>(0, 0), cv::Vec3b(90, 90, 90));
}

TEST_F(ScreenshotManagerTest, CallersGetPrivateCopies) {
    fake.fill_screen(10, 10, 10);
    auto first = manager.get_full_screenshot();
    ASSERT_TRUE(first.has_value());
    // Overwrites the caller's image. If it shared pixels with the cache, the second screenshot
    // would come back as (255, 0, 0).
    first->setTo(cv::Scalar(255, 0, 0));
    auto second = manager.get_full_screenshot();  // same cached capture
    EXPECT_EQ(fake.capture_count(), 1);
    EXPECT_EQ(second->at<cv::Vec3b>(0, 0), cv::Vec3b(10, 10, 10));
}

TEST_F(ScreenshotManagerTest, CropsHeldByCallersSurviveLaterCaptures) {
    // The capture buffer is reused between captures; a crop already handed out must not
    // change when the next capture lands.
    fake.fill_screen(10, 10, 10);
    auto before = manager.get_region_screenshot(0, 0, 8, 8);
    clock.advance(1s);
    fake.fill_screen(77, 77, 77);
    auto after = manager.get_region_screenshot(0, 0, 8, 8);
    clock.advance(1s);
    fake.fill_screen(5, 6, 7);
    auto third = manager.get_full_screenshot();
    EXPECT_EQ(fake.capture_count(), 3);
    // The earlier images are read only after the third capture, when a crop that was a view into
    // the reused buffer would already show newer pixels.
    EXPECT_EQ(before->at<cv::Vec3b>(3, 3), cv::Vec3b(10, 10, 10));
    EXPECT_EQ(after->at<cv::Vec3b>(3, 3), cv::Vec3b(77, 77, 77));
    EXPECT_EQ(third->at<cv::Vec3b>(3, 3), cv::Vec3b(5, 6, 7));
}

// Blocks the first capture until released and records, per capture, the caller's tag.
class GatedScreen final : public platform::Screen {
public:
    explicit GatedScreen(platform::Screen& inner) : inner_(inner) {}
    // Set by a thread just before it calls the manager. It identifies the requester because the
    // manager runs capture() on the thread that asked.
    static thread_local int tag;

    std::vector<platform::Monitor> monitors() override { return inner_.monitors(); }
    platform::Status capture(RgbImage& out, int& ox, int& oy) override {
        {
            std::unique_lock lock(mutex_);
            order_.push_back(tag);
            // Only the first capture stops here, since the tag was pushed just before. The wait
            // gives up the mutex while blocked, so release() can get in.
            if (order_.size() == 1) {
                entered_ = true;
                cv_.notify_all();
                cv_.wait(lock, [&] { return released_; });
            }
        }
        // Called after the mutex is dropped, so the inner capture does not hold up order() or
        // release().
        return inner_.capture(out, ox, oy);
    }
    void wait_entered() {
        std::unique_lock lock(mutex_);
        // The flag makes this work in either order: if the capture was entered before this call,
        // the wait returns at once.
        cv_.wait(lock, [&] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    std::vector<int> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    platform::Screen& inner_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool released_ = false;
    std::vector<int> order_;
};
thread_local int GatedScreen::tag = 0;

TEST(ScreenshotManagerPriority, WaitingCapturesAreServedByPriorityThenArrival) {
    platform::FakePlatform fake;
    GatedScreen gated(fake.screen());
    VirtualClock clock;
    ScreenshotManager manager(gated, clock, 0.0);  // every request captures

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        GatedScreen::tag = 100;
        (void)manager.get_full_screenshot(0);
    });
    // The first request must be inside capture() before the others start, or one of them could be
    // first and be held at the gate in its place.
    gated.wait_entered();
    // Queue behind the held lock: {tag, priority}; tags 51 and 52 share priority 5.
    const std::pair<int, int> waiters[] = {{1, 1}, {51, 5}, {3, 3}, {52, 5}, {6, 6}};
    // Threads start one by one, so they arrive in listing order; the tie between tags 51 and 52
    // depends on that.
    for (const auto& [tag, priority] : waiters) {
        std::atomic<bool> started{false};
        // The flag is captured by reference and lives for one loop pass; waiting for it below
        // keeps it alive until the thread has set it. Tag and priority are copied into the thread.
        threads.emplace_back([&, tag = tag, priority = priority] {
            GatedScreen::tag = tag;
            started = true;
            (void)manager.get_region_screenshot(0, 0, 4, 4, priority);
        });
        while (!started) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(30ms);  // let it reach the lock's queue
    }
    gated.release();
    for (auto& t : threads) {
        t.join();
    }
    // Tag 100 was already capturing, so its priority of 0 does not matter. The rest go from high
    // to low priority, with 51 before 52 by arrival; tag 1 queued first and is served last.
    EXPECT_EQ(gated.order(), (std::vector<int>{100, 6, 51, 52, 3, 1}));
}

TEST(ScreenshotManagerPrepare, ForwardsToImagePreparation) {
    // Grey 128 lies exactly at the threshold and turns black; grey 200 below turns all 4 * 4 = 16
    // pixels white.
    auto black = ScreenshotManager::_preprocess_image(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(128)));
    ASSERT_TRUE(black.has_value());
    EXPECT_EQ(cv::countNonZero(*black), 0);
    auto white =
        ScreenshotManager::_preprocess_image(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(200)), 3);
    ASSERT_TRUE(white.has_value());
    EXPECT_EQ(cv::countNonZero(*white), 16);
    // An empty input gives an absent result here, where preprocess_image() itself returns an empty
    // image.
    EXPECT_FALSE(ScreenshotManager::_preprocess_image(cv::Mat()).has_value());
}

}  // namespace
}  // namespace zerivo
