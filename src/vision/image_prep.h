#pragma once
// The fixed preparation applied to a capture before text and number recognition.

#include <opencv2/core.hpp>

namespace zerivo {

// RGB CV_8UC3 capture (CV_8UC1 grey and CV_8UC4 RGBA are accepted too) -> grey CV_8UC1 of the
// same size holding only 0 and 255. Steps: BT.601 grey, contrast x1.5 about the rounded mean,
// 3x3 sharpen (centre 32, neighbours -2, divided by 16; border pixels kept), threshold > 128.
// An empty or unusable input gives an empty Mat; nothing is logged.
cv::Mat preprocess_image(const cv::Mat& rgb);

// RGB CV_8UC3 or RGBA CV_8UC4 (BT.601 weights) or grey CV_8UC1 -> a grey CV_8UC1 copy; any
// other type gives an empty Mat.
cv::Mat to_grey(const cv::Mat& image);

}  // namespace zerivo
