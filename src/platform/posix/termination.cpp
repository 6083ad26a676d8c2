// POSIX termination requests: SIGTERM, SIGINT and SIGHUP write one byte into a self-pipe (all a
// signal handler may safely do); the GUI's event loop reads the other end.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/process_env.h"

namespace zerivo::platform {

namespace {

int g_wake_fd = -1;  // the write end, for the handler

extern "C" void on_termination_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_wake_fd, &byte, 1);
    errno = saved;
}

}  // namespace

int termination_request_fd() {
    static std::once_flag once;
    static int read_fd = -1;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        g_wake_fd = fds[1];
        read_fd = fds[0];
        struct sigaction action = {};
        action.sa_handler = on_termination_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            ::sigaction(sig, &action, nullptr);
        }
    });
    return read_fd;
}

void drain_termination_requests(int fd) {
    char buffer[64];
    while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace zerivo::platform
