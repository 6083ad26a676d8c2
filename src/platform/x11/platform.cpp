// The X11 backend: one bundle of facilities, each with its own server connection (Xlib
// connections must not be shared between threads that run at the same time).
#include "platform/x11/x11_platform.h"

#include <cstdlib>

#include "platform/native_platform.h"
#include "platform/x11/x11_internal.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#undef Status  // Xlib's macro would rewrite the seam's Status type

namespace zerivo::platform {

std::unique_ptr<Platform> create_x11_platform(const X11Options& options) {
    x11::init_once();
    BackendParts parts;
    parts.os_name = "Linux";
    parts.screen = x11::make_screen(options.use_shm);
    parts.input = x11::make_input();
    parts.windows = x11::make_windows(options.use_shm);
    parts.permissions = x11::make_permissions();
    x11::Connection conn;
    int event = 0, error = 0;
    const bool composite = conn && XCompositeQueryExtension(conn.get(), &event, &error);
    // The other abilities are the defaults: input recording, global listening, activation,
    // no permissions granted by hand.
    Capabilities& caps = parts.capabilities;
    // Without Composite a covered window's pixels are whatever the screen shows.
    caps.capture_covered_windows = composite;
    caps.listener_requirement = "X服务器提供全局键盘和鼠标监听所需的XInput 2扩展";
    caps.native_keys = NativeKeys::X11;
    parts.make_keyboard_listener = x11::make_key_listener;
    parts.make_mouse_listener = x11::make_mouse_listener;
    return make_native_platform(std::move(parts));
}

std::unique_ptr<Platform> create_native_platform() {
    X11Options options;
    const char* no_shm = std::getenv("ZERIVO_X11_NO_SHM");
    options.use_shm = !(no_shm && *no_shm);
    return create_x11_platform(options);
}

}  // namespace zerivo::platform
