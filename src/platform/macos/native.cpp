// The native backend of a macOS build.
#include "platform/macos/macos_platform.h"

namespace zerivo::platform {

std::unique_ptr<Platform> create_native_platform() {
    return create_macos_platform();
}

}  // namespace zerivo::platform
