// The macOS backend: one bundle of facilities over Quartz and the accessibility interface,
// which may be called from any thread.
#include "platform/macos/macos_platform.h"

#include "platform/macos/macos_internal.h"
#include "platform/native_platform.h"

namespace zerivo::platform {

std::unique_ptr<Platform> create_macos_platform() {
    BackendParts parts;
    parts.os_name = "Darwin";
    parts.screen = macos::make_screen();
    parts.input = macos::make_input();
    parts.windows = macos::make_windows();
    parts.permissions = macos::make_permissions();
    Capabilities& caps = parts.capabilities;
    // The user grants accessibility, input monitoring and screen recording by hand.
    caps.permissions_by_hand = true;
    // Recording the user's input is not offered on macOS: the recorder says why and records
    // nothing. The hot keys do listen.
    caps.record_input = false;
    // No program may keep another program's window on top.
    caps.topmost_windows = false;
    caps.listener_requirement = "在系统设置的“隐私与安全性 > 输入监控”中允许 Zerivo";
    caps.native_keys = NativeKeys::MacOS;
    parts.make_keyboard_listener = macos::make_key_listener;
    parts.make_mouse_listener = macos::make_mouse_listener;
    return make_native_platform(std::move(parts));
}

}  // namespace zerivo::platform
