#include "ui/shell/termination_signals.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include "platform/process_env.h"

namespace zerivo::ui {

namespace {

// A modal box runs an event loop of its own, and the code that opened it waits below that loop
// for its answer. Ending the program from inside that loop would destroy the window under the
// box (which belongs to it) and let the waiting code go on with a window that is gone. So the
// boxes are dismissed first, as if their user had closed them, and the request is carried out
// once no box is open any more.
void run_outside_modal_boxes(const std::function<void()>& request) {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        QTimer::singleShot(10, QCoreApplication::instance(),
                           [request] { run_outside_modal_boxes(request); });
        return;
    }
    request();
}

}  // namespace

void close_on_termination_signals(std::function<void()> on_request) {
    static bool installed = false;
    if (installed || QCoreApplication::instance() == nullptr) {
        return;
    }
    const int fd = platform::termination_request_fd();
    if (fd < 0) {
        return;
    }
    installed = true;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [fd, on_request = std::move(on_request)] {
                         platform::drain_termination_requests(fd);
                         if (on_request) {
                             run_outside_modal_boxes(on_request);
                         }
                     });
}

}  // namespace zerivo::ui
