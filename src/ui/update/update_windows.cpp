/*
 * Builds the release check's dialogs as Qt widgets and hands web addresses to the desktop's
 * browser. Each dialog is made afresh, parented to the main window, filled, and passed to
 * _present, which places it and shows it without waiting. Clicks arrive later through the event
 * loop, so the handlers carry their own copies of what they need. A dialog deletes itself on
 * closing, which also clears last_.
 */
#include "ui/update/update_windows.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace zerivo::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QFont arial(int points, bool bold) {
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

}  // namespace

// Centred over the main window; a main window not laid out yet (under 100 pixels either way)
// counts as 1050 × 700 centred on the screen.
void QtUpdateWindows::_present(QWidget* window) {
    QRect over;
    if (main_window_ && main_window_->width() >= 100 && main_window_->height() >= 100) {
        over = main_window_->frameGeometry();
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1050, 700);
        over = QRect(0, 0, 1050, 700);
        over.moveCenter(area.center());
    }
    // The callers have already called resize, so size() is meaningful before the first show. For a
    // 450 × 400 dialog over a 1050 × 700 rectangle at (0, 0), the centre is (524, 349) and the top
    // left lands at (300, 150).
    QRect r(QPoint(0, 0), window->size());
    r.moveCenter(over.center());
    window->move(r.topLeft());
    // Modality has to be set before show(); Qt does not apply a change to a window already
    // visible.
    window->setWindowModality(Qt::ApplicationModal);
    // Without this a closed dialog would only be hidden, staying a child of the main window, and
    // last_ would not turn null.
    window->setAttribute(Qt::WA_DeleteOnClose);
    last_ = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void QtUpdateWindows::show_update(const update::UpdateNotice& notice) {
    auto* dlg = new QDialog(main_window_);
    dlg->setObjectName("updateNotification");
    dlg->setWindowTitle(QStringLiteral("发现新版本"));
    dlg->resize(450, 400);
    dlg->setMinimumSize(450, 400);
    auto* column = new QVBoxLayout(dlg);
    column->setContentsMargins(20, 20, 20, 20);

    auto* heading = new QLabel(q("发现新版本: v" + notice.version), dlg);
    heading->setObjectName("updateHeading");
    heading->setFont(arial(12, true));
    column->addWidget(heading);
    auto* date = new QLabel(q("发布日期: " + notice.date), dlg);
    date->setObjectName("updateDate");
    column->addWidget(date);
    auto* label = new QLabel(QStringLiteral("更新内容:"), dlg);
    label->setFont(arial(10, true));
    column->addWidget(label);
    auto* notes = new QPlainTextEdit(q(notice.notes), dlg);
    notes->setObjectName("updateNotes");
    notes->setReadOnly(true);
    notes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Room for eight lines and 8 pixels over: a line spacing of 15 gives 128.
    notes->setMinimumHeight(notes->fontMetrics().lineSpacing() * 8 + 8);
    column->addWidget(notes, 1);

    auto* row = new QHBoxLayout;
    auto* view = new QPushButton(QStringLiteral("查看更新"), dlg);
    auto* later = new QPushButton(QStringLiteral("稍后提醒"), dlg);
    auto* ignore = new QPushButton(QStringLiteral("忽略此版本"), dlg);
    row->addWidget(view);
    row->addWidget(later);
    row->addWidget(ignore);
    column->addLayout(row);
    // The notice belongs to the caller and may be gone by the time of the click, so the function
    // is copied. An empty one makes the button do nothing.
    QObject::connect(view, &QPushButton::clicked, dlg, [fn = notice.open_download] {
        if (fn) {
            fn();
        }
    });
    QObject::connect(later, &QPushButton::clicked, dlg, &QDialog::close);
    QObject::connect(ignore, &QPushButton::clicked, dlg, [dlg, fn = notice.ignore] {
        if (fn) {
            fn();
        }
        dlg->close();
    });
    _present(dlg);
}

void QtUpdateWindows::show_up_to_date() {
    auto* dlg = new QDialog(main_window_);
    dlg->setObjectName("upToDate");
    dlg->setWindowTitle(QStringLiteral("检查更新"));
    dlg->resize(300, 150);
    auto* column = new QVBoxLayout(dlg);
    auto* heading = new QLabel(QStringLiteral("检查更新"), dlg);
    heading->setFont(arial(12, true));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto* text = new QLabel(QStringLiteral("当前已是最新版本！"), dlg);
    text->setWordWrap(true);
    text->setMaximumWidth(260);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text, 0, Qt::AlignHCenter);
    auto* ok = new QPushButton(QStringLiteral("确定"), dlg);
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::close);
    column->addWidget(ok, 0, Qt::AlignHCenter);
    _present(dlg);
}

// True means that the desktop accepted the address, not that a page loaded. The scheme is not
// checked here; VersionChecker::open_update_link does that before calling.
bool QtUpdateWindows::open_url(const std::string& url, std::string& error) {
    if (QDesktopServices::openUrl(QUrl(q(url)))) {
        return true;
    }
    error = "无法打开浏览器: " + url;
    return false;
}

}  // namespace zerivo::ui
