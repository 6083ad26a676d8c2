// POSIX restart: exec the running binary again with the variable set.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/process_env.h"

namespace zerivo::platform {

bool restart_with_env_if_missing(int /*argc*/, char** argv, const char* name, const char* value) {
    if (std::getenv(name) != nullptr) {
        return true;
    }
    if (setenv(name, value, 1) != 0) {
        return false;
    }
    // The program's own file by its real path: the system names a process after the file it
    // was started from, and through the link "/proc/self/exe" it would be called "exe" (in ps,
    // top, pkill). The link itself serves when the path does not (the file replaced meanwhile).
    std::array<char, 4096> path{};
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n > 0 && static_cast<std::size_t>(n) < path.size() - 1) {
        path[static_cast<std::size_t>(n)] = '\0';
        execv(path.data(), argv);
    }
    execv("/proc/self/exe", argv);
    execvp(argv[0], argv);
    return false;  // all failed; the variable is set for whatever this process loads later
}

void declare_dpi_awareness() {}

void attach_parent_console() {}

void limit_memory_pools() {
#if defined(__GLIBC__)
    // Two pools: the GUI thread and the workers still rarely wait for each other.
    mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace zerivo::platform
