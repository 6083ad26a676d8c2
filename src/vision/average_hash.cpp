/*
 * Boils a picture down to 64 bits so that pictures can be compared as plain integers. frame_hash
 * shrinks its input and passes it to average_hash, which greys it and builds the bits. The two
 * comparison functions need only the hashes, and exceptions end as an absent hash.
 */
#include "vision/average_hash.h"

#include "vision/image_prep.h"

#include <bit>
#include <opencv2/imgproc.hpp>

namespace zerivo {

std::optional<std::uint64_t> average_hash(const cv::Mat& image) {
    try {
        if (image.empty()) {
            return std::nullopt;
        }
        const cv::Mat grey = to_grey(image);
        if (grey.empty()) {
            return std::nullopt;
        }
        cv::Mat small;
        cv::resize(grey, small, cv::Size(8, 8), 0, 0, cv::INTER_AREA);
        const double mean = cv::mean(small)[0];
        std::uint64_t hash = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Shifting before setting leaves the first cell at bit 63 after 64 rounds.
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

// Unlike == on the optionals themselves, two absent hashes do not match.
bool same_frame(const std::optional<std::uint64_t>& a, const std::optional<std::uint64_t>& b) {
    return a && b && *a == *b;
}

}  // namespace zerivo
