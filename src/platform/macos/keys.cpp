// Key names <-> macOS virtual key codes through the key table.
#include "platform/keys.h"
#include "platform/macos/macos_internal.h"

namespace zerivo::platform::macos {

std::optional<CGKeyCode> key_code_for_name(const std::string& synth_name) {
    const KeyRow* row = key_by_synth(synth_name);
    if (!row || row->mac == NO_MAC_KEY) {
        return std::nullopt;
    }
    return static_cast<CGKeyCode>(row->mac);
}

CGEventFlags modifier_flag(CGKeyCode code) {
    switch (code) {
        case 56:  // shift
        case 60:  // right shift
            return kCGEventFlagMaskShift;
        case 59:  // control
        case 62:  // right control
            return kCGEventFlagMaskControl;
        case 58:  // option
        case 61:  // right option
            return kCGEventFlagMaskAlternate;
        case 55:  // command
        case 54:  // right command
            return kCGEventFlagMaskCommand;
        case 57:  // caps lock
            return kCGEventFlagMaskAlphaShift;
        case 63:  // fn
            return kCGEventFlagMaskSecondaryFn;
        default:
            return 0;
    }
}

KeyEvent describe_key(CGKeyCode code, const std::string& typed, bool pressed) {
    KeyEvent ev;
    ev.pressed = pressed;
    const KeyRow* row = key_by_native(NativeKeys::MacOS, code);
    if (row && !row->listener.empty()) {
        ev.special = std::string(row->listener.front().name);
    } else if (row && !typed.empty()) {
        ev.character = typed;
    } else if (row && !row->synth.empty()) {
        // A character key whose text the system did not give (a dead key, say): its own name.
        ev.character = std::string(row->synth.front());
    } else {
        ev.native_code = code;  // no row: shown, never read as another key
    }
    return ev;
}

}  // namespace zerivo::platform::macos
