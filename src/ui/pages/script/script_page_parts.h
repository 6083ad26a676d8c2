#pragma once
// The row pieces the script page's two columns are built from: the command cards on the left
// and the colour-recognition tab on the right look alike.

#include <QString>
#include <string>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace zerivo::ui {

class AnimatedButton;

namespace script_page {

// Fields and buttons of the page's rows.
inline constexpr int ROW_HEIGHT = 24;

// A row's label; the rows' own size ("xs") unless another is named.
QLabel* small_label(QWidget* parent, const QString& text, const char* font = "xs");
// A row button (corner radius 4, ROW_HEIGHT high; `width` 0: as wide as its text).
AnimatedButton* button(QWidget* parent, const QString& text, const std::string& fill,
                       const std::string& hover, int width = 0);
AnimatedButton* primary_button(QWidget* parent, const QString& text, int width = 0);
// A script text box: monospaced, no wrapping.
QPlainTextEdit* code_box(QWidget* parent);

}  // namespace script_page
}  // namespace zerivo::ui
