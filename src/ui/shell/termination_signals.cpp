#include "ui/shell/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/process_env.h"

namespace zerivo::ui {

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
                             on_request();
                         }
                     });
}

}  // namespace zerivo::ui
