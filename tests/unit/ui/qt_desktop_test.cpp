// Qt's logical coordinates and the desktop's physical pixels, screen by screen.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ui/shell/qt_desktop.h"

using namespace zerivo::ui;

namespace {

// A 1920 x 1080 primary monitor shown by Qt at `scale`.
ScreenPlacement primary(double scale) {
    const int w = static_cast<int>(std::lround(1920 / (scale > 0 ? scale : 1)));
    const int h = static_cast<int>(std::lround(1080 / (scale > 0 ? scale : 1)));
    return {QRect(0, 0, w, h), QPoint(0, 0), scale, true};
}

TEST(DesktopGeometry, PrimaryMonitorAtEachScale) {
    struct Case {
        double scale;
        QPointF logical;
        QPoint desktop;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1.0, {100, 50}, {100, 50}},
        {1.25, {100, 40}, {125, 50}},
        {1.5, {100, 50}, {150, 75}},
        {1.5, {100.6667, 0.6667}, {151, 1}},  // Qt's fraction of a desktop pixel
        {2.0, {959.5, 539.5}, {1919, 1079}},
        {0.0, {100, 50}, {100, 50}},  // unusable scales count as 1
        {-2.0, {100, 50}, {100, 50}},
        {nan, {100, 50}, {100, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const DesktopGeometry g({primary(c.scale)});
        EXPECT_EQ(g.to_desktop(c.logical), c.desktop);
        const QPointF back = g.to_logical(c.desktop);
        EXPECT_EQ(g.to_desktop(back), c.desktop);
    }
}

TEST(DesktopGeometry, MonitorsLeftOfAndAbovePrimary) {
    // Qt keeps each screen's corner where the window system puts it (here the primary's at
    // 1280, 400 of the root window) and divides its size by the screen's scale.
    const DesktopGeometry g({
        {QRect(1280, 400, 1280, 720), QPoint(0, 0), 1.5, true},
        {QRect(0, 400, 1280, 1024), QPoint(-1280, 0), 1.0, false},  // left, unscaled
        {QRect(1280, 0, 960, 200), QPoint(0, -400), 2.0, false},    // above, scale 2
    });
    EXPECT_EQ(g.to_desktop({1280 + 100, 400 + 10}), QPoint(150, 15));
    EXPECT_EQ(g.to_desktop({100, 410}), QPoint(-1180, 10));
    EXPECT_EQ(g.to_desktop({1280 + 10, 100}), QPoint(20, -200));
    EXPECT_EQ(g.to_logical(QPoint(-1180, 10)), QPointF(100, 410));
    EXPECT_EQ(g.to_logical(QPoint(20, -200)), QPointF(1290, 100));
    // A point off every screen goes through the nearest one.
    EXPECT_EQ(g.to_desktop({1280 + 1300, 400}), QPoint(1950, 0));
    // The virtual screen's rectangle in Qt's coordinates: from the left monitor's corner to the
    // primary's far corner.
    EXPECT_EQ(g.to_logical(QRect(-1280, 0, 1280 + 1920, 1080)),
              QRect(QPoint(0, 400), QPoint(1280 + 1280 - 1, 400 + 720 - 1)));
}

TEST(DesktopGeometry, NoScreensIsOneUnscaledScreen) {
    const DesktopGeometry g;
    EXPECT_EQ(g.to_desktop({-5, 7}), QPoint(-5, 7));
    EXPECT_EQ(g.to_logical(QRect(0, 0, 1920, 1080)), QRect(0, 0, 1920, 1080));
}

}  // namespace
