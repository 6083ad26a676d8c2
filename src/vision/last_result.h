#pragma once
// The result of the last recognition of a region, kept with an exact copy of the pixels it was
// computed from. Recognition is a pure function of its input, so a frame that is byte for byte
// the one last recognised gets the remembered result instead of a second read. Only the read
// is saved: everything the caller does with the result runs as before.

#include <cstring>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <utility>

namespace zerivo {

// Whether two images hold the same pixels: same size, same type, same bytes.
inline bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) {
        return false;
    }
    const std::size_t row_bytes = static_cast<std::size_t>(a.cols) * a.elemSize();
    for (int y = 0; y < a.rows; ++y) {
        if (std::memcmp(a.ptr(y), b.ptr(y), row_bytes) != 0) {
            return false;
        }
    }
    return true;
}

// `Result` carries whatever else the read depended on (language, keywords, template), so that
// callers can tell a result computed for other settings apart. Thread-safe.
template <class Result>
class LastResult {
public:
    // The result remembered for exactly these pixels, or absent.
    std::optional<Result> find(const cv::Mat& frame) const {
        std::lock_guard lock(mutex_);
        if (!result_ || frame.empty() || !same_pixels(frame, frame_)) {
            return std::nullopt;
        }
        return result_;
    }

    // Remembers the result of reading `frame`, replacing the one before.
    void store(const cv::Mat& frame, Result result) {
        std::lock_guard lock(mutex_);
        frame.copyTo(frame_);
        result_ = std::move(result);
    }

    void clear() {
        std::lock_guard lock(mutex_);
        frame_.release();
        result_.reset();
    }

private:
    mutable std::mutex mutex_;
    cv::Mat frame_;
    std::optional<Result> result_;
};

}  // namespace zerivo
