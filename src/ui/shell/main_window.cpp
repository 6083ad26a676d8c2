/*
 * Hands a close event to the supplied callback and ignores the event itself; the window closes the
 * normal way only without a callback.
 */
#include "ui/shell/main_window.h"

#include <QCloseEvent>

namespace zerivo::ui {

MainWindow::MainWindow(std::function<void()> on_close_request, QWidget* parent)
    : QMainWindow(parent), on_close_request_(std::move(on_close_request)) {}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (on_close_request_) {
        event->ignore();
        on_close_request_();
        return;
    }
    QMainWindow::closeEvent(event);
}

}  // namespace zerivo::ui
