#pragma once
// macOS-only entry points beside create_native_platform(), for the backend's own tests (which
// on other systems run it against a simulated system). No system header is included here.

#include <memory>

#include "platform/platform.h"

namespace zerivo::platform {

std::unique_ptr<Platform> create_macos_platform();

}  // namespace zerivo::platform
