#pragma once
// The theme's widgets: number field, bordered card, button that darkens while pressed, switch,
// drop-down with a coloured arrow, and the small builders every page uses.

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/setting_var.h"

class QLabel;

namespace zerivo::ui {

// Single-line number field. Only digits and "-" can be typed (editing and navigation keys
// pass); "0" is cleared on focus; text that does not read as a number is put back to the value
// it had when the field got the focus. Bound to a text or integer SettingVar, or to none.
class NumericEntry : public QLineEdit {
    Q_OBJECT
public:
    explicit NumericEntry(QWidget* parent = nullptr);
    NumericEntry(const TextVarPtr& var, QWidget* parent = nullptr);
    NumericEntry(const IntVarPtr& var, QWidget* parent = nullptr);

    // The content as a real number; `fallback` when empty, "-" or not a number.
    double get_value(double fallback = 0) const;
    // The current border colour ("#E5E7EB" neutral, "#22C55E" after a valid number).
    const std::string& border_color() const { return border_color_; }
    const QString& remembered_value() const { return remembered_; }

    // True when `text` reads as a decimal number ("-5", "3.5", "1e3"; not "1-2", "-", "").
    static bool reads_as_number(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void _init();
    void _check();
    void _set_border(const std::string& color);
    void _set_zero();

    TextVarPtr text_var_;
    IntVarPtr int_var_;
    QString remembered_;
    std::string border_color_;
};

// Frame with card defaults: radius 8, 1-pixel border `border`, fill `card_bg`; painted by
// itself so that child widgets keep their own (transparent) backgrounds.
class CardFrame : public QFrame {
    Q_OBJECT
public:
    struct Options {
        std::optional<std::string> fill;
        std::optional<std::string> border_color;
        std::optional<int> border_width;
        std::optional<int> corner_radius;
    };
    explicit CardFrame(QWidget* parent = nullptr);
    CardFrame(QWidget* parent, Options options);

    void set_fill(const std::string& fill);
    void set_border_color(const std::string& color);
    const std::string& fill() const { return fill_; }
    const std::string& border_color() const { return border_color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string fill_;
    std::string border_color_;
    int border_width_;
    int corner_radius_;
};

// Button whose fill changes to the press colour while the left mouse button is held.
class AnimatedButton : public QPushButton {
    Q_OBJECT
public:
    struct Options {
        std::optional<std::string> fill;   // default `primary`; "transparent" allowed
        std::optional<std::string> hover;  // default `primary_hover`
        std::optional<std::string> press_color;
        std::string text_color = "#ffffff";
        int corner_radius = 6;
        std::string font = "xs";  // size key of the theme
        int width = 0;            // 0: natural
        int height = 0;
    };
    AnimatedButton(const QString& text, QWidget* parent = nullptr);
    AnimatedButton(const QString& text, QWidget* parent, Options options);

    const std::string& fill() const { return fill_; }
    const std::string& current_fill() const { return current_fill_; }
    const std::string& press_color() const { return press_color_; }

    // The press colour rule: the given one; else the fill darkened by 0.2 when it is one
    // colour other than "transparent"; else the hover colour.
    static std::string resolve_press_color(const std::string& fill, const std::string& hover,
                                           const std::optional<std::string>& press_color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _apply_style();

    std::string fill_;
    std::string hover_;
    std::string press_color_;
    std::string current_fill_;
    std::string text_color_;
    int corner_radius_;
};

// An on/off switch without text (36 pixels wide by default).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Drop-down list that draws its own arrow on the arrow button.
class OptionMenu : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// An unplaced label. Level 1: font `lg`, `text_primary`; level 2: `base`, `text_primary`;
// other levels: `sm`, `text_secondary`.
QLabel* create_section_title(QWidget* parent, const QString& text, int level = 1);

// A line of colour `border`, `height` pixels high, added at once across the parent's vertical
// layout (created when the parent has none) with `pady` pixels above and below.
QFrame* create_divider(QWidget* parent, int height = 1, std::pair<int, int> pady = {4, 4});

// A drop-down framed by a one-pixel `border` line. The outer frame is added at once to the
// parent's layout when it has a box layout. Returns (drop-down, outer frame).
std::pair<OptionMenu*, QFrame*> create_bordered_option_menu(QWidget* parent,
                                                            const std::vector<std::string>& values,
                                                            const TextVarPtr& var = nullptr,
                                                            int width = 70, int height = 24);

}  // namespace zerivo::ui
