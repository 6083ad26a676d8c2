#pragma once
// The UI's edge towards the desktop. Above the platform seam coordinates are physical screen
// pixels with the primary monitor's corner at (0, 0); Qt works in logical pixels, scaled per
// screen (QT_SCALE_FACTOR, or the system's own scaling). Everything in the UI that needs to know
// about Qt's screens or its window-system plugin asks here and nowhere else.

#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/platform.h"

namespace zerivo::ui {

// A scale that can be used: 0, negative, infinite and NaN count as 1.
double usable_scale(double scale);

// One screen as Qt and the platform each see it.
struct ScreenPlacement {
    QRect logical;       // Qt's global geometry of the screen
    QPoint desktop;      // the monitor's corner in desktop pixels
    double scale = 1.0;  // desktop pixels per logical pixel
    bool primary = false;
};

class DesktopGeometry {
public:
    // One unscaled screen whose corner is the desktop's origin.
    DesktopGeometry();
    explicit DesktopGeometry(std::vector<ScreenPlacement> screens);

    // Qt's screens, each matched to the platform monitor at its place, with the scale Qt
    // applies to it. Qt's own screens as the monitors when `monitors` is empty.
    static DesktopGeometry of_qt_screens(const std::vector<platform::Monitor>& monitors);

    // A point of Qt's global coordinates in desktop pixels, through the screen that holds it
    // (the nearest one for a point outside every screen).
    QPoint to_desktop(QPointF logical) const;
    // A desktop pixel in Qt's global coordinates.
    QPointF to_logical(QPoint desktop) const;
    // A desktop rectangle in Qt's global coordinates (its corners mapped).
    QRect to_logical(const QRect& desktop) const;

    const std::vector<ScreenPlacement>& screens() const { return screens_; }

private:
    const ScreenPlacement& holding_logical(QPointF p) const;
    const ScreenPlacement& holding_desktop(QPoint p) const;

    std::vector<ScreenPlacement> screens_;
};

// The monitors as Qt sees them (desktop pixels, primary at (0, 0)), for when the platform
// gives no list.
std::vector<platform::Monitor> qt_monitors();

// What every screen shows, painted into one image covering `area` (Qt's global coordinates;
// black where no screen is). Null when no screen could be grabbed.
QPixmap grab_screens(const QRect& area);

// Qt runs on X11: the only window system where Qt can grab the screens under an overlay.
bool qt_on_x11();

// The key table's column that Qt's native virtual keys belong to under its platform plugin.
platform::NativeKeys qt_native_keys();

// The desktop's own font for Chinese text, and its colour-emoji font.
std::string desktop_font_family();
std::string desktop_emoji_family();
std::string desktop_mono_family();

}  // namespace zerivo::ui
