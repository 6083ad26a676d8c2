#pragma once
// One cached capture of the whole virtual screen, shared by every module that looks at the
// screen. Captures are serialised by a priority lock so the most urgent module goes first.

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include <opencv2/core.hpp>

#include "core/clock.h"
#include "core/geometry.h"
#include "core/priority_lock.h"
#include "platform/platform.h"

namespace zerivo {


// (smallest x, smallest y) over all monitors: where the captured image's pixel (0, 0) lies in
// virtual-screen coordinates. (0, 0) when the monitor list is empty or cannot be read. Crops
// use the origin the capture itself reported, which is the same point for the same monitors.
std::pair<int, int> get_virtual_screen_offset(platform::Screen& screen);

// A capture buffer seen as an image without copying: CV_8UC3 for RGB24, CV_8UC4 for BGRX32,
// with the buffer's row stride. Empty when the buffer does not hold the image it declares.
// The result borrows the buffer's pixels.
cv::Mat wrap_capture(const platform::RgbImage& buffer);
// (Part of) a wrapped capture into RGB CV_8UC3 `rgb`; an `rgb` of the same size and type (a
// region of a larger image, say) is written in place.
void capture_to_rgb(const cv::Mat& native, cv::Mat& rgb);

class ScreenshotManager {
public:
    static constexpr double kDefaultCacheDuration = 0.1;
    // Priority of clear_cache: above every module priority.
    static constexpr int kClearCachePriority = 10;

    // The application owns the one instance the program uses (modules, overlays and pickers
    // alike); tests and tools make their own.
    ScreenshotManager(platform::Screen& screen, Clock& clock,
                      double cache_duration = kDefaultCacheDuration);
    ScreenshotManager(const ScreenshotManager&) = delete;
    ScreenshotManager& operator=(const ScreenshotManager&) = delete;

    // A private RGB CV_8UC3 copy of the whole virtual screen; absent when the capture fails.
    std::optional<cv::Mat> get_full_screenshot(int priority = 0);

    // The region (corners in any order) cropped from the shared capture; pixels outside the
    // virtual screen are black. The result is (right - left) x (bottom - top) pixels, so a
    // region of zero width or height gives an empty image. Absent without a region or when the
    // capture fails.
    std::optional<cv::Mat> get_region_screenshot(const std::optional<Region>& region,
                                                 int priority = 0);
    std::optional<cv::Mat> get_region_screenshot(int x1, int y1, int x2, int y2, int priority = 0);

    // Drops the cached capture (waits for the lock at priority 10).
    void clear_cache();
    void set_cache_duration(double seconds);
    double cache_duration() const;

    // The preparation for OCR (see image_prep.h); absent on failure. The group index is unused.
    static std::optional<cv::Mat> _preprocess_image(const cv::Mat& image,
                                                    std::optional<int> group_index = {});

private:
    struct Frame;
    struct FramePool;
    // Under the lock: a fresh or cached frame; nullptr when the capture failed.
    std::shared_ptr<const Frame> frame(int priority);

    platform::Screen& screen_;
    Clock& clock_;
    std::atomic<double> cache_duration_;
    PriorityLock screenshot_lock_;
    // Guarded by screenshot_lock_.
    std::shared_ptr<const Frame> last_full_screenshot_;
    std::optional<Clock::TimePoint> last_time_;
    // Capture buffers nobody holds any more, reused to avoid a screen-sized allocation per
    // capture. Shared with the frames' deleters, which may run after the manager is gone.
    std::shared_ptr<FramePool> pool_;
};

}  // namespace zerivo
