/*
 * Implements the themed input and display widgets and the builders that place them. The number
 * field filters keys as they arrive, then judges the whole text on key release and focus loss,
 * falling back to the text remembered at focus. The card, switch and drop-down arrow are painted
 * by hand with QPainter, while the button and the number field's border are restyled through their
 * own style sheets. Fonts, sizes and most colours come from Theme, and variables are tied to
 * widgets through the binding helpers.
 */
#include "ui/shell/widgets.h"

#include <QBoxLayout>
#include <QColor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include "core/text.h"
#include "ui/shell/binding.h"
#include "ui/shell/theme.h"

namespace zerivo::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// These two texts are normal halfway states while a number is being typed, so they are neither
// reverted nor marked as valid.
bool is_empty_or_minus(const QString& text) {
    return text.isEmpty() || text == "-";
}

}  // namespace

// ---------------------------------------------------------------- NumericEntry

NumericEntry::NumericEntry(QWidget* parent) : QLineEdit(parent) {
    _init();
}

NumericEntry::NumericEntry(const TextVarPtr& var, QWidget* parent)
    : QLineEdit(parent), text_var_(var) {
    // An empty variable becomes "0" before binding, so the variable itself holds a number and not
    // just the field. _init runs after the binding because it takes the field's text as the first
    // remembered value.
    if (text_var_ && text_var_->get().empty()) {
        text_var_->set("0");
    }
    bind_line_edit(this, text_var_);
    _init();
}

NumericEntry::NumericEntry(const IntVarPtr& var, QWidget* parent)
    : QLineEdit(parent), int_var_(var) {
    bind_to_widget<int, QLineEdit>(this, int_var_, [](QLineEdit* e, const int& v) {
        // Compares numbers, not texts: a text that already parses to v stays as typed. Rewriting
        // it would move the cursor to the end while the user is editing.
        const auto shown = parse_int(e->text().toStdString());
        if (!shown || *shown != v) {
            e->setText(QString::number(v));
        }
    });
    if (int_var_) {
        connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
            const auto v = parse_int(text.toStdString());
            // Text that parse_int rejects leaves the variable at its last value. The inequality
            // test also stops the echo when the variable's own change has just rewritten the
            // field.
            if (v && int_var_->get() != *v) {
                int_var_->set(*v);
            }
        });
    }
    _init();
}

void NumericEntry::_init() {
    setFixedHeight(Theme::dim("input_height"));
    remembered_ = text();
    if (is_empty_or_minus(remembered_)) {
        remembered_ = "0";
    }
    _set_border(Theme::color("border"));
}

bool NumericEntry::reads_as_number(const QString& text) {
    // A sign may stand only at the front or right after the exponent letter, which is why "1-2"
    // fails. "5." and ".5" both match, and so do surrounding spaces.
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    return number.match(text).hasMatch();
}

double NumericEntry::get_value(double fallback) const {
    const QString t = text();
    if (is_empty_or_minus(t) || !reads_as_number(t)) {
        return fallback;
    }
    // Trimmed because the pattern accepts spaces around the number.
    return t.trimmed().toDouble();
}

void NumericEntry::keyPressEvent(QKeyEvent* event) {
    // Backspace, Tab, Return and Escape carry a control character as their text, so they must be
    // let through here or the filter below would swallow them.
    switch (event->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Tab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Left:
        case Qt::Key_Right:
            QLineEdit::keyPressEvent(event);
            return;
        default:
            break;
    }
    const QString t = event->text();
    if (t.isEmpty()) {
        QLineEdit::keyPressEvent(event);  // modifiers, navigation and function keys
        return;
    }
    // Judges one character without its position, so "5-" can be typed; _check puts it right when
    // the key is released.
    if (t.size() == 1 && (t[0].isDigit() || t[0] == '-')) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();  // any other character (and control characters) changes nothing
}

// The base class handles the key first and the text is judged afterwards. With "5" remembered,
// typing "-" gives "5-", which does not read as a number, so the field returns to "5".
void NumericEntry::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    _check();
}

void NumericEntry::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (text() == "0" || text() == "0.0") {
        clear();
    }
    // Read after the clear, so a field that showed "0" remembers an empty text; _check turns that
    // back into "0" if it has to revert.
    remembered_ = text();
}

void NumericEntry::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Must come before _check, which accepts an empty text or "-" and would leave it standing. A
    // field left empty therefore ends with "0" and the success border.
    if (is_empty_or_minus(text())) {
        _set_zero();
    }
    _check();
}

// Sets the bound variable first, text before integer, and then makes sure that the field shows the
// zero too.
void NumericEntry::_set_zero() {
    if (text_var_) {
        text_var_->set("0");
    } else if (int_var_) {
        int_var_->set(0);
    }
    if (text() != "0") {
        setText("0");  // also when no variable is bound, or the variable held 0 already
    }
}

void NumericEntry::_check() {
    const QString t = text();
    if (is_empty_or_minus(t)) {
        _set_border(Theme::color("border"));
        return;
    }
    if (reads_as_number(t)) {
        _set_border(Theme::color("success"));
        return;
    }
    // The remembered text may itself be empty or "-", and in that case "0" is used. With an
    // integer variable bound, this setText also reaches the variable through textChanged.
    setText(is_empty_or_minus(remembered_) ? QStringLiteral("0") : remembered_);
    _set_border(Theme::color("border"));
}

void NumericEntry::_set_border(const std::string& color) {
    // Skips the style sheet when the colour is unchanged, since setting one makes Qt restyle the
    // widget and _check runs on every key release. border_color_ starts empty, so the call from
    // _init does apply.
    if (border_color_ == color) {
        return;
    }
    border_color_ = color;
    setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; }").arg(q(color)));
}

// ---------------------------------------------------------------- CardFrame

CardFrame::CardFrame(QWidget* parent) : CardFrame(parent, Options{}) {}

CardFrame::CardFrame(QWidget* parent, Options options)
    : QFrame(parent),
      fill_(options.fill.value_or(Theme::color("card_bg"))),
      border_color_(options.border_color.value_or(Theme::color("border"))),
      border_width_(options.border_width.value_or(1)),
      corner_radius_(options.corner_radius.value_or(Theme::dim("card_corner_radius"))) {
    setAttribute(Qt::WA_StyledBackground, false);
}

void CardFrame::set_fill(const std::string& fill) {
    fill_ = fill;
    update();
}

void CardFrame::set_border_color(const std::string& color) {
    border_color_ = color;
    update();
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the rectangle shrinks by half the border to keep the line
    // inside the widget. With a border of 1, a 100 x 40 card gets a path of 99 x 39 starting at
    // (0.5, 0.5).
    const qreal half = border_width_ / 2.0;
    QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    QPainterPath path;
    path.addRoundedRect(r, corner_radius_, corner_radius_);
    if (fill_ != "transparent") {
        p.fillPath(path, QColor(q(fill_)));
    }
    // The test is needed because a QPen of width 0 still draws a one-pixel line.
    if (border_width_ > 0) {
        p.setPen(QPen(QColor(q(border_color_)), border_width_));
        p.drawPath(path);
    }
}

// ---------------------------------------------------------------- AnimatedButton

AnimatedButton::AnimatedButton(const QString& text, QWidget* parent)
    : AnimatedButton(text, parent, Options{}) {}

// press_color_ and current_fill_ are computed from fill_ and hover_, so those two must stay
// declared first in the class. _apply_style comes last because its padding depends on whether a
// fixed width was set.
AnimatedButton::AnimatedButton(const QString& text, QWidget* parent, Options options)
    : QPushButton(text, parent),
      fill_(options.fill.value_or(Theme::color("primary"))),
      hover_(options.hover.value_or(Theme::color("primary_hover"))),
      press_color_(resolve_press_color(fill_, hover_, options.press_color)),
      current_fill_(fill_),
      text_color_(std::move(options.text_color)),
      corner_radius_(options.corner_radius) {
    setFont(Theme::qfont(options.font));
    setCursor(Qt::PointingHandCursor);
    if (options.width > 0) {
        setFixedWidth(options.width);
    }
    if (options.height > 0) {
        setFixedHeight(options.height);
    }
    _apply_style();
}

std::string AnimatedButton::resolve_press_color(const std::string& fill, const std::string& hover,
                                                const std::optional<std::string>& press_color) {
    if (press_color) {
        return *press_color;
    }
    if (!fill.empty() && fill != "transparent") {
        // Example: "#ffffff" has channels of 255, and 255 * 0.8 = 204, so the press colour is
        // "#cccccc".
        return darken_color(fill, 0.2);
    }
    return hover;
}

void AnimatedButton::mousePressEvent(QMouseEvent* event) {
    // A transparent button keeps its look while pressed; its press colour is never applied.
    if (event->button() == Qt::LeftButton && fill_ != "transparent") {
        current_fill_ = press_color_;
        _apply_style();
    }
    QPushButton::mousePressEvent(event);
}

void AnimatedButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && fill_ != "transparent") {
        // The normal fill is restored before the base call, because that call emits clicked() and
        // the handlers should find the button in its resting look.
        current_fill_ = fill_;
        _apply_style();
    }
    QPushButton::mouseReleaseEvent(event);
}

void AnimatedButton::_apply_style() {
    const bool pressed_look = current_fill_ != fill_;
    const QString bg = q(current_fill_);
    // The pointer is over the button during a press, so the hover rule would win over the plain
    // background. Giving it the same colour keeps the press colour visible.
    const QString hover = pressed_look ? bg : q(hover_);
    QString disabled_bg = bg;
    QColor c(bg);
    // "transparent" is a valid QColor with zero channels, so without the second test a disabled
    // transparent button would turn into translucent black. Other fills keep their channels and
    // get alpha 110.
    if (c.isValid() && current_fill_ != "transparent") {
        disabled_bg =
            QStringLiteral("rgba(%1, %2, %3, 110)").arg(c.red()).arg(c.green()).arg(c.blue());
    }
    // Each arg() call fills the lowest markers still left, so the order of the chain must match
    // the numbering. The padding is 0 for a fixed width, leaving the text all the room, and 4
    // pixels otherwise.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                 "border-radius: %3px; padding: 0px %6px; }"
                                 "QPushButton:hover { background: %4; }"
                                 "QPushButton:disabled { background: %5; color: #F3F4F6; }")
                      .arg(bg, q(text_color_))
                      .arg(corner_radius_)
                      .arg(hover, disabled_bg)
                      .arg(minimumWidth() == maximumWidth() ? 0 : 4));
}

// ---------------------------------------------------------------- ToggleSwitch

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize ToggleSwitch::sizeHint() const {
    return {36, 20};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the default 36 x 20 the track is 34 x 16 with end radius 8, and the knob is 16 - 4 = 12
    // across. Its left edge is at 3 when off and at 35 - 2 - 12 = 21 when on, which leaves 2
    // pixels of track around it.
    const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
    QColor on = Theme::qcolor("primary");
    QColor off("#D1D5DB");
    if (!isEnabled()) {
        on.setAlpha(110);
        off.setAlpha(110);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : off);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(QColor("#ffffff"));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

// ---------------------------------------------------------------- OptionMenu

void OptionMenu::paintEvent(QPaintEvent* event) {
    // The base class paints the whole box first, since the arrow has to lie on top of it.
    QComboBox::paintEvent(event);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QRect arrow =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, this);
    if (!arrow.isValid()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor("#ffffff"), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = QRectF(arrow).center();
    QPolygonF chevron;
    // Three points around the centre of the arrow area make an open "v", 7 pixels wide and 3.5
    // high.
    chevron << QPointF(c.x() - 3.5, c.y() - 1.5) << QPointF(c.x(), c.y() + 2)
            << QPointF(c.x() + 3.5, c.y() - 1.5);
    p.drawPolyline(chevron);
}

// ---------------------------------------------------------------- builders

QLabel* create_section_title(QWidget* parent, const QString& text, int level) {
    auto* label = new QLabel(text, parent);
    std::string font = "sm";
    std::string color = "text_secondary";
    if (level == 1) {
        font = "lg";
        color = "text_primary";
    } else if (level == 2) {
        font = "base";
        color = "text_primary";
    }
    label->setFont(Theme::qfont(font));
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(q(Theme::color(color))));
    return label;
}

QFrame* create_divider(QWidget* parent, int height, std::pair<int, int> pady) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(height);
    line->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(q(Theme::color("border"))));
    // A parent with another kind of layout, such as a grid, gives null here, and the line is then
    // returned without being placed. With no parent at all the caller owns it.
    auto* layout = qobject_cast<QBoxLayout*>(parent ? parent->layout() : nullptr);
    if (parent != nullptr && parent->layout() == nullptr) {
        layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    if (layout != nullptr) {
        layout->addSpacing(pady.first);
        layout->addWidget(line);
        layout->addSpacing(pady.second);
    }
    return line;
}

std::pair<OptionMenu*, QFrame*> create_bordered_option_menu(QWidget* parent,
                                                            const std::vector<std::string>& values,
                                                            const TextVarPtr& var, int width,
                                                            int height) {
    auto* outer = new QFrame(parent);
    outer->setObjectName("optionOuter");
    // The selector by object name keeps the border colour on this frame; a bare rule would also
    // reach the widgets inside it.
    outer->setStyleSheet(
        QStringLiteral("QFrame#optionOuter { background: %1; border-radius: 6px; }")
            .arg(q(Theme::color("border"))));
    // The two extra pixels and the 1-pixel margins below let the outer frame show as the border: a
    // 70 x 24 menu sits in a 72 x 26 frame. The inner radius is one less than the outer, so the
    // line follows the corners.
    outer->setFixedSize(width + 2, height + 2);
    auto* outer_layout = new QVBoxLayout(outer);
    outer_layout->setContentsMargins(1, 1, 1, 1);
    auto* inner = new QFrame(outer);
    inner->setObjectName("optionInner");
    inner->setStyleSheet(
        QStringLiteral("QFrame#optionInner { background: #ffffff; border-radius: 5px; }"));
    outer_layout->addWidget(inner);
    auto* inner_layout = new QVBoxLayout(inner);
    inner_layout->setContentsMargins(0, 0, 0, 0);
    auto* menu = new OptionMenu(inner);
    for (const auto& v : values) {
        menu->addItem(q(v));
    }
    menu->setFixedSize(width, height);
    menu->setFont(Theme::qfont("sm"));
    inner_layout->addWidget(menu);
    // Bound after the items are added, so the list is complete when the variable is tied to it.
    if (var) {
        bind_combo(menu, var);
    }
    if (auto* layout = qobject_cast<QBoxLayout*>(parent ? parent->layout() : nullptr)) {
        layout->addWidget(outer, 0, Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {menu, outer};
}

}  // namespace zerivo::ui
