#include "vision/screenshot_manager.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "vision/image_prep.h"

namespace zerivo {

// One capture. The pixels stay in the platform buffer; `image` only wraps them. A frame is
// never written after it is published, so readers may crop it outside the lock.
struct ScreenshotManager::Frame {
    platform::RgbImage buffer;
    cv::Mat image;
};

std::pair<int, int> get_virtual_screen_offset(platform::Screen& screen) {
    try {
        const auto monitors = screen.monitors();
        if (monitors.empty()) {
            return {0, 0};
        }
        int x = monitors.front().x;
        int y = monitors.front().y;
        for (const auto& m : monitors) {
            x = std::min(x, m.x);
            y = std::min(y, m.y);
        }
        return {x, y};
    } catch (...) {
        return {0, 0};
    }
}

ScreenshotManager& ScreenshotManager::shared(platform::Screen& screen, Clock& clock,
                                             double cache_duration) {
    static std::mutex creation;
    static std::atomic<ScreenshotManager*> instance{nullptr};
    if (auto* existing = instance.load(std::memory_order_acquire)) {
        return *existing;
    }
    std::lock_guard guard(creation);
    if (auto* existing = instance.load(std::memory_order_relaxed)) {
        return *existing;
    }
    // Lives until the process ends: detached workers may still capture during shutdown.
    auto* created = new ScreenshotManager(screen, clock, cache_duration);
    instance.store(created, std::memory_order_release);
    return *created;
}

ScreenshotManager::ScreenshotManager(platform::Screen& screen, Clock& clock, double cache_duration)
    : screen_(screen), clock_(clock), cache_duration_(cache_duration) {}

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
    // Capture into a spare buffer so a failure leaves the cached frame as it was, and reuse
    // that buffer's allocation unless a reader still holds it.
    if (!spare_ || spare_.use_count() > 1) {
        spare_ = std::make_shared<Frame>();
    }
    spare_->image.release();  // its pixels may move during the capture
    int origin_x = 0;
    int origin_y = 0;
    try {
        const auto status = screen_.capture(spare_->buffer, origin_x, origin_y);
        const auto& b = spare_->buffer;
        if (!status || b.empty() ||
            b.pixels.size() < static_cast<std::size_t>(b.width) * b.height * 3) {
            return nullptr;
        }
        spare_->image = cv::Mat(b.height, b.width, CV_8UC3, spare_->buffer.pixels.data());
    } catch (...) {
        return nullptr;
    }
    std::swap(spare_, last_full_screenshot_);
    last_time_ = now;
    return last_full_screenshot_;
}

std::optional<cv::Mat> ScreenshotManager::get_full_screenshot(int priority) {
    try {
        auto f = frame(priority);
        if (!f) {
            return std::nullopt;
        }
        return f->image.clone();
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<cv::Mat> ScreenshotManager::get_region_screenshot(int x1, int y1, int x2, int y2,
                                                                int priority) {
    return get_region_screenshot(ScreenBox{x1, y1, x2, y2}, priority);
}

std::optional<cv::Mat> ScreenshotManager::get_region_screenshot(
    const std::optional<ScreenBox>& region, int priority) {
    if (!region) {
        return std::nullopt;
    }
    try {
        // The frame is immutable, so cropping runs outside the lock and copies only the region.
        auto f = frame(priority);
        if (!f) {
            return std::nullopt;
        }
        const auto [ox, oy] = get_virtual_screen_offset(screen_);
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

        cv::Mat out = cv::Mat::zeros(bottom - top, right - left, CV_8UC3);
        const cv::Rect wanted(left, top, right - left, bottom - top);
        const cv::Rect inside = wanted & cv::Rect(0, 0, f->image.cols, f->image.rows);
        if (inside.area() > 0) {
            f->image(inside).copyTo(out(inside - wanted.tl()));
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
