/*
 * Lets the user drag out a screen region or click a point on a veil covering all monitors.
 * RegionSelector holds the state of the selection and the handlers per kind; SelectionOverlay only
 * paints and forwards mouse and key events to it in desktop coordinates. A press, drags and a
 * release lead to normalize_selection and then to the kind's handler with the remembered index.
 * Every way out ends in cancel_selection, which releases the overlay.
 */
#include "ui/overlays/region_overlay.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cstdlib>

#include "ui/shell/theme.h"

namespace zerivo::ui {

// Accepts a drag in any direction and orders its corners: (300, 200) to (100, 50) gives (100, 50,
// 300, 200). Each side needs at least 10, so a drag 9 wide and 200 high is refused while 10 by 10
// passes.
std::optional<Region> normalize_selection(int start_x, int start_y, int end_x, int end_y) {
    if (std::abs(end_x - start_x) < 10 || std::abs(end_y - start_y) < 10) {
        return std::nullopt;
    }
    return Region{std::min(start_x, end_x), std::min(start_y, end_y),
                        std::max(start_x, end_x), std::max(start_y, end_y)};
}

std::string region_log_text(const Region& r) {
    return "(" + std::to_string(r.x1) + ", " + std::to_string(r.y1) + ", " + std::to_string(r.x2) +
           ", " + std::to_string(r.y2) + ")";
}

namespace {
// Evaluated at compile time: row i must describe the kind with value i. The size test takes color
// as the last kind, so a row added beyond it stops the build until that bound is moved.
constexpr bool kinds_in_enum_order() {
    for (std::size_t i = 0; i < SELECTION_KINDS.size(); ++i) {
        if (static_cast<std::size_t>(SELECTION_KINDS[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(kinds_in_enum_order() &&
                  SELECTION_KINDS.size() == static_cast<std::size_t>(SelectionKind::color) + 1,
              "one row of SELECTION_KINDS per SelectionKind, in the enum's order");
}  // namespace

std::string selection_name(SelectionKind kind) {
    return std::string(selection_kind_info(kind).name);
}

// The rectangle keeps the bounding box's own origin, which need not be (0, 0), so positions inside
// it are desktop positions and not offsets from its corner.
QRect virtual_screen_rect(const std::vector<platform::Monitor>& monitors) {
    if (monitors.empty()) {
        return {0, 0, 1920, 1080};
    }
    const platform::Rect box = platform::bounding_box(monitors);
    return {box.x, box.y, box.width, box.height};
}

// ---------------------------------------------------------------- RegionSelector

namespace {
// Kinds whose table rows name the same index_of share one remembered target index.
SelectionKind index_key(SelectionKind kind) {
    return selection_kind_info(kind).index_of;
}
}  // namespace

RegionSelector::RegionSelector(Hooks hooks) : hooks_(std::move(hooks)) {}

// The overlay has no Qt parent to delete it and holds a reference to this selector, so it must not
// outlive it. Deleting a null pointer is harmless.
RegionSelector::~RegionSelector() {
    delete overlay_.data();
}

void RegionSelector::set_handler(SelectionKind kind, Handler handler) {
    handlers_[kind] = std::move(handler);
}

// Empty until a selection has been started for this slot. The value stays after the selection
// ends, since cancel_selection does not clear it.
std::optional<int> RegionSelector::target_index(SelectionKind kind) const {
    auto it = target_indexes_.find(index_key(kind));
    if (it == target_indexes_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void RegionSelector::_log(const std::string& text) const {
    if (hooks_.log) {
        hooks_.log(text);
    }
}

std::vector<platform::Monitor> RegionSelector::_monitors() const {
    if (hooks_.monitors) {
        return hooks_.monitors();
    }
    return qt_monitors();
}

// The old selection is cancelled before the new state is written, as cancel_selection resets the
// flags. on_point_ is cleared here because cancelling leaves it alone, and a leftover callback
// would take the first press as a point pick.
void RegionSelector::start_selection(SelectionKind kind, int target_index) {
    cancel_selection();  // one overlay at a time
    _log("开始" + selection_name(kind) + "区域选择...");
    is_selecting_ = true;
    selection_type_ = kind;
    target_indexes_[index_key(kind)] = target_index;
    on_point_ = nullptr;
    _open(false);
}

void RegionSelector::start_point_pick(std::function<void(int, int)> on_point) {
    cancel_selection();
    is_selecting_ = true;
    // Without a kind, on_mouse_up returns early, so a point pick cannot produce a region.
    selection_type_.reset();
    on_point_ = std::move(on_point);
    _open(true);
}

void RegionSelector::_open(bool point_mode) {
    const std::vector<platform::Monitor> monitors = _monitors();
    const QRect area = virtual_screen_rect(monitors);
    origin_ = area.topLeft();
    dragging_ = false;
    overlay_ =
        new SelectionOverlay(*this, area, DesktopGeometry::of_qt_screens(monitors), point_mode);
    overlay_->show();
    overlay_->raise();
    overlay_->activateWindow();
    overlay_->setFocus(Qt::ActiveWindowFocusReason);
}

// Closes the overlay for finished selections as well as abandoned ones, and may be called when
// nothing is open.
void RegionSelector::cancel_selection() {
    if (is_selecting_) {
        _log("已取消区域选择");
    }
    is_selecting_ = false;
    dragging_ = false;
    if (overlay_) {
        SelectionOverlay* o = overlay_.data();
        // Cleared before the window is hidden, so mouse events still on their way to the old
        // overlay find no overlay and are dropped.
        overlay_ = nullptr;
        o->hide();
        o->deleteLater();  // may be inside one of its own event handlers
    }
}

void RegionSelector::on_mouse_down(QPoint global) {
    if (!overlay_) {
        return;
    }
    // In point mode the press itself is the answer. The callback is moved out and the member
    // emptied before the call, so it runs once, and the overlay closes after it returns.
    if (on_point_) {
        auto on_point = std::move(on_point_);
        on_point_ = nullptr;
        on_point(global.x(), global.y());
        cancel_selection();
        return;
    }
    start_ = global;
    dragging_ = true;
    overlay_->set_drawn_rect({});
}

void RegionSelector::on_mouse_drag(QPoint global) {
    if (!overlay_ || !dragging_) {
        return;
    }
    // start_ is kept in desktop coordinates and converted along with the current point for drawing
    // only. Widget points (50, 80) and (20, 100) give a box at (20, 80), 30 wide and 20 high.
    const QPoint a = overlay_->to_widget(start_);
    const QPoint b = overlay_->to_widget(global);
    overlay_->set_drawn_rect(QRect(std::min(a.x(), b.x()), std::min(a.y(), b.y()),
                                   std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
}

void RegionSelector::on_mouse_up(QPoint global) {
    if (!overlay_ || !dragging_ || !selection_type_) {
        return;
    }
    dragging_ = false;
    const SelectionKind kind = *selection_type_;
    // Uses the two desktop points and not the drawn box, so the result does not pick up the
    // rounding done for painting.
    const auto region = normalize_selection(start_.x(), start_.y(), global.x(), global.y());
    if (!region) {
        // Out of the way first, so the box is not hidden under an always-on-top overlay.
        overlay_->hide();
        if (hooks_.warn) {
            hooks_.warn("警告", "选择的区域太小，请重新选择");
        } else {
            QMessageBox::warning(nullptr, QStringLiteral("警告"),
                                 QStringLiteral("选择的区域太小，请重新选择"));
        }
        cancel_selection();
        return;
    }
    const auto remembered = target_indexes_.find(index_key(kind));
    const int index = remembered == target_indexes_.end() ? 0 : remembered->second;
    // A copy, so a handler that replaces itself through set_handler does not destroy the function
    // being run. Testing count() keeps operator[] from adding an empty entry.
    const Handler handler = handlers_.count(kind) ? handlers_[kind] : Handler{};
    // Kinds marked closes_first get their region with the overlay already gone, and after_close is
    // not called for them. For the others the order is on_region, close, after_close.
    if (selection_kind_info(kind).closes_first) {
        cancel_selection();
        if (handler.on_region) {
            handler.on_region(*region, index);
        }
        return;
    }
    if (handler.on_region) {
        handler.on_region(*region, index);
    }
    cancel_selection();
    if (handler.after_close) {
        handler.after_close();
    }
}

// ---------------------------------------------------------------- SelectionOverlay

SelectionOverlay::SelectionOverlay(RegionSelector& selector, const QRect& geometry,
                                   DesktopGeometry desktop, bool point_mode)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      selector_(selector),
      point_mode_(point_mode),
      desktop_(std::move(desktop)),
      logical_area_(desktop_.to_logical(geometry)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowOpacity(0.3);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(logical_area_);
    // The grab happens in the constructor, before _open shows the window, so the overlay does not
    // appear in its own backdrop.
    if (qt_on_x11()) {
        backdrop_ = grab_screens(logical_area_);
    }
}

QPoint SelectionOverlay::to_virtual(const QMouseEvent* event) const {
    return desktop_.to_desktop(event->globalPosition());
}

// Subtracts in floating point and rounds once at the end: a logical x of -1000.4 in an area
// starting at -1280 gives 279.6, drawn at 280.
QPoint SelectionOverlay::to_widget(QPoint desktop) const {
    return (desktop_.to_logical(desktop) - QPointF(logical_area_.topLeft())).toPoint();
}

void SelectionOverlay::set_drawn_rect(const QRect& r) {
    rect_ = r;
    update();
}

void SelectionOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor veil = palette().window().color();
    if (!backdrop_.isNull()) {
        p.drawPixmap(0, 0, backdrop_);
        veil.setAlphaF(0.3);
    }
    p.fillRect(rect(), veil);
    if (point_mode_) {
        p.setPen(QColor("red"));
        p.setFont(Theme::named_font("Arial", 16));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("请点击要记录的屏幕位置"));
    }
    // A default QRect is null, so set_drawn_rect({}) on a new press removes the previous box.
    if (!rect_.isNull()) {
        QColor fill("red");
        // Over a backdrop the fill needs its own transparency; otherwise the window's opacity
        // thins the solid red.
        if (!backdrop_.isNull()) {
            fill.setAlphaF(0.3);
        }
        p.setPen(QPen(QColor("red"), 2));
        p.setBrush(fill);
        p.drawRect(rect_);
    }
}

void SelectionOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        selector_.on_mouse_down(to_virtual(event));
    }
}

void SelectionOverlay::mouseMoveEvent(QMouseEvent* event) {
    // Move events carry no single button, so the held ones are read from buttons().
    if (event->buttons() & Qt::LeftButton) {
        selector_.on_mouse_drag(to_virtual(event));
    }
}

void SelectionOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        selector_.on_mouse_up(to_virtual(event));
    }
}

void SelectionOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        selector_.cancel_selection();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Ends a close request from the window system the same way as Escape, leaving hiding and deletion
// to cancel_selection.
void SelectionOverlay::closeEvent(QCloseEvent* event) {
    event->ignore();  // the selector owns the window's end
    selector_.cancel_selection();
}

}  // namespace zerivo::ui
