#pragma once
// The fixed preparation applied to a capture before text and number recognition.

#include <opencv2/core.hpp>

namespace zerivo {

// The whole-number factor by which a capture is enlarged before it is read, from the height of
// its ink (the box of its marks in the capture prepared at its own size): the smallest that makes
// the ink at least READ_HEIGHT pixels high, at most MAX_READ_SCALE. The engine misreads text only
// a dozen pixels high ("350/1000" as "3504000"). Measured on rendered HUD lines of 10 to 32 px
// (bench_small_text): taken from the ink it reads numbers of 11-16 px and keyword lines as well
// as the rule by the region's height did, and pale readouts in tight regions far better, since a
// region's height says little about the size of the text in it.
inline constexpr int READ_HEIGHT = 36;
inline constexpr int MAX_READ_SCALE = 3;
int reading_scale(int ink_height);

// A capture made ready for the engine: enlarged by `scale`, then prepared, and maybe cut to the
// part that holds ink (`offset` is where that part's corner lies in the enlarged capture).
struct PreparedImage {
    cv::Mat image;  // grey CV_8UC1 of 0 and 255, or empty when the preparation failed
    int scale = 1;
    cv::Point offset;
    bool blank = false;  // the prepared capture holds no mark at all: nothing to read
    // A pixel of `image` as a pixel of the capture it came from (rounded down).
    cv::Point to_capture(cv::Point p) const {
        return {floor_div(p.x + offset.x, scale), floor_div(p.y + offset.y, scale)};
    }

private:
    static int floor_div(int a, int b) { return a / b - ((a % b != 0 && a < 0) ? 1 : 0); }
};

// The margin of background the engine is given around the ink, in prepared pixels. The engine
// reads text that touches its picture's edge badly, and a region drawn tightly around a HUD
// readout leaves it almost none.
inline constexpr int INK_MARGIN = 10;

// The prepared image cut to the box of its marks, with `margin` pixels of background on every
// side (added where the capture had less), as black marks on white. The background is the value
// most of the image's border holds; marks are pixels of the other value. An image without marks
// is kept as it is and marked `blank`. A failed preparation is returned as it is.
PreparedImage crop_to_ink(PreparedImage prepared, int margin = INK_MARGIN);

// The one preparation every text and number read uses: the capture enlarged with cubic
// interpolation by reading_scale of the height of its ink (of its own height when it holds no
// mark at its own size), then preprocess_image. `scale` forces a factor (1 reads the capture at
// its own size).
PreparedImage prepare_for_reading(const cv::Mat& capture, int scale = 0);

// RGB CV_8UC3 capture (CV_8UC1 grey and CV_8UC4 RGBA are accepted too) -> grey CV_8UC1 of the
// same size holding only 0 and 255. Steps: BT.601 grey, contrast x1.5 about the rounded mean,
// 3x3 sharpen (centre 32, neighbours -2, divided by 16; border pixels kept), threshold > 128.
// An empty or unusable input gives an empty Mat; nothing is logged.
cv::Mat preprocess_image(const cv::Mat& rgb);

// RGB CV_8UC3 or RGBA CV_8UC4 (BT.601 weights) or grey CV_8UC1 -> a grey CV_8UC1 copy; any
// other type gives an empty Mat.
cv::Mat to_grey(const cv::Mat& image);

}  // namespace zerivo
