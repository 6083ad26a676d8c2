// X11 grants every client the screen, XTest input and raw input events without asking, so
// each permission is granted while the server offers the extension it needs.
#include "platform/x11/x11_internal.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#undef Status  // Xlib's macro would rewrite the seam's Status type

#include <mutex>

namespace zerivo::platform::x11 {

namespace {

class X11Permissions final : public Permissions {
public:
    PermissionState state(Permission permission) override {
        std::lock_guard lock(mutex_);
        Display* d = conn_.get();
        if (!d) {
            return PermissionState::Denied;
        }
        int opcode = 0, event = 0, error = 0, major = 0, minor = 0;
        switch (permission) {
            case Permission::ScreenCapture:
                return PermissionState::Granted;
            case Permission::InputSynthesis:
                return XTestQueryExtension(d, &event, &error, &major, &minor)
                           ? PermissionState::Granted
                           : PermissionState::Denied;
            case Permission::GlobalListening:
                return XQueryExtension(d, "XInputExtension", &opcode, &event, &error)
                           ? PermissionState::Granted
                           : PermissionState::Denied;
        }
        return PermissionState::Unknown;
    }
    Status request(Permission permission) override {
        if (state(permission) == PermissionState::Granted) {
            return Status::success();
        }
        return Status::failure("the X server lacks the extension this needs",
                               ErrorKind::Unsupported);
    }
    Status open_settings(Permission) override {
        return Status::failure("X11 has no permission settings", ErrorKind::Unsupported);
    }

private:
    Connection conn_;
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Permissions> make_permissions() {
    return std::make_unique<X11Permissions>();
}

}  // namespace zerivo::platform::x11
