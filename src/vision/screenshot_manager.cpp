#include "vision/screenshot_manager.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "vision/image_prep.h"

namespace zerivo {

// One capture. The pixels stay in the platform buffer in the backend's layout; `image` only
// wraps them, and only the part a caller asks for is converted to RGB. A frame is never
// written after it is published, so readers may crop it outside the lock.
struct ScreenshotManager::Frame {
    platform::RgbImage buffer;
    cv::Mat image;
    // Virtual-screen position of the image's pixel (0, 0), as the capture reported it.
    int origin_x = 0;
    int origin_y = 0;
};

// A frame goes back here when its last holder drops it; the mutex orders the holder's last
// read before the next capture's writes into the same buffer.
struct ScreenshotManager::FramePool {
    static constexpr std::size_t kKeep = 2;
    std::mutex mutex;
    std::vector<std::unique_ptr<Frame>> free;

    std::unique_ptr<Frame> take() {
        std::lock_guard guard(mutex);
        if (free.empty()) {
            return std::make_unique<Frame>();
        }
        auto f = std::move(free.back());
        free.pop_back();
        return f;
    }
    void give_back(std::unique_ptr<Frame> f) {
        f->image.release();     // its pixels may move during the next capture
        f->buffer.drop_lent();  // a pooled frame does not keep the backend's segment from reuse
        std::lock_guard guard(mutex);
        if (free.size() < kKeep) {
            free.push_back(std::move(f));
        }
    }
};

cv::Mat wrap_capture(const platform::RgbImage& buffer) {
    if (!buffer.consistent()) {
        return {};
    }
    const int type = buffer.format == platform::PixelFormat::BGRX32 ? CV_8UC4 : CV_8UC3;
    // Read-only use: every caller converts or copies out of it.
    return cv::Mat(buffer.height, buffer.width, type, const_cast<std::uint8_t*>(buffer.data()),
                   buffer.row_bytes());
}

void capture_to_rgb(const cv::Mat& native, cv::Mat& rgb) {
    if (native.type() == CV_8UC4) {
        cv::cvtColor(native, rgb, cv::COLOR_BGRA2RGB);
    } else {
        native.copyTo(rgb);
    }
}

std::pair<int, int> get_virtual_screen_offset(platform::Screen& screen) {
    try {
        const platform::Rect box = platform::bounding_box(screen.monitors());
        return {box.x, box.y};
    } catch (...) {
        return {0, 0};
    }
}

ScreenshotManager::ScreenshotManager(platform::Screen& screen, Clock& clock, double cache_duration)
    : screen_(screen),
      clock_(clock),
      cache_duration_(cache_duration),
      pool_(std::make_shared<FramePool>()) {}

void ScreenshotManager::set_cache_duration(double seconds) {
    cache_duration_.store(seconds);
}

double ScreenshotManager::cache_duration() const {
    return cache_duration_.load();
}

std::shared_ptr<const ScreenshotManager::Frame> ScreenshotManager::frame(int priority) {
    auto scope = screenshot_lock_.acquire(priority);
    const auto now = clock_.now();
    if (last_full_screenshot_ && last_time_ &&
        Clock::to_seconds(now - *last_time_) < cache_duration_.load()) {
        return last_full_screenshot_;
    }
    // A stale frame nobody else holds can never be served again: hand its buffer back first,
    // so the capture lands in the memory the last one used, still warm in the processor's cache
    // (alternating two screen-sized buffers costs about a third more per capture). A frame some
    // caller is still cropping stays, and the capture goes to a buffer of its own.
    if (last_full_screenshot_ && last_full_screenshot_.use_count() == 1) {
        last_full_screenshot_.reset();
    }
    auto spare = pool_->take();
    try {
        const auto status = screen_.capture(spare->buffer, spare->origin_x, spare->origin_y);
        // Wrap the platform's pixels; no copy or conversion of the screen here.
        spare->image = status ? wrap_capture(spare->buffer) : cv::Mat();
        if (spare->image.empty()) {
            pool_->give_back(std::move(spare));
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
    last_full_screenshot_ = std::shared_ptr<Frame>(
        spare.release(), [pool = pool_](Frame* f) { pool->give_back(std::unique_ptr<Frame>(f)); });
    last_time_ = now;
    return last_full_screenshot_;
}

std::optional<cv::Mat> ScreenshotManager::get_full_screenshot(int priority) {
    try {
        auto f = frame(priority);
        if (!f) {
            return std::nullopt;
        }
        cv::Mat rgb;
        capture_to_rgb(f->image, rgb);
        return rgb;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<cv::Mat> ScreenshotManager::get_region_screenshot(int x1, int y1, int x2, int y2,
                                                                int priority) {
    return get_region_screenshot(Region{x1, y1, x2, y2}, priority);
}

std::optional<cv::Mat> ScreenshotManager::get_region_screenshot(
    const std::optional<Region>& region, int priority) {
    if (!region) {
        return std::nullopt;
    }
    try {
        // The frame is immutable, so cropping runs outside the lock and copies only the region.
        auto f = frame(priority);
        if (!f) {
            return std::nullopt;
        }
        // The origin of this very image: no second query of the monitors per request, and a
        // monitor change after a cached capture cannot shift crops out of that capture.
        const int ox = f->origin_x;
        const int oy = f->origin_y;
        // 64-bit first: coordinates read from a file may be anything an int holds.
        const long long l = std::min(region->x1, region->x2) - static_cast<long long>(ox);
        const long long t = std::min(region->y1, region->y2) - static_cast<long long>(oy);
        const long long r = std::max(region->x1, region->x2) - static_cast<long long>(ox);
        const long long b = std::max(region->y1, region->y2) - static_cast<long long>(oy);
        constexpr long long kLimit = std::numeric_limits<int>::max() / 4;
        if (std::max({std::llabs(l), std::llabs(t), r - l, b - t, std::llabs(r), std::llabs(b)}) >
            kLimit) {
            return std::nullopt;
        }
        const int left = static_cast<int>(l);
        const int top = static_cast<int>(t);
        const int right = static_cast<int>(r);
        const int bottom = static_cast<int>(b);

        // Constructed directly: cv::Mat::zeros goes through a lazily built global that is not
        // safe to initialise from several threads at once.
        cv::Mat out(bottom - top, right - left, CV_8UC3, cv::Scalar::all(0));
        const cv::Rect wanted(left, top, right - left, bottom - top);
        const cv::Rect inside = wanted & cv::Rect(0, 0, f->image.cols, f->image.rows);
        if (inside.area() > 0) {
            // Only the region is converted; the rest of the screen stays as captured.
            cv::Mat target = out(inside - wanted.tl());
            capture_to_rgb(f->image(inside), target);
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

void ScreenshotManager::clear_cache() {
    auto scope = screenshot_lock_.acquire(kClearCachePriority);
    last_full_screenshot_.reset();
    last_time_.reset();
}

std::optional<cv::Mat> ScreenshotManager::_preprocess_image(const cv::Mat& image,
                                                            std::optional<int> /*group_index*/) {
    cv::Mat prepared = preprocess_image(image);
    if (prepared.empty()) {
        return std::nullopt;
    }
    return prepared;
}

}  // namespace zerivo
