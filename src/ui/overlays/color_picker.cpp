/*
 * Shows a veil over the whole desktop and turns one left click into the colour of the pixel
 * beneath it. A click is converted from Qt's logical coordinates to desktop coordinates, the
 * window is hidden, the screen is captured, and pixel_at reads the colour for the callback. done_
 * makes a pick or a cancel final, so a picker reports at most one colour and then deletes itself.
 */
#include "ui/overlays/color_picker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <exception>

#include <opencv2/core.hpp>

#include "ui/overlays/region_overlay.h"

namespace zerivo::ui {

namespace {

// The screens grabbed through the window system, as an RGB image covering `area`.
std::optional<cv::Mat> grab_directly(const QRect& area) {
    const QPixmap shot = grab_screens(area);
    if (shot.isNull()) {
        return std::nullopt;
    }
    // RGB888 gives the three-byte R, G, B layout that CV_8UC3 and pixel_at expect.
    const QImage image = shot.toImage().convertToFormat(QImage::Format_RGB888);
    // The Mat borrows the image's memory, and bytesPerLine() is needed because QImage pads rows to
    // 4 bytes: 5 pixels take 15 bytes but the row is 16. The clone owns its data and so survives
    // the image.
    cv::Mat view(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                 static_cast<std::size_t>(image.bytesPerLine()));
    return view.clone();
}

}  // namespace

std::optional<RgbColor> pixel_at(const cv::Mat& capture, QPoint origin, int x, int y) {
    // Moves the desktop position into the capture. With an origin of (-1920, 0), x = -1900 becomes
    // column 20, which starts at byte 80 of its row in a four-channel image.
    const int px = x - origin.x();
    const int py = y - origin.y();
    if (capture.empty() || capture.depth() != CV_8U || capture.channels() < 3 || px < 0 || py < 0 ||
        px >= capture.cols || py >= capture.rows) {
        return std::nullopt;
    }
    const uchar* p = capture.ptr<uchar>(py) + static_cast<std::size_t>(px) * capture.channels();
    return RgbColor{p[0], p[1], p[2]};
}

ColorPickerWindow::ColorPickerWindow(const PageEnv& env, ColorCallback callback, LogFn log)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      capture_(env.capture_screen),
      settle_(env.settle),
      callback_(std::move(callback)),
      log_(std::move(log)) {
    std::vector<platform::Monitor> monitors;
    if (env.monitors) {
        monitors = env.monitors();
    }
    // No monitor list: the origin is (0, 0) and the window covers 1920 x 1080.
    const QRect area = virtual_screen_rect(monitors);
    // Both origins name the same corner: origin_ in desktop coordinates for reading the capture,
    // qt_origin_ in logical ones for placing the window and grabbing through Qt.
    origin_ = area.topLeft();
    desktop_ = DesktopGeometry::of_qt_screens(monitors);
    const QRect qt_area = desktop_.to_logical(area);
    qt_origin_ = qt_area.topLeft();
    setObjectName("colorPicker");
    setWindowOpacity(0.3);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(qt_area);
    // Grabbed before the window is first shown, so the picker is not in its own backdrop.
    if (qt_on_x11()) {
        backdrop_ = grab_screens(qt_area);
    }
}

void ColorPickerWindow::_log(const std::string& text) const {
    if (log_) {
        log_(text);
    }
}

void ColorPickerWindow::_close() {
    done_ = true;
    hide();
    deleteLater();  // may be inside one of its own event handlers
}

void ColorPickerWindow::pick_at(QPoint pos) {
    if (done_) {
        return;
    }
    // Set before processEvents(), which may deliver another click or Escape while this pick is
    // still running.
    done_ = true;
    // Out of the picture first: the capture must show what lies under the picker, not its veil,
    // and the window system takes a moment to take it off the screen.
    hide();
    QCoreApplication::processEvents();
    if (settle_) {
        settle_();
    }

    std::optional<cv::Mat> capture;
    try {
        if (capture_) {
            capture = capture_();
        }
    } catch (const std::exception&) {
        capture.reset();
    }
    // An absent, throwing or empty capture function all lead to the direct grab.
    if (!capture || capture->empty()) {
        capture = grab_directly(QRect(qt_origin_, geometry().size()));
    }
    std::optional<RgbColor> color;
    if (capture) {
        color = pixel_at(*capture, origin_, pos.x(), pos.y());
    }
    // Closes before reporting, so the callback runs with the picker off the screen. deleteLater()
    // waits for the event loop, which keeps the members usable below.
    _close();
    if (!color) {
        // Neither capture gave the pixel: nothing to hand back.
        _log("选择颜色失败: 无法获取屏幕截图");
        return;
    }
    _log("选择颜色: " + format_rgb(*color));
    _log("选择位置: (" + std::to_string(pos.x()) + ", " + std::to_string(pos.y()) + ")");
    if (callback_) {
        callback_(color->r, color->g, color->b);
    }
}

void ColorPickerWindow::cancel() {
    if (done_) {
        return;
    }
    _log("已取消颜色选择");
    _close();
}

void ColorPickerWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor veil(Qt::white);
    // With a backdrop the veil must be see-through to reveal it; without one the window's opacity
    // does that and the veil stays solid.
    if (!backdrop_.isNull()) {
        p.drawPixmap(0, 0, backdrop_);
        veil.setAlphaF(0.3);
    }
    p.fillRect(rect(), veil);
}

void ColorPickerWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pick_at(desktop_.to_desktop(event->globalPosition()));
    }
}

void ColorPickerWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The window has no parent and ends by deleting itself, so the returned pointer must not be used
// after the pick or cancel.
ColorPickerWindow* create_color_picker(const PageEnv& env, ColorCallback callback, LogFn log) {
    auto* picker = new ColorPickerWindow(env, std::move(callback), std::move(log));
    picker->show();
    picker->raise();
    picker->activateWindow();
    picker->setFocus(Qt::ActiveWindowFocusReason);
    return picker;
}

}  // namespace zerivo::ui
