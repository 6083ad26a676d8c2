/*
 * Checks that the colour picker turns a desktop position into the right pixel of a screen capture.
 * The fixture supplies a synthetic capture with one marked pixel, and the picker reports through
 * two callbacks, one for the colour and one for log lines. A pick hides the window, waits for the
 * screen to settle, captures and then reports; Escape ends the picker without a colour.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <optional>

#include <opencv2/core.hpp>

#include "cards_fixture.h"
#include "ui/overlays/color_picker.h"

using namespace zerivo;
using namespace zerivo::ui;

namespace {

class PickerTest : public page_test::PageFixture {
protected:
    PickerTest() {
        // A 3840 x 1080 capture whose pixel (0, 0) lies at (-1920, 0); one marked pixel.
        capture_ = cv::Mat(1080, 3840, CV_8UC3, cv::Scalar(0, 0, 0));
        // at() takes the row first, then the column. Column 1920 - 300 = 1620 lies at desktop x =
        // -1920 + 1620 = -300. The tests expect RGB (12, 34, 56) back, so the capture's channels
        // are in RGB order, not OpenCV's usual BGR.
        capture_.at<cv::Vec3b>(100, 1920 - 300) = cv::Vec3b(12, 34, 56);
        env_.capture_screen = [this] { return std::optional<cv::Mat>(capture_); };
    }
    ColorPickerWindow* open() {
        return create_color_picker(
            env_,
            [this](int r, int g, int b) {
                got_ = RgbColor{r, g, b};
            },
            [this](const std::string& s) { log_.push_back(s); });
    }
    cv::Mat capture_;
    std::optional<RgbColor> got_;
};

TEST_F(PickerTest, ReadsThePixelUnderTheClickOnALeftMonitor) {
    ColorPickerWindow* picker = open();
    EXPECT_EQ(picker->geometry(), QRect(-1920, 0, 3840, 1080));
    EXPECT_EQ(picker->cursor().shape(), Qt::CrossCursor);
    EXPECT_TRUE(picker->windowFlags() & Qt::WindowStaysOnTopHint);
    picker->pick_at({-300, 100});
    EXPECT_EQ(got_, (RgbColor{12, 34, 56}));
    EXPECT_EQ(log_,
              (std::vector<std::string>{"选择颜色: RGB(12, 34, 56)", "选择位置: (-300, 100)"}));
    EXPECT_FALSE(picker->isVisible());
}

TEST_F(PickerTest, CaptureWaitsUntilTheHiddenPickerHasLeftTheScreen) {
    // Read at once, the capture may still show the picker's own veil over the pixel.
    ColorPickerWindow* picker = nullptr;
    std::vector<std::string> steps;
    // The lambda holds the picker variable by reference, so it sees the window assigned below. It
    // must not run before open() returns, as the pointer is still null then.
    env_.settle = [&] { steps.push_back(picker->isVisible() ? "settle, shown" : "settle"); };
    env_.capture_screen = [&] {
        steps.push_back("capture");
        return std::optional<cv::Mat>(capture_);
    };
    picker = open();
    picker->pick_at({-300, 100});
    EXPECT_EQ(steps, (std::vector<std::string>{"settle", "capture"}));
    EXPECT_EQ(got_, (RgbColor{12, 34, 56}));
}

TEST_F(PickerTest, EscapeCancelsWithoutCallback) {
    ColorPickerWindow* picker = open();
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(got_.has_value());
    EXPECT_EQ(log_, std::vector<std::string>{"已取消颜色选择"});
    picker->pick_at({0, 0});  // the window is done: a late click does nothing
    EXPECT_FALSE(got_.has_value());
}

TEST_F(PickerTest, WithoutMonitorsTheOriginIsZero) {
    env_.monitors = [] { return std::vector<platform::Monitor>{}; };
    ColorPickerWindow* picker = open();
    EXPECT_EQ(picker->geometry(), QRect(0, 0, 1920, 1080));
    // With the origin at zero, the marked column 1620 is itself the desktop x, where the left
    // monitor's layout needed -300.
    picker->pick_at({1920 - 300, 100});
    EXPECT_EQ(got_, (RgbColor{12, 34, 56}));
}

TEST(PixelAt, OutsideTheCaptureIsNothing) {
    const cv::Mat m(10, 20, CV_8UC3, cv::Scalar(1, 2, 3));
    // The origin is subtracted first: x = -5 gives column 0, and x = -6 gives column -1, which is
    // outside. On the right, 20 columns end at index 19, so x = 20 is outside too.
    EXPECT_EQ(pixel_at(m, {-5, 0}, -5, 0), (RgbColor{1, 2, 3}));
    EXPECT_EQ(pixel_at(m, {-5, 0}, -6, 0), std::nullopt);
    EXPECT_EQ(pixel_at(m, {0, 0}, 20, 0), std::nullopt);
    EXPECT_EQ(pixel_at(cv::Mat(), {0, 0}, 0, 0), std::nullopt);
}

}  // namespace
