#include "ui/qt_ui_shell.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QStyle>
#include <QWidget>

#include "ui/main_window.h"

namespace zerivo::ui {

QtUiShell::QtUiShell(QApplication& qt_app) : qt_app_(qt_app) {}

QtUiShell::~QtUiShell() { destroy_window(); }

void QtUiShell::init_theme() {
    // Light appearance: Qt's Fusion style with its default (light) palette, whatever the desktop
    // theme says. (On Windows Qt 6 is per-monitor DPI aware by itself.)
    qt_app_.setStyle("Fusion");
    qt_app_.setPalette(qt_app_.style()->standardPalette());
}

void QtUiShell::create_main_window(const std::string& title, int width, int height,
                                   int min_width, int min_height,
                                   std::function<void()> on_close_request) {
    window_ = new MainWindow(std::move(on_close_request));
    window_->setWindowTitle(QString::fromStdString(title));
    window_->resize(width, height);
    window_->setMinimumSize(min_width, min_height);
}

bool QtUiShell::set_window_icon(const std::string& path) {
    QIcon icon(QString::fromStdString(path));
    if (icon.isNull() || icon.availableSizes().isEmpty()) {
        return false;
    }
    if (window_) {
        window_->setWindowIcon(icon);
    }
    qt_app_.setWindowIcon(icon);
    return true;
}

void QtUiShell::create_layout(ZerivoOCR& /*app*/) {
    // The pages come with the user-interface work; until then the window is an empty frame.
    if (window_) {
        window_->setCentralWidget(new QWidget(window_));
        window_->show();
    }
}

void QtUiShell::show_message(const std::string& title, const std::string& text) {
    QMessageBox::information(window_, QString::fromStdString(title), QString::fromStdString(text));
}

void QtUiShell::process_events() { QApplication::processEvents(); }

int QtUiShell::run_event_loop() { return qt_app_.exec(); }

void QtUiShell::quit_event_loop() { qt_app_.quit(); }

void QtUiShell::destroy_window() {
    delete window_;
    window_ = nullptr;
}

}  // namespace zerivo::ui
