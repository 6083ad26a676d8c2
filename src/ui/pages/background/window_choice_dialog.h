#pragma once
// Choosing the target window when several windows match the title keyword, and the texts of a
// window found and bound.

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/pages/group_cards.h"
#include "vision/window_capture.h"

class QListWidget;

namespace zerivo::ui {

// Status titles longer than this many characters are cut and followed by "...".
inline constexpr int BG_STATUS_TITLE_CHARS = 20;

// "已绑定: {title}" with the title cut to its first 20 characters (not bytes) and "..."
// when it is longer.
std::string bound_status_text(const std::string& title);
// "[{handle}] {title}", one line of the choice dialog.
std::string window_choice_line(WindowId handle, const std::string& title);
// The choice dialog's top-left corner: 400 x 300 centred over the main window's frame; a main
// window under 100 pixels in either direction counts as 1050 x 700 centred on `screen`.
QPoint choice_dialog_position(const QRect& main_window, const QRect& screen);

// "选择目标窗口": one line per window found, "确定" (or a double click) takes the selected one,
// "取消" takes none. "确定" without a selection shows the warning and keeps the dialog open.
class WindowChoiceDialog : public QDialog {
    Q_OBJECT
public:
    using Windows = std::vector<std::pair<WindowId, std::string>>;
    WindowChoiceDialog(const PageEnv& env, Windows windows, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    AnimatedButton* ok_button() const { return ok_; }
    AnimatedButton* cancel_button() const { return cancel_; }
    // The window taken; nothing until "确定" with a selection or a double click.
    const std::optional<std::pair<WindowId, std::string>>& chosen() const { return chosen_; }

    // "确定", and a double click on the line at `row`.
    void confirm();
    void choose_row(int row);

private:
    const PageEnv& env_;
    Windows windows_;
    QListWidget* list_ = nullptr;
    AnimatedButton* ok_ = nullptr;
    AnimatedButton* cancel_ = nullptr;
    std::optional<std::pair<WindowId, std::string>> chosen_;
};

}  // namespace zerivo::ui
