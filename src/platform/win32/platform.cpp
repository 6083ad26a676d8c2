// The Windows backend: one bundle of facilities. Win32 calls may come from any thread, so the
// facilities share nothing but what Windows itself keeps.
#include "platform/win32/win32_platform.h"

#include "platform/win32/win32_internal.h"

namespace zerivo::platform {

namespace {

class Win32Platform final : public Platform {
public:
    Win32Platform()
        : screen_(win32::make_screen()),
          input_(win32::make_input()),
          windows_(win32::make_windows()),
          permissions_(win32::make_permissions()) {}
    std::string os_name() const override { return "Windows"; }
    Capabilities capabilities() const override {
        Capabilities caps;
        caps.record_input = true;
        caps.global_listening = true;
        caps.capture_covered_windows = true;  // PrintWindow draws the window itself
        caps.activate_windows = true;
        caps.permissions_by_hand = false;
        caps.listener_requirement = "";
        caps.native_keys = NativeKeys::Win32;
        return caps;
    }
    Screen& screen() override { return *screen_; }
    InputSynth& input() override { return *input_; }
    Windows& windows() override { return *windows_; }
    Permissions& permissions() override { return *permissions_; }
    std::unique_ptr<GlobalListener> make_keyboard_listener(KeyCallback on_press,
                                                           KeyCallback on_release) override {
        return win32::make_key_listener(std::move(on_press), std::move(on_release));
    }
    std::unique_ptr<GlobalListener> make_mouse_listener(MouseCallback on_event) override {
        return win32::make_mouse_listener(std::move(on_event));
    }

private:
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<InputSynth> input_;
    std::unique_ptr<Windows> windows_;
    std::unique_ptr<Permissions> permissions_;
};

}  // namespace

std::unique_ptr<Platform> create_win32_platform() {
    return std::make_unique<Win32Platform>();
}

std::unique_ptr<Platform> create_native_platform() {
    return create_win32_platform();
}

}  // namespace zerivo::platform
