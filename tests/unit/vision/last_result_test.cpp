#include "vision/last_result.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <string>

namespace zerivo {
namespace {

TEST(LastResult, OnlyTheExactPixelsLastStoredGiveTheResultBack) {
    cv::Mat frame(30, 40, CV_8UC3, cv::Scalar(10, 20, 30));
    LastResult<std::string> last;
    EXPECT_FALSE(last.find(frame));

    last.store(frame, "door");
    EXPECT_EQ(last.find(frame.clone()), "door");

    // The stored copy is the caller's pixels at the time, not a view of them.
    cv::Mat changed = frame.clone();
    changed.at<cv::Vec3b>(29, 39)[2] = 31;  // one channel of the last pixel
    EXPECT_FALSE(last.find(changed));
    frame.at<cv::Vec3b>(0, 0)[0] = 11;
    EXPECT_FALSE(last.find(frame));
    frame.at<cv::Vec3b>(0, 0)[0] = 10;
    EXPECT_EQ(last.find(frame), "door");

    // Same bytes in another shape or type are another frame.
    EXPECT_FALSE(last.find(frame.reshape(3, 40)));
    EXPECT_FALSE(last.find(cv::Mat(30, 120, CV_8UC1, cv::Scalar(10))));
    EXPECT_FALSE(last.find(cv::Mat()));

    // A crop (rows not contiguous) compares by its own pixels.
    cv::Mat screen(100, 100, CV_8UC3, cv::Scalar(10, 20, 30));
    const cv::Mat crop = screen(cv::Rect(5, 5, 40, 30));
    EXPECT_EQ(last.find(crop), "door");
    screen.at<cv::Vec3b>(5, 4) = {0, 0, 0};  // outside the crop
    EXPECT_EQ(last.find(crop), "door");

    last.store(changed, "gate");
    EXPECT_FALSE(last.find(frame));
    EXPECT_EQ(last.find(changed), "gate");
    last.clear();
    EXPECT_FALSE(last.find(changed));
}

}  // namespace
}  // namespace zerivo
