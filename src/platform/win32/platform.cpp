// The Windows backend: one bundle of facilities. Win32 calls may come from any thread, so the
// facilities share nothing but what Windows itself keeps.
#include "platform/win32/win32_platform.h"

#include "platform/native_platform.h"
#include "platform/win32/win32_internal.h"

namespace zerivo::platform {

std::unique_ptr<Platform> create_win32_platform() {
    BackendParts parts;
    parts.os_name = "Windows";
    parts.screen = win32::make_screen();
    parts.input = win32::make_input();
    parts.windows = win32::make_windows();
    parts.permissions = win32::make_permissions();
    // Every default ability (PrintWindow draws even a covered window itself); the listener
    // is the system's own component, so it names no requirement.
    parts.capabilities.native_keys = NativeKeys::Win32;
    parts.make_keyboard_listener = win32::make_key_listener;
    parts.make_mouse_listener = win32::make_mouse_listener;
    return make_native_platform(std::move(parts));
}

std::unique_ptr<Platform> create_native_platform() {
    return create_win32_platform();
}

}  // namespace zerivo::platform
