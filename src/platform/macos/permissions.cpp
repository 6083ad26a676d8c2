// The three permissions a macOS user grants by hand: accessibility (synthetic input and window
// switching), input monitoring (the global listeners) and screen recording (pixels and window
// titles). Looking one up never asks the user; a request shows the system's own prompt; the
// settings open at the matching privacy pane.
#include "platform/macos/macos_internal.h"

namespace zerivo::platform::macos {

namespace {

// The returned text is what open_settings puts after the question mark of the address. Each
// enumerator returns inside the switch, so the last line is reached only by a value outside them
// and names no particular pane.
const char* pane_of(Permission permission) {
    switch (permission) {
        case Permission::ScreenCapture:
            return "Privacy_ScreenCapture";
        case Permission::InputSynthesis:
            return "Privacy_Accessibility";
        case Permission::GlobalListening:
            return "Privacy_ListenEvent";
    }
    return "Privacy";
}

// Both state and request decide through this lookup, so the two cannot disagree about what counts
// as granted. A value outside the enumerators reads as not granted.
bool granted(Permission permission) {
    switch (permission) {
        case Permission::ScreenCapture:
            return CGPreflightScreenCaptureAccess();
        case Permission::InputSynthesis:
            return AXIsProcessTrusted() != 0;
        case Permission::GlobalListening:
            return CGPreflightListenEventAccess();
    }
    return false;
}

const char* missing_text(Permission permission) {
    switch (permission) {
        case Permission::ScreenCapture:
            return NO_SCREEN_RECORDING;
        case Permission::InputSynthesis:
            return NO_ACCESSIBILITY;
        case Permission::GlobalListening:
            return NO_INPUT_MONITORING;
    }
    return "";
}

class MacPermissions final : public Permissions {
public:
    // Two answers only: a permission the user has not been asked about yet comes back as Denied,
    // just like a refused one.
    PermissionState state(Permission permission) override {
        return granted(permission) ? PermissionState::Granted : PermissionState::Denied;
    }

    // What the prompting calls return is ignored; the result comes from asking granted again
    // afterwards.
    Status request(Permission permission) override {
        switch (permission) {
            case Permission::ScreenCapture:
                CGRequestScreenCaptureAccess();
                break;
            case Permission::InputSynthesis: {
                // The prompt option set to true is what makes the trust check show its dialog; the
                // plain check in granted shows none.
                const void* keys[] = {kAXTrustedCheckOptionPrompt};
                const void* values[] = {kCFBooleanTrue};
                // The type callbacks make the dictionary retain its key and value, and CfRef
                // releases the dictionary when this block ends. The braces also keep the later
                // case label from jumping past these initialisations.
                CfRef<CFDictionaryRef> options(CFDictionaryCreate(
                    kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                    &kCFTypeDictionaryValueCallBacks));
                AXIsProcessTrustedWithOptions(options.get());
                break;
            }
            case Permission::GlobalListening:
                CGRequestListenEventAccess();
                break;
        }
        // The user answers in the system's own window, later: granted now or not yet.
        if (granted(permission)) {
            return Status::success();
        }
        // This is also the result while the prompt is still open, so a caller has to look at state
        // later to learn the answer.
        return Status::failure(missing_text(permission), ErrorKind::PermissionDenied);
    }

    Status open_settings(Permission permission) override {
        const std::string address =
            std::string("x-apple.systempreferences:com.apple.preference.security?") +
            pane_of(permission);
        // The length is passed explicitly, so no terminator is needed; the null base means the
        // address must be complete in itself.
        CfRef<CFURLRef> url(CFURLCreateWithBytes(
            kCFAllocatorDefault, reinterpret_cast<const UInt8*>(address.data()),
            static_cast<CFIndex>(address.size()), kCFStringEncodingUTF8, nullptr));
        if (!url) {
            return Status::failure("macOS could not make the settings address " + address);
        }
        // Status 0 means the address was opened, which says nothing about whether the user then
        // changes the setting.
        const OSStatus status = LSOpenCFURLRef(url.get(), nullptr);
        if (status != 0) {
            return Status::failure("macOS could not open " + address + " (error " +
                                   std::to_string(status) + ")");
        }
        return Status::success();
    }
};

}  // namespace

std::unique_ptr<Permissions> make_permissions() {
    return std::make_unique<MacPermissions>();
}

}  // namespace zerivo::platform::macos
