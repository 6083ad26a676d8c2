#pragma once
// Pictures of text for the tests' own windows: lines drawn in one fixed font, the box of a word
// inside a line, and the window options that show a picture. Header only; the tests that use it
// link OpenCV themselves.

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/test_window.h"

namespace zerivo::desktop {

// A white RGB picture of the size.
inline cv::Mat blank_picture(int width, int height) {
    return cv::Mat(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
}

// Draws `line` in black with its baseline starting at `origin` and gives the box of `word`,
// which follows the first occurrence of `before` (the line's text up to the word).
inline cv::Rect put_line(cv::Mat& picture, const std::string& line, cv::Point origin,
                         const std::string& before, const std::string& word) {
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    const double scale = 1.6;
    const int thickness = 3;
    cv::putText(picture, line, origin, font, scale, cv::Scalar(0, 0, 0), thickness);
    int base = 0;
    const int offset =
        before.empty() ? 0 : cv::getTextSize(before, font, scale, thickness, &base).width;
    const cv::Size size = cv::getTextSize(word, font, scale, thickness, &base);
    return {origin.x + offset, origin.y - size.height, size.width, size.height};
}

// A window of the picture's size at (x, y) that shows the picture.
inline TestWindowOptions picture_window(std::string title, int x, int y, const cv::Mat& rgb) {
    TestWindowOptions options;
    options.title = std::move(title);
    options.x = x;
    options.y = y;
    options.width = rgb.cols;
    options.height = rgb.rows;
    options.pattern = [rgb](int px, int py) {
        const auto& p = rgb.at<cv::Vec3b>(py, px);
        return Rgb{p[0], p[1], p[2]};
    };
    return options;
}

}  // namespace zerivo::desktop
