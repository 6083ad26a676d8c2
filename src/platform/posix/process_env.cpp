// POSIX restart: exec the running binary again with the variable set.
#include <unistd.h>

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
    execv("/proc/self/exe", argv);
    execvp(argv[0], argv);
    return false;  // both failed; the variable is set for whatever this process loads later
}

void declare_dpi_awareness() {}

void limit_memory_pools() {
#if defined(__GLIBC__)
    // Two pools: the GUI thread and the workers still rarely wait for each other.
    mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace zerivo::platform
