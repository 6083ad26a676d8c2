#include "ui/pages/script/script_page_parts.h"

#include <QLabel>
#include <QPlainTextEdit>

#include "ui/pages/group_cards.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

namespace zerivo::ui::script_page {

QLabel* small_label(QWidget* parent, const QString& text, const char* font) {
    auto* label = field_label(parent, text);
    label->setFont(Theme::qfont(font));
    return label;
}

AnimatedButton* button(QWidget* parent, const QString& text, const std::string& fill,
                       const std::string& hover, int width) {
    AnimatedButton::Options o;
    o.fill = fill;
    o.hover = hover;
    o.corner_radius = 4;
    o.width = width;
    o.height = ROW_HEIGHT;
    return new AnimatedButton(text, parent, o);
}

AnimatedButton* primary_button(QWidget* parent, const QString& text, int width) {
    return button(parent, text, Theme::color("primary"), Theme::color("primary_hover"), width);
}

QPlainTextEdit* code_box(QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    // Consolas where the system has it; 10 points are 13 pixels on a 96-dpi screen.
    box->setFont(Theme::named_font(Theme::mono_family(), 13));
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    return box;
}

}  // namespace zerivo::ui::script_page
