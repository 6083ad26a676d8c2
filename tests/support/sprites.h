#pragma once
// Picture builders shared by the template tests and benchmarks.

#include <algorithm>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace zerivo::test {

// A UI-like sprite: a shaded panel with a frame, a round glyph and a label; the seed picks the
// colours.
inline cv::Mat ui_sprite(cv::Size size, int seed) {
    cv::RNG rng(seed);
    const auto colour = [&] {
        return cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
    };
    cv::Mat img(size, CV_8UC3, colour());
    for (int y = 0; y < size.height; ++y) {
        img.row(y) += cv::Scalar::all(y * 60 / size.height);
    }
    cv::rectangle(img, {1, 1}, {size.width - 2, size.height - 2}, colour(), 2);
    cv::circle(img, {size.width / 3, size.height / 2}, std::max(2, size.height / 4), colour(),
               cv::FILLED, cv::LINE_AA);
    cv::putText(img, "A7", {size.width / 2, size.height * 3 / 4}, cv::FONT_HERSHEY_SIMPLEX,
                size.height / 50.0, colour(), 1, cv::LINE_AA);
    return img;
}

}  // namespace zerivo::test
