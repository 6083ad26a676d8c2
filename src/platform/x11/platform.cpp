// The X11 backend: one bundle of facilities, each with its own server connection (Xlib
// connections must not be shared between threads that run at the same time).
#include "platform/x11/x11_platform.h"

#include <cstdlib>

#include "platform/x11/x11_internal.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#undef Status  // Xlib's macro would rewrite the seam's Status type

namespace zerivo::platform {

namespace {

class X11Platform final : public Platform {
public:
    explicit X11Platform(const X11Options& options) {
        x11::init_once();
        screen_ = x11::make_screen(options.use_shm);
        input_ = x11::make_input();
        windows_ = x11::make_windows(options.use_shm);
        permissions_ = x11::make_permissions();
        x11::Connection conn;
        int event = 0, error = 0;
        composite_ = conn && XCompositeQueryExtension(conn.get(), &event, &error);
    }
    std::string os_name() const override { return "Linux"; }
    Capabilities capabilities() const override {
        Capabilities caps;
        caps.record_input = true;
        caps.global_listening = true;
        // Without Composite a covered window's pixels are whatever the screen shows.
        caps.capture_covered_windows = composite_;
        caps.activate_windows = true;
        caps.permissions_by_hand = false;
        caps.listener_requirement = "X服务器提供全局键盘和鼠标监听所需的XInput 2扩展";
        caps.native_keys = NativeKeys::X11;
        return caps;
    }
    Screen& screen() override { return *screen_; }
    InputSynth& input() override { return *input_; }
    Windows& windows() override { return *windows_; }
    Permissions& permissions() override { return *permissions_; }
    std::unique_ptr<GlobalListener> make_keyboard_listener(KeyCallback on_press,
                                                           KeyCallback on_release) override {
        return x11::make_key_listener(std::move(on_press), std::move(on_release));
    }
    std::unique_ptr<GlobalListener> make_mouse_listener(MouseCallback on_event) override {
        return x11::make_mouse_listener(std::move(on_event));
    }

private:
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<InputSynth> input_;
    std::unique_ptr<Windows> windows_;
    std::unique_ptr<Permissions> permissions_;
    bool composite_ = false;
};

}  // namespace

std::unique_ptr<Platform> create_x11_platform(const X11Options& options) {
    return std::make_unique<X11Platform>(options);
}

std::unique_ptr<Platform> create_native_platform() {
    X11Options options;
    const char* no_shm = std::getenv("ZERIVO_X11_NO_SHM");
    options.use_shm = !(no_shm && *no_shm);
    return create_x11_platform(options);
}

}  // namespace zerivo::platform
