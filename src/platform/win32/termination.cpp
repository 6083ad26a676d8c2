// Windows ends a GUI program through its windows (WM_CLOSE, WM_ENDSESSION), which the GUI
// toolkit handles; there is no request to watch besides those.
#include "platform/process_env.h"

namespace zerivo::platform {

int termination_request_fd() {
    return -1;
}

void drain_termination_requests(int) {}

}  // namespace zerivo::platform
