#pragma once
// X11-only entry points beside create_native_platform(), for tests and benchmarks that
// compare the backend's own alternatives. No X11 header is included here.

#include <memory>

#include "platform/platform.h"

namespace zerivo::platform {

struct X11Options {
    // Capture (screen and windows) through MIT-SHM where the server allows it; false forces
    // plain XGetImage.
    // create_native_platform() turns it off when ZERIVO_X11_NO_SHM is set to a non-empty value.
    bool use_shm = true;
};

std::unique_ptr<Platform> create_x11_platform(const X11Options& options);

// Whether an X11 screen captures through MIT-SHM: after the first capture, true only when
// the server actually accepted the shared segment.
bool x11_capture_uses_shm(Screen& screen);

}  // namespace zerivo::platform
