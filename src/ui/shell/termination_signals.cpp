#include "ui/shell/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace zerivo::ui {

#if defined(Q_OS_UNIX)

namespace {

// The write end of the self-pipe: a signal handler may only write a byte.
int g_wake_fd = -1;

extern "C" void on_termination_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_wake_fd, &byte, 1);
    errno = saved;
}

}  // namespace

void close_on_termination_signals(std::function<void()> on_request) {
    if (g_wake_fd >= 0 || QCoreApplication::instance() == nullptr) {
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    g_wake_fd = fds[1];
    auto* notifier =
        new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [fd = fds[0], on_request = std::move(on_request)] {
                         char buffer[64];
                         while (::read(fd, buffer, sizeof buffer) > 0) {
                         }
                         if (on_request) {
                             on_request();
                         }
                     });
    struct sigaction action = {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(sig, &action, nullptr);
    }
}

#else

void close_on_termination_signals(std::function<void()>) {}

#endif

}  // namespace zerivo::ui
