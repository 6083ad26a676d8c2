#pragma once
// 64-bit average hash (aHash), used to skip recognition of frames that did not change.

#include <cstdint>
#include <optional>

#include <opencv2/core.hpp>

namespace zerivo {

// aHash of an image (RGB CV_8UC3, RGBA CV_8UC4 or grey CV_8UC1): grey, shrink to 8 x 8 by area
// averaging, one bit per cell in row order (first cell = most significant bit), set where the
// cell is brighter than the mean of the 64. Absent for an empty or unsupported image.
std::optional<std::uint64_t> average_hash(const cv::Mat& image);

// The hash a monitoring worker keeps per frame: the image reduced to 64 x 64 first, then
// hashed. Identical captures give identical hashes.
std::optional<std::uint64_t> frame_hash(const cv::Mat& image);

// Number of differing bits (0 = same hash).
int hash_distance(std::uint64_t a, std::uint64_t b);

// Two hashes describe the same frame when they are equal; an absent hash equals nothing.
bool same_frame(const std::optional<std::uint64_t>& a, const std::optional<std::uint64_t>& b);

}  // namespace zerivo
