/*
 * Converts points and rectangles between Qt's logical coordinates and desktop pixels, and answers
 * questions about Qt's screens and platform plugin. of_qt_screens builds one placement per Qt
 * screen; the constructor makes the list non-empty and its scales positive, and the conversions
 * rely on both. A conversion picks the screen that holds the point or lies nearest to it, then
 * shifts by that screen's corner and applies its scale. The plugin's name decides fonts and key
 * codes at run time.
 */
#include "ui/shell/qt_desktop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zerivo::ui {

namespace {

// Each axis counts only how far the point lies outside the rectangle. With x from 0 to 100, a
// point at 130 gives max(-130, 0, 30) = 30. The root is left out because the results are only
// compared.
double distance_squared(QPointF a, QRectF r) {
    const double dx = std::max({r.left() - a.x(), 0.0, a.x() - r.right()});
    const double dy = std::max({r.top() - a.y(), 0.0, a.y() - r.bottom()});
    return dx * dx + dy * dy;
}

QRectF desktop_rect(const ScreenPlacement& s) {
    return QRectF(s.desktop, QSizeF(s.logical.width() * s.scale, s.logical.height() * s.scale));
}

// Needs a non-empty list, since front() is the starting answer; the constructor of DesktopGeometry
// sees to that. The returned reference points into `screens`.
template <class Rect>
const ScreenPlacement& nearest(const std::vector<ScreenPlacement>& screens, QPointF p,
                               Rect (*rect_of)(const ScreenPlacement&)) {
    const ScreenPlacement* best = &screens.front();
    double best_distance = std::numeric_limits<double>::infinity();
    for (const auto& s : screens) {
        const double d = distance_squared(p, QRectF(rect_of(s)));
        // Inside counts as distance 0; on a tie the primary screen wins.
        if (d < best_distance || (d == best_distance && s.primary)) {
            best = &s;
            best_distance = d;
        }
    }
    return *best;
}

// nearest turns this into a QRectF, whose right edge is x + width. A 1920 wide screen at 0 must
// therefore end at 1919, so that x = 1920 is 1 away from it and 0 from a neighbour starting there.
QRect logical_rect(const ScreenPlacement& s) {
    // Qt's right and bottom edges are inclusive; a point at x + width belongs to the next.
    return QRect(s.logical.topLeft(), s.logical.size() - QSize(1, 1));
}

}  // namespace

double usable_scale(double scale) {
    return std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

DesktopGeometry::DesktopGeometry() : DesktopGeometry(std::vector<ScreenPlacement>{}) {}

DesktopGeometry::DesktopGeometry(std::vector<ScreenPlacement> screens)
    : screens_(std::move(screens)) {
    if (screens_.empty()) {
        screens_.push_back({QRect(0, 0, 1920, 1080), QPoint(0, 0), 1.0, true});
    }
    // to_logical divides by the scale, so a 0 or NaN must not get through.
    for (auto& s : screens_) {
        s.scale = usable_scale(s.scale);
    }
}

const ScreenPlacement& DesktopGeometry::holding_logical(QPointF p) const {
    return nearest(screens_, p, &logical_rect);
}

const ScreenPlacement& DesktopGeometry::holding_desktop(QPoint p) const {
    return nearest(screens_, QPointF(p), &desktop_rect);
}

QPoint DesktopGeometry::to_desktop(QPointF logical) const {
    const ScreenPlacement& s = holding_logical(logical);
    // On a screen with both corners at (1920, 0) and scale 1.5, logical x 2020 has offset 100,
    // which becomes 150 and ends at 2070.
    const QPointF offset = (logical - QPointF(s.logical.topLeft())) * s.scale;
    // Qt's logical positions are the desktop's divided by the scale: rounding undoes it.
    return s.desktop + QPoint(static_cast<int>(std::lround(offset.x())),
                              static_cast<int>(std::lround(offset.y())));
}

QPointF DesktopGeometry::to_logical(QPoint desktop) const {
    const ScreenPlacement& s = holding_desktop(desktop);
    return QPointF(s.logical.topLeft()) + QPointF(desktop - s.desktop) / s.scale;
}

QRect DesktopGeometry::to_logical(const QRect& desktop) const {
    const QPointF a = to_logical(desktop.topLeft());
    // Built from width and height because QRect's bottomRight() lies one pixel inside. Each corner
    // goes through its own screen, so a rectangle across two screens may use two scales.
    const QPointF b = to_logical(desktop.topLeft() + QPoint(desktop.width(), desktop.height()));
    // Rounds outwards so that no covered pixel is lost; the - 1 returns to QRect's inclusive
    // corner. At scale 1.5 from the origin, x 10 and width 100 map to 6.67 and 73.33, giving
    // columns 6 to 73.
    return QRect(
        QPoint(static_cast<int>(std::floor(a.x())), static_cast<int>(std::floor(a.y()))),
        QPoint(static_cast<int>(std::ceil(b.x())) - 1, static_cast<int>(std::ceil(b.y())) - 1));
}

DesktopGeometry DesktopGeometry::of_qt_screens(const std::vector<platform::Monitor>& monitors) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return DesktopGeometry();
    }
    const QPoint primary_corner = primary->geometry().topLeft();
    std::vector<ScreenPlacement> out;
    for (const QScreen* screen : QGuiApplication::screens()) {
        ScreenPlacement s;
        s.logical = screen->geometry();
        s.primary = screen == primary;
        // Qt keeps each screen's corner where the window system puts it and scales its size.
        s.desktop = s.logical.topLeft() - primary_corner;
        s.scale = usable_scale(screen->devicePixelRatio());
        // The platform's monitor at that place, for the platform's own view of the scale when
        // Qt applies none (a system that scales without telling Qt).
        const platform::Monitor* match = nullptr;
        // The primary is matched by its flag, the others by their exact corner. Without a match
        // the values taken from Qt stay.
        for (const auto& m : monitors) {
            if ((s.primary && m.primary) || (!s.primary && QPoint(m.x, m.y) == s.desktop)) {
                match = &m;
                break;
            }
        }
        if (match != nullptr) {
            s.desktop = QPoint(match->x, match->y);
            if (s.scale == 1.0) {
                s.scale = usable_scale(match->scale);
            }
        }
        out.push_back(s);
    }
    return DesktopGeometry(std::move(out));
}

// Passing no monitors leaves Qt's own values in place. Without a primary screen the result is the
// constructor's single 1920 x 1080 monitor.
std::vector<platform::Monitor> qt_monitors() {
    std::vector<platform::Monitor> out;
    // Held here: a loop over the screens of a temporary would read them after it is gone.
    const DesktopGeometry geometry = DesktopGeometry::of_qt_screens({});
    for (const ScreenPlacement& s : geometry.screens()) {
        const QRectF r = desktop_rect(s);
        out.push_back({s.desktop.x(), s.desktop.y(), static_cast<int>(std::lround(r.width())),
                       static_cast<int>(std::lround(r.height())), s.primary, s.scale});
    }
    return out;
}

QPixmap grab_screens(const QRect& area) {
    QPixmap out(area.size());
    out.fill(Qt::black);
    QPainter p(&out);
    bool any = false;
    for (QScreen* s : QGuiApplication::screens()) {
        const QPixmap shot = s->grabWindow(0);
        if (!shot.isNull()) {
            // The target has the screen's logical size, so a grab with more pixels from a scaled
            // screen is shrunk to fit.
            p.drawPixmap(QRect(s->geometry().topLeft() - area.topLeft(), s->size()), shot);
            any = true;
        }
    }
    p.end();
    return any ? out : QPixmap();
}

bool qt_on_x11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

namespace {

enum class Desktop { Windows, Mac, Other };

// Goes by the running platform plugin, not the build target, so xcb and wayland both count as
// Other.
Desktop desktop() {
    const QString name = QGuiApplication::platformName();
    if (name == QLatin1String("windows")) {
        return Desktop::Windows;
    }
    if (name == QLatin1String("cocoa")) {
        return Desktop::Mac;
    }
    return Desktop::Other;
}

}  // namespace

std::string desktop_font_family() {
    switch (desktop()) {
        case Desktop::Windows:
            return "Microsoft YaHei";
        case Desktop::Mac:
            return "PingFang SC";
        case Desktop::Other:
            break;
    }
    return "Noto Sans CJK SC";
}

std::string desktop_emoji_family() {
    switch (desktop()) {
        case Desktop::Windows:
            return "Segoe UI Emoji";
        case Desktop::Mac:
            return "Apple Color Emoji";
        case Desktop::Other:
            break;
    }
    return "Noto Color Emoji";
}

std::string desktop_mono_family() {
    switch (desktop()) {
        case Desktop::Windows:
            return "Consolas";
        case Desktop::Mac:
            return "Menlo";
        case Desktop::Other:
            break;
    }
    return "DejaVu Sans Mono";
}

// The same key number means different keys under different plugins. X11 is told apart here, unlike
// in the font choice, and Wayland ends as Unknown.
platform::NativeKeys qt_native_keys() {
    const QString name = QGuiApplication::platformName();
    if (name == QLatin1String("xcb")) {
        return platform::NativeKeys::X11;  // keysyms
    }
    if (name == QLatin1String("windows")) {
        return platform::NativeKeys::Win32;  // virtual-key codes
    }
    if (name == QLatin1String("cocoa")) {
        return platform::NativeKeys::MacOS;  // key codes
    }
    return platform::NativeKeys::Unknown;
}

}  // namespace zerivo::ui
