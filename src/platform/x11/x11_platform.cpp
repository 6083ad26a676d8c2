// X11 backend: to be filled in (monitors, capture, XTest input, XInput 2 listeners, windows).
#include <stdexcept>

#include "platform/platform.h"

namespace zerivo::platform {

std::unique_ptr<Platform> create_native_platform() {
    throw std::runtime_error("X11 platform backend not built yet");
}

}  // namespace zerivo::platform
