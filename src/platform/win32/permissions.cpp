// Windows asks the user for none of these: every permission is granted. Input that Windows
// refuses (a more privileged target window) is reported by the input itself.
#include "platform/win32/win32_internal.h"

namespace zerivo::platform::win32 {

namespace {

class Win32Permissions final : public Permissions {
public:
    PermissionState state(Permission) override { return PermissionState::Granted; }
    Status request(Permission) override { return Status::success(); }
    Status open_settings(Permission) override {
        return Status::failure("Windows has no permission settings for this",
                               ErrorKind::Unsupported);
    }
};

}  // namespace

std::unique_ptr<Permissions> make_permissions() {
    return std::make_unique<Win32Permissions>();
}

}  // namespace zerivo::platform::win32
