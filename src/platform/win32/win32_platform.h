#pragma once
// Windows-only entry points beside create_native_platform(), for the backend's own tests. No
// Windows header is included here.

#include <memory>

#include "platform/platform.h"

namespace zerivo::platform {

std::unique_ptr<Platform> create_win32_platform();

}  // namespace zerivo::platform
