#pragma once
// Choosing a screen region by dragging a rectangle over every monitor, and the sibling point
// picker. One overlay is open at a time; every ending (Escape, close request, too small a
// rectangle, a stored selection) goes through cancel_selection().

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "core/log.h"
#include "platform/platform.h"
#include "ui/shell/qt_desktop.h"

namespace zerivo::ui {

// The rectangle between two corners (x1 < x2, y1 < y2), or nothing when it is under 10 pixels in either direction.
std::optional<Region> normalize_selection(int start_x, int start_y, int end_x, int end_y);
// "(x1, y1, x2, y2)", the form of log lines.
std::string region_log_text(const Region& r);

enum class SelectionKind { ocr, number, image, crop, bg_region, bg_crop, color };

// What sets one kind of selection apart; one row per kind, in the enum's order.
struct SelectionKindInfo {
    SelectionKind kind;
    std::string_view name;  // in the start message ("开始{name}区域选择..."); empty for colour
    // The overlay closes before the region is handed on to another step (the screen crops and
    // the background region); otherwise the region is stored, then the overlay closes and the
    // handler's after_close runs.
    bool closes_first;
    // Whose remembered target index the kind shares (a screen crop for an image group is
    // remembered under the image page's index).
    SelectionKind index_of;
};

inline constexpr std::array<SelectionKindInfo, 7> SELECTION_KINDS{{
    {SelectionKind::ocr, "文字识别区域", false, SelectionKind::ocr},
    {SelectionKind::number, "数字识别区域", false, SelectionKind::number},
    {SelectionKind::image, "图像检测区域", false, SelectionKind::image},
    {SelectionKind::crop, "图像裁剪区域", true, SelectionKind::image},
    {SelectionKind::bg_region, "后台监控区域", true, SelectionKind::bg_region},
    {SelectionKind::bg_crop, "后台监控模板截图", true, SelectionKind::bg_crop},
    {SelectionKind::color, "", false, SelectionKind::color},
}};

constexpr const SelectionKindInfo& selection_kind_info(SelectionKind kind) {
    return SELECTION_KINDS[static_cast<std::size_t>(kind)];
}

// The name in the start message ("文字识别区域", ...; empty for colour).
std::string selection_name(SelectionKind kind);

// The bounding box of the monitors; (0, 0, 1920, 1080) when the list is empty.
QRect virtual_screen_rect(const std::vector<platform::Monitor>& monitors);

class SelectionOverlay;

class RegionSelector {
public:
    struct Hooks {
        LogFn log;
        // The "警告" box; a QMessageBox when empty.
        std::function<void(const std::string& title, const std::string& text)> warn;
        // The monitor list; Qt's screens when empty.
        std::function<std::vector<platform::Monitor>()> monitors;
    };
    // What a finished selection of one kind does. `on_region` gets the region and the
    // remembered target index. Kinds that close first (SelectionKindInfo) close the overlay and
    // then call it; the others call it, close, then call `after_close` (the save).
    struct Handler {
        std::function<void(const Region&, int index)> on_region;
        std::function<void()> after_close;
    };

    explicit RegionSelector(Hooks hooks);
    ~RegionSelector();

    void set_handler(SelectionKind kind, Handler handler);

    // Opens the overlay for `kind` on behalf of the group at `target_index`.
    void start_selection(SelectionKind kind, int target_index);
    // Opens the point picker: a click hands its screen position to `on_point`, then the
    // overlay closes. The caller logs its own lines.
    void start_point_pick(std::function<void(int x, int y)> on_point);
    // Closes any overlay; logs "已取消区域选择" when a selection was open. Safe when none is.
    void cancel_selection();

    bool is_selecting() const { return is_selecting_; }
    std::optional<SelectionKind> selection_type() const { return selection_type_; }
    std::optional<int> target_index(SelectionKind kind) const;
    SelectionOverlay* overlay() const { return overlay_; }

    // The overlay's handlers, given virtual-screen positions.
    void on_mouse_down(QPoint global);
    void on_mouse_drag(QPoint global);
    void on_mouse_up(QPoint global);

private:
    void _open(bool point_mode);
    std::vector<platform::Monitor> _monitors() const;
    void _log(const std::string& text) const;

    Hooks hooks_;
    std::map<SelectionKind, Handler> handlers_;
    bool is_selecting_ = false;
    std::optional<SelectionKind> selection_type_;
    std::map<SelectionKind, int> target_indexes_;
    std::function<void(int, int)> on_point_;
    QPointer<SelectionOverlay> overlay_;
    QPoint origin_;
    QPoint start_;
    bool dragging_ = false;
};

// The translucent full-screen window. It only forwards events to its selector and draws.
class SelectionOverlay : public QWidget {
    Q_OBJECT
public:
    // `geometry` in virtual-screen pixels; `desktop` maps them to Qt's.
    SelectionOverlay(RegionSelector& selector, const QRect& geometry, DesktopGeometry desktop,
                     bool point_mode);
    // In overlay coordinates; empty when nothing is drawn.
    QRect drawn_rect() const { return rect_; }
    void set_drawn_rect(const QRect& r);
    // A virtual-screen position in the overlay's own (logical) coordinates.
    QPoint to_widget(QPoint desktop) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // A virtual-screen position from one in Qt's global coordinates.
    QPoint to_virtual(const QMouseEvent* event) const;

    RegionSelector& selector_;
    bool point_mode_;
    DesktopGeometry desktop_;  // Qt's screens when the overlay opened
    QRect logical_area_;       // the virtual screen in Qt's global coordinates
    QRect rect_;
    // What the screens showed when the overlay opened; painted under the overlay where window
    // opacity depends on a compositor that may be missing (X11), so the user still sees what
    // they select. Null elsewhere.
    QPixmap backdrop_;
};

}  // namespace zerivo::ui
