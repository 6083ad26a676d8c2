#pragma once
// The full-screen colour picker: a translucent window over every monitor; a left click reads
// the screen pixel under the pointer and hands its (r, g, b) to the caller, Escape cancels.
// Each call makes its own independent window; nothing is remembered between picks.

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

#include "config/settings_model.h"
#include "core/log.h"
#include "ui/pages/group_cards.h"
#include "ui/shell/qt_desktop.h"

namespace zerivo::ui {

using ColorCallback = std::function<void(int r, int g, int b)>;

// The pixel at absolute screen position (x, y) of a capture whose pixel (0, 0) lies at
// `origin`; nothing outside the image. RGB CV_8UC3 (or more channels: the first three count).
std::optional<RgbColor> pixel_at(const cv::Mat& capture, QPoint origin, int x, int y);

class ColorPickerWindow : public QWidget {
    Q_OBJECT
public:
    // Uses env.monitors, env.capture_screen, env.settle; `log` may be empty (then nothing is
    // logged).
    ColorPickerWindow(const PageEnv& env, ColorCallback callback, LogFn log);

    // The virtual-screen origin the capture is read from.
    QPoint origin() const { return origin_; }
    // What a left click at virtual-screen position `pos` does; what Escape does.
    void pick_at(QPoint pos);
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _log(const std::string& text) const;
    void _close();

    std::function<std::optional<cv::Mat>()> capture_;
    std::function<void()> settle_;
    ColorCallback callback_;
    LogFn log_;
    QPoint origin_;
    // Where origin_ lies in Qt's global coordinates.
    QPoint qt_origin_;
    DesktopGeometry desktop_;  // Qt's screens when the picker opened
    bool done_ = false;
    // What the screens showed, painted under the veil where window opacity needs a compositor.
    QPixmap backdrop_;
};

// Opens a picker window (shown, focused) and gives it back; it deletes itself when done.
ColorPickerWindow* create_color_picker(const PageEnv& env, ColorCallback callback, LogFn log = {});

}  // namespace zerivo::ui
