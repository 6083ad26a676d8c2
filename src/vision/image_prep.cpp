#include "vision/image_prep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>

namespace zerivo {
namespace {

// value -> mean + 1.5 * (value - mean), clipped; the same table for every pixel.
void raise_contrast(cv::Mat& grey) {
    const int mean = static_cast<int>(std::lround(cv::mean(grey)[0]));
    cv::Mat lut(1, 256, CV_8UC1);
    for (int v = 0; v < 256; ++v) {
        const double out = mean + 1.5 * (v - mean);
        lut.at<std::uint8_t>(v) = static_cast<std::uint8_t>(std::clamp(std::lround(out), 0L, 255L));
    }
    cv::LUT(grey, lut, grey);
}

// Integer 3x3 sharpen; border rows and columns keep their values.
cv::Mat sharpen(const cv::Mat& grey) {
    cv::Mat out = grey.clone();
    for (int y = 1; y < grey.rows - 1; ++y) {
        const std::uint8_t* up = grey.ptr<std::uint8_t>(y - 1);
        const std::uint8_t* mid = grey.ptr<std::uint8_t>(y);
        const std::uint8_t* down = grey.ptr<std::uint8_t>(y + 1);
        std::uint8_t* dst = out.ptr<std::uint8_t>(y);
        for (int x = 1; x < grey.cols - 1; ++x) {
            const int neighbours = up[x - 1] + up[x] + up[x + 1] + mid[x - 1] + mid[x + 1] +
                                   down[x - 1] + down[x] + down[x + 1];
            const int sum = 32 * mid[x] - 2 * neighbours;
            // Round half up; negative sums clip to 0 anyway.
            const int value = sum <= 0 ? 0 : (sum + 8) / 16;
            dst[x] = static_cast<std::uint8_t>(std::min(value, 255));
        }
    }
    return out;
}

}  // namespace

cv::Mat to_grey(const cv::Mat& image) {
    cv::Mat grey;
    switch (image.type()) {
        case CV_8UC3:
            cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
            break;
        case CV_8UC4:
            cv::cvtColor(image, grey, cv::COLOR_RGBA2GRAY);
            break;
        case CV_8UC1:
            grey = image.clone();
            break;
        default:
            break;
    }
    return grey;
}

cv::Mat preprocess_image(const cv::Mat& rgb) {
    try {
        if (rgb.empty()) {
            return {};
        }
        cv::Mat grey = to_grey(rgb);
        if (grey.empty()) {
            return {};
        }
        raise_contrast(grey);
        cv::Mat sharp = sharpen(grey);
        cv::Mat binary;
        cv::threshold(sharp, binary, 128, 255, cv::THRESH_BINARY);
        return binary;
    } catch (const std::exception&) {
        return {};
    }
}

int reading_scale(int ink_height) {
    if (ink_height <= 0) {
        return 1;
    }
    const int wanted = (READ_HEIGHT + ink_height - 1) / ink_height;
    return std::clamp(wanted, 1, MAX_READ_SCALE);
}

namespace {

// The marks of a prepared image as 255 on 0: its pixels of the value the border does not mostly
// hold.
cv::Mat ink_of(const cv::Mat& image) {
    // The border's majority value is the background (ties: white).
    long long border = 0;
    long long white = 0;
    const auto count_row = [&](int y) {
        white += cv::countNonZero(image.row(y));
        border += image.cols;
    };
    const auto count_col = [&](int x) {
        white += cv::countNonZero(image.col(x).rowRange(1, std::max(1, image.rows - 1)));
        border += std::max(0, image.rows - 2);
    };
    count_row(0);
    if (image.rows > 1) {
        count_row(image.rows - 1);
    }
    count_col(0);
    if (image.cols > 1) {
        count_col(image.cols - 1);
    }
    if (2 * white < border) {
        return image;
    }
    cv::Mat marks;
    cv::bitwise_not(image, marks);
    return marks;
}

}  // namespace

PreparedImage crop_to_ink(PreparedImage prepared, int margin) {
    const cv::Mat& image = prepared.image;
    if (image.empty() || image.type() != CV_8UC1) {
        return prepared;
    }
    const cv::Mat ink = ink_of(image);
    const cv::Rect marks = cv::boundingRect(ink);
    if (marks.area() == 0) {
        prepared.blank = true;
        return prepared;
    }
    const cv::Rect box(marks.x - margin, marks.y - margin, marks.width + 2 * margin,
                       marks.height + 2 * margin);
    // The cut holds dark ink on white whatever the capture's polarity: the engine reads light
    // text on a dark ground again inverted when a line reads poorly, which doubles the cost of
    // most such lines.
    cv::Mat cut(box.size(), CV_8UC1, cv::Scalar(255));
    const cv::Rect inside = box & cv::Rect(0, 0, image.cols, image.rows);
    cv::bitwise_not(ink(inside), cut(inside - box.tl()));
    prepared.image = cut;
    prepared.offset += box.tl();
    return prepared;
}

PreparedImage prepare_for_reading(const cv::Mat& capture, int scale) {
    PreparedImage out;
    try {
        if (capture.empty()) {
            return out;
        }
        if (scale <= 0) {
            // The scale comes from the ink of the capture prepared at its own size, which is
            // then the answer when it needs no enlargement.
            out.image = preprocess_image(capture);
            if (out.image.empty()) {
                return out;
            }
            const cv::Rect marks = cv::boundingRect(ink_of(out.image));
            out.scale = reading_scale(marks.area() > 0 ? marks.height : capture.rows);
            if (out.scale == 1) {
                return out;
            }
        } else {
            out.scale = scale;
            if (out.scale == 1) {
                out.image = preprocess_image(capture);
                return out;
            }
        }
        cv::Mat larger;
        cv::resize(capture, larger, {}, out.scale, out.scale, cv::INTER_CUBIC);
        out.image = preprocess_image(larger);
        return out;
    } catch (const std::exception&) {
        return PreparedImage{};
    }
}

}  // namespace zerivo
