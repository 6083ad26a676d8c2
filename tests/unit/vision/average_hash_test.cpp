/*
 * Checks the 64-bit image hash against known bit patterns and the comparison of frames built on
 * it. Small synthetic images go through average_hash and frame_hash, whose optional results
 * same_frame compares and hash_distance measures in differing bits. An empty image has no hash,
 * and an absent hash matches nothing.
 */
#include "vision/average_hash.h"

#include <gtest/gtest.h>

namespace zerivo {
namespace {

cv::Mat halves(int w, int h, bool vertical_split) {
    cv::Mat img(h, w, CV_8UC3, cv::Scalar::all(0));
    if (vertical_split) {
        // The width is w - w / 2 so that an odd width is covered to its last column.
        img(cv::Rect(w / 2, 0, w - w / 2, h)).setTo(cv::Scalar::all(255));  // right half white
    } else {
        img(cv::Rect(0, 0, w, h / 2)).setTo(cv::Scalar::all(255));  // top half white
    }
    return img;
}

TEST(AverageHash, BitsFollowRowOrderAgainstTheMean) {
    struct Case {
        const char* name;
        cv::Mat image;
        std::uint64_t expected;
    };
    // The first cell is the highest bit, row by row with eight cells each. A white right half sets
    // the low four bits of every byte, 0x0F, and a white top half sets the upper four bytes. A bit
    // needs a value above the mean, so a uniform image gives 0.
    const Case cases[] = {
        {"right half white", halves(64, 64, true), 0x0F0F0F0F0F0F0F0FULL},
        {"top half white", halves(64, 64, false), 0xFFFFFFFF00000000ULL},
        {"uniform", cv::Mat(64, 64, CV_8UC3, cv::Scalar::all(90)), 0},
        {"grey input", cv::Mat(8, 8, CV_8UC1, cv::Scalar(0)), 0},
        // Not a multiple of 64: the reduction still splits it evenly enough for halves.
        {"odd size right half", halves(300, 40, true), 0x0F0F0F0F0F0F0F0FULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(average_hash(c.image), c.expected) << c.name;
        EXPECT_EQ(frame_hash(c.image), c.expected) << c.name;
    }
}

TEST(AverageHash, IdenticalFramesMatchAndChangedFramesDiffer) {
    cv::Mat frame(40, 300, CV_8UC3, cv::Scalar(230, 230, 230));
    frame(cv::Rect(20, 10, 80, 20)).setTo(cv::Scalar(20, 20, 20));
    const cv::Mat copy = frame.clone();
    cv::Mat changed = frame.clone();
    changed(cv::Rect(180, 10, 80, 20)).setTo(cv::Scalar(20, 20, 20));

    const auto a = frame_hash(frame);
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE(same_frame(a, frame_hash(copy)));
    EXPECT_FALSE(same_frame(a, frame_hash(changed)));
    EXPECT_GT(hash_distance(*a, *frame_hash(changed)), 0);
}

TEST(AverageHash, DistanceAndAbsentHashes) {
    // Each of the eight bytes differs in four bits, 0F against FF or 00, which makes 32.
    EXPECT_EQ(hash_distance(0x0F0F0F0F0F0F0F0FULL, 0xFFFFFFFF00000000ULL), 32);
    EXPECT_EQ(hash_distance(42, 42), 0);
    EXPECT_FALSE(average_hash(cv::Mat()).has_value());
    EXPECT_FALSE(frame_hash(cv::Mat()).has_value());
    // Two absent hashes do not count as the same frame, unlike two hashes of 0.
    EXPECT_FALSE(same_frame(std::nullopt, std::nullopt));
    EXPECT_FALSE(same_frame(std::nullopt, 0ULL));
    EXPECT_TRUE(same_frame(0ULL, 0ULL));
}

}  // namespace
}  // namespace zerivo
