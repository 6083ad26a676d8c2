#include "vision/image_prep.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <utility>

namespace zerivo {
namespace {

cv::Mat uniform_rgb(int r, int g, int b, int w = 8, int h = 6) {
    return cv::Mat(h, w, CV_8UC3, cv::Scalar(r, g, b));
}

bool all_equal(const cv::Mat& m, int value) {
    return cv::countNonZero(m != value) == 0;
}

TEST(PreprocessImage, UniformColoursUseRgbLumaAndThreshold) {
    struct Case {
        int r, g, b;
        int expected;
    };
    const Case cases[] = {
        {128, 128, 128, 0},    // exactly at the threshold stays black
        {129, 129, 129, 255},  // just above
        {200, 200, 200, 255}, {0, 0, 0, 0},
        {0, 100, 255, 0},    // luma 88 as RGB (it would be 135 if read as BGR)
        {255, 100, 0, 255},  // luma 135 as RGB (88 if read as BGR)
    };
    for (const auto& c : cases) {
        const cv::Mat out = preprocess_image(uniform_rgb(c.r, c.g, c.b));
        ASSERT_EQ(out.type(), CV_8UC1);
        ASSERT_EQ(out.size(), cv::Size(8, 6));
        EXPECT_TRUE(all_equal(out, c.expected)) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(PreprocessImage, ContrastIsRaisedAboutTheMean) {
    // One row: every pixel is a border pixel, so only contrast and threshold act.
    // Mean 118: 110 -> 106 (black), 126 -> 130 (white; without the contrast step it is black).
    cv::Mat row(1, 2, CV_8UC3);
    row.at<cv::Vec3b>(0, 0) = {110, 110, 110};
    row.at<cv::Vec3b>(0, 1) = {126, 126, 126};
    const cv::Mat out = preprocess_image(row);
    ASSERT_EQ(out.size(), cv::Size(2, 1));
    EXPECT_EQ(out.at<std::uint8_t>(0, 0), 0);
    EXPECT_EQ(out.at<std::uint8_t>(0, 1), 255);
}

TEST(PreprocessImage, SharpensInteriorAndKeepsBorder) {
    // Ring of 120 around a centre of 124: mean 120, contrast lifts the centre to 126 (still
    // black on its own); the sharpen makes it 132 -> white. Border pixels are not filtered.
    cv::Mat img(3, 3, CV_8UC3, cv::Scalar(120, 120, 120));
    img.at<cv::Vec3b>(1, 1) = {124, 124, 124};
    const cv::Mat out = preprocess_image(img);
    ASSERT_EQ(out.size(), cv::Size(3, 3));
    EXPECT_EQ(out.at<std::uint8_t>(1, 1), 255);
    EXPECT_EQ(cv::countNonZero(out), 1);
}

TEST(PreprocessImage, DarkTextOnLightBackgroundGivesOnlyBlackAndWhite) {
    cv::Mat img = uniform_rgb(230, 230, 230, 40, 20);
    img(cv::Rect(10, 5, 20, 10)).setTo(cv::Scalar(20, 20, 20));
    const cv::Mat out = preprocess_image(img);
    ASSERT_EQ(out.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero((out != 0) & (out != 255)), 0);
    EXPECT_EQ(out.at<std::uint8_t>(10, 20), 0);
    EXPECT_EQ(out.at<std::uint8_t>(2, 2), 255);
}

TEST(PreprocessImage, EmptyOrUnsupportedInputGivesEmpty) {
    EXPECT_TRUE(preprocess_image(cv::Mat()).empty());
    EXPECT_TRUE(preprocess_image(cv::Mat(4, 4, CV_32FC3, cv::Scalar(1, 1, 1))).empty());
}

// Small ink is enlarged towards the height the engine reads best, never by more than the cap,
// and tall ink not at all.
TEST(ReadingScale, FollowsTheInkHeight) {
    const std::pair<int, int> cases[] = {
        {0, 1}, {1, MAX_READ_SCALE}, {12, 3}, {17, 3}, {18, 2}, {35, 2}, {36, 1}, {300, 1},
    };
    for (const auto& [height, scale] : cases) {
        EXPECT_EQ(reading_scale(height), scale) << height;
    }
}

// The scale comes from the height of the marks, not of the region: a region drawn loosely around
// small text is enlarged as much as a tight one, in either polarity; a region without a mark by
// its own height.
TEST(PrepareForReading, TheScaleFollowsTheInkNotTheRegion) {
    struct Case {
        const char* name;
        int mark_height;  // 0: no mark
        bool light_on_dark;
        int scale;
    };
    const Case cases[] = {
        {"small ink in a tall region", 8, false, 3},
        {"small light ink on dark", 8, true, 3},
        {"middling ink", 20, false, 2},
        {"ink as tall as the engine wants", 36, false, 1},
        {"no mark", 0, false, reading_scale(48)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int ground = c.light_on_dark ? 30 : 230;
        cv::Mat img = uniform_rgb(ground, ground, ground, 120, 48);
        if (c.mark_height > 0) {
            img(cv::Rect(20, 5, 60, c.mark_height)).setTo(cv::Scalar::all(255 - ground));
        }
        const PreparedImage p = prepare_for_reading(img);
        EXPECT_EQ(p.scale, c.scale);
        EXPECT_EQ(p.image.size(), cv::Size(120 * c.scale, 48 * c.scale));
    }
}

TEST(PrepareForReading, EnlargesThenPreparesAndMapsPointsBack) {
    // A dark block at columns 10..29, rows 4..9 of a 40 x 16 capture.
    cv::Mat img = uniform_rgb(230, 230, 230, 40, 16);
    img(cv::Rect(10, 4, 20, 6)).setTo(cv::Scalar(20, 20, 20));
    const PreparedImage p = prepare_for_reading(img);
    ASSERT_EQ(p.scale, reading_scale(6));
    ASSERT_EQ(p.image.type(), CV_8UC1);
    ASSERT_EQ(p.image.size(), cv::Size(40 * p.scale, 16 * p.scale));
    EXPECT_EQ(cv::countNonZero((p.image != 0) & (p.image != 255)), 0);
    // The block's centre in the enlarged image is black and maps back to the capture's.
    const cv::Point centre(20 * p.scale, 7 * p.scale);
    EXPECT_EQ(p.image.at<std::uint8_t>(centre), 0);
    EXPECT_EQ(p.to_capture(centre), cv::Point(20, 7));
    EXPECT_EQ(p.to_capture({20 * p.scale + p.scale - 1, 7 * p.scale + p.scale - 1}),
              cv::Point(20, 7));

    // A forced factor of 1 is the fixed preparation at the capture's size.
    const PreparedImage same = prepare_for_reading(img, 1);
    EXPECT_EQ(same.scale, 1);
    EXPECT_EQ(cv::countNonZero(same.image != preprocess_image(img)), 0);

    EXPECT_TRUE(prepare_for_reading(cv::Mat()).image.empty());
    EXPECT_TRUE(prepare_for_reading(cv::Mat(4, 4, CV_32FC3, cv::Scalar(1, 1, 1))).image.empty());
}

// The cut to the ink: the background is the border's majority value, the box holds every mark
// with the margin, padded with the background where the image has less, and maps back through
// the cut's corner and the scale; the cut is black marks on white.
TEST(CropToInk, KeepsTheMarksWithAMarginOfBackground) {
    struct Case {
        const char* name;
        int background;
        cv::Rect marks;
        cv::Rect box;  // in the uncut image
    };
    const int m = 3;
    const Case cases[] = {
        {"dark marks on white", 255, {10, 4, 5, 2}, {7, 1, 11, 8}},
        {"light marks on black", 0, {10, 4, 5, 2}, {7, 1, 11, 8}},
        {"marks on the edge", 255, {0, 0, 2, 12}, {-3, -3, 8, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedImage p{cv::Mat(12, 30, CV_8UC1, cv::Scalar(c.background))};
        p.image(c.marks).setTo(255 - c.background);
        p.scale = 2;
        const PreparedImage cut = crop_to_ink(p, m);
        EXPECT_FALSE(cut.blank);
        EXPECT_EQ(cut.offset, c.box.tl());
        ASSERT_EQ(cut.image.size(), c.box.size());
        // Black marks on white, whichever way round the capture had them.
        EXPECT_EQ(cv::countNonZero(cut.image != 255), c.marks.area());
        const cv::Point mark_in_cut = c.marks.tl() - c.box.tl();
        EXPECT_EQ(cut.image.at<std::uint8_t>(mark_in_cut), 0);
        // Back through the cut and the scale (rounded down, also left of the image's edge).
        EXPECT_EQ(cut.to_capture(mark_in_cut), cv::Point(c.marks.x / 2, c.marks.y / 2));
        EXPECT_EQ(cut.to_capture({0, 0}),
                  cv::Point(c.box.x < 0 ? -2 : c.box.x / 2, c.box.y < 0 ? -2 : c.box.y / 2));
    }

    const PreparedImage blank = crop_to_ink(PreparedImage{cv::Mat(12, 30, CV_8UC1, cv::Scalar(0))});
    EXPECT_TRUE(blank.blank);
    EXPECT_EQ(blank.image.size(), cv::Size(30, 12));
    EXPECT_TRUE(crop_to_ink(PreparedImage{}).image.empty());
}

}  // namespace
}  // namespace zerivo
