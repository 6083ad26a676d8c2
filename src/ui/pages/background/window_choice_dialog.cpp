/*
 * Builds a modal list from which one window is picked, along with the status text, row text and
 * screen position that go with it. The constructor adds one row per entry of windows_ in the same
 * order, so a row number doubles as the index into that vector. The OK button and a double click
 * both end in choose_row, which alone sets chosen_ and accepts the dialog. Cancelling leaves
 * chosen_ empty.
 */
#include "ui/pages/background/window_choice_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

namespace zerivo::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

std::string bound_status_text(const std::string& title) {
    // Characters, not bytes: a Chinese letter is one, and so is one outside the basic plane.
    const std::u32string chars = q(title).toStdU32String();
    // A title of exactly 20 characters stays whole; one of 21 becomes its first 20 plus the dots.
    if (chars.size() <= static_cast<std::size_t>(BG_STATUS_TITLE_CHARS)) {
        return "已绑定: " + title;
    }
    const QString cut = QString::fromStdU32String(chars.substr(0, BG_STATUS_TITLE_CHARS));
    return "已绑定: " + cut.toStdString() + "...";
}

std::string window_choice_line(WindowId handle, const std::string& title) {
    return "[" + std::to_string(handle) + "] " + title;
}

QPoint choice_dialog_position(const QRect& main_window, const QRect& screen) {
    QRect main = main_window;
    if (main.width() < 100 || main.height() < 100) {
        main = QRect(screen.x() + (screen.width() - 1050) / 2,
                     screen.y() + (screen.height() - 700) / 2, 1050, 700);
    }
    // 200 and 150 are half of the fixed 400 x 300 set in the constructor; change them together.
    return {main.x() + main.width() / 2 - 200, main.y() + main.height() / 2 - 150};
}

// ---------------------------------------------------------------- choice dialog

WindowChoiceDialog::WindowChoiceDialog(const PageEnv& env, Windows windows, QWidget* parent)
    : QDialog(parent), env_(env), windows_(std::move(windows)) {
    // env_ is kept as a reference, so the PageEnv must outlive the dialog.
    setObjectName("windowChoiceDialog");
    setWindowTitle(QStringLiteral("选择目标窗口"));
    setModal(true);
    setFixedSize(400, 300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* label = new QLabel(QStringLiteral("找到多个匹配窗口，请选择:"), this);
    label->setFont(Theme::qfont("sm"));
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(0, 10, 0, 10);
    column->addWidget(label);

    list_ = new QListWidget(this);
    list_->setObjectName("windowList");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    QFont list_font(QStringLiteral("Arial"));
    list_font.setPointSize(10);
    list_->setFont(list_font);
    // Sorting or filtering the rows here would make choose_row pick the wrong window.
    for (const auto& [handle, title] : windows_) {
        list_->addItem(q(window_choice_line(handle, title)));
    }
    auto* list_box = new QHBoxLayout;
    list_box->setContentsMargins(10, 5, 10, 5);
    list_box->addWidget(list_);
    column->addLayout(list_box, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(100, 10, 0, 10);
    buttons->setSpacing(0);
    AnimatedButton::Options o;
    o.width = 80;
    o.height = 28;
    o.font = "sm";
    ok_ = new AnimatedButton(QStringLiteral("确定"), this, o);
    ok_->setObjectName("okButton");
    cancel_ = new AnimatedButton(QStringLiteral("取消"), this, o);
    cancel_->setObjectName("cancelButton");
    buttons->addWidget(ok_);
    buttons->addSpacing(10);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(ok_, &QPushButton::clicked, this, [this] { confirm(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { choose_row(list_->row(item)); });
}

void WindowChoiceDialog::confirm() {
    const auto selected = list_->selectedItems();
    // With nothing selected, -1 goes on to choose_row, whose range check turns it into the
    // warning.
    choose_row(selected.isEmpty() ? -1 : list_->row(selected.front()));
}

void WindowChoiceDialog::choose_row(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= windows_.size()) {
        env_.show("警告", "请选择一个窗口");
        return;  // the dialog stays open
    }
    // Stored before accept(), so whatever reacts to the dialog closing already finds the choice.
    chosen_ = windows_[static_cast<std::size_t>(row)];
    accept();
}

}  // namespace zerivo::ui
