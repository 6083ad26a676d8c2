#include "vision/average_hash.h"

#include <bit>
#include <opencv2/imgproc.hpp>

namespace zerivo {
namespace {

cv::Mat grey_of(const cv::Mat& image) {
    cv::Mat grey;
    switch (image.type()) {
        case CV_8UC3:
            cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
            break;
        case CV_8UC4:
            cv::cvtColor(image, grey, cv::COLOR_RGBA2GRAY);
            break;
        case CV_8UC1:
            grey = image;
            break;
        default:
            break;
    }
    return grey;
}

}  // namespace

std::optional<std::uint64_t> average_hash(const cv::Mat& image) {
    try {
        if (image.empty()) {
            return std::nullopt;
        }
        const cv::Mat grey = grey_of(image);
        if (grey.empty()) {
            return std::nullopt;
        }
        cv::Mat small;
        cv::resize(grey, small, cv::Size(8, 8), 0, 0, cv::INTER_AREA);
        const double mean = cv::mean(small)[0];
        std::uint64_t hash = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                hash <<= 1;
                if (small.at<std::uint8_t>(y, x) > mean) {
                    hash |= 1;
                }
            }
        }
        return hash;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::uint64_t> frame_hash(const cv::Mat& image) {
    try {
        if (image.empty()) {
            return std::nullopt;
        }
        cv::Mat reduced;
        cv::resize(image, reduced, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
        return average_hash(reduced);
    } catch (...) {
        return std::nullopt;
    }
}

int hash_distance(std::uint64_t a, std::uint64_t b) {
    return std::popcount(a ^ b);
}

bool same_frame(const std::optional<std::uint64_t>& a, const std::optional<std::uint64_t>& b) {
    return a && b && *a == *b;
}

}  // namespace zerivo
