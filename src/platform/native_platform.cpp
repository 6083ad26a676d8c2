// The bundle a native backend is made of.
#include "platform/native_platform.h"

namespace zerivo::platform {

namespace {

// Passes the four facilities to the base and keeps the rest in const fields, so the name, the
// capabilities and the two listener factories stay fixed for the object's life.
class NativePlatform final : public FacilityBundle {
public:
    // Taking the parts by value lets their unique_ptr members be moved out. The base is built
    // first, then the fields, and each initialiser moves a different member, so none reads one
    // already emptied.
    explicit NativePlatform(BackendParts parts)
        : FacilityBundle(std::move(parts.screen), std::move(parts.input), std::move(parts.windows),
                         std::move(parts.permissions)),
          os_name_(std::move(parts.os_name)),
          capabilities_(std::move(parts.capabilities)),
          make_keyboard_listener_(std::move(parts.make_keyboard_listener)),
          make_mouse_listener_(std::move(parts.make_mouse_listener)) {}

    std::string os_name() const override { return os_name_; }
    Capabilities capabilities() const override { return capabilities_; }
    std::unique_ptr<GlobalListener> make_keyboard_listener(KeyCallback on_press,
                                                           KeyCallback on_release) override {
        // Calling an empty std::function throws std::bad_function_call. A backend that sets no
        // factory therefore yields nullptr, the same answer as a factory that finds no listener,
        // and callers must test for it.
        if (!make_keyboard_listener_) {
            return nullptr;
        }
        return make_keyboard_listener_(std::move(on_press), std::move(on_release));
    }
    std::unique_ptr<GlobalListener> make_mouse_listener(MouseCallback on_event) override {
        if (!make_mouse_listener_) {
            return nullptr;
        }
        return make_mouse_listener_(std::move(on_event));
    }

private:
    const std::string os_name_;
    const Capabilities capabilities_;
    const std::function<std::unique_ptr<GlobalListener>(KeyCallback, KeyCallback)>
        make_keyboard_listener_;
    const std::function<std::unique_ptr<GlobalListener>(MouseCallback)> make_mouse_listener_;
};

}  // namespace

std::unique_ptr<Platform> make_native_platform(BackendParts parts) {
    return std::make_unique<NativePlatform>(std::move(parts));
}

}  // namespace zerivo::platform
