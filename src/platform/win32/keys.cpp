// Key names <-> virtual keys through the key table: the synthesiser's names going out, the
// listener's names and typed characters coming in.
#include "platform/keys.h"
#include "platform/win32/win32_internal.h"

namespace zerivo::platform::win32 {

namespace {

// Virtual keys the table does not list because they stand for a key it does: the generic
// modifiers (sent by some drivers and remote-desktop clients instead of the left/right ones).
DWORD table_vk(DWORD vk, bool extended) {
    switch (vk) {
        case VK_SHIFT:
            return VK_LSHIFT;
        case VK_CONTROL:
            return extended ? VK_RCONTROL : VK_LCONTROL;
        case VK_MENU:
            return extended ? VK_RMENU : VK_LMENU;
        default:
            return vk;
    }
}

}  // namespace

std::optional<WinKeyCode> key_code_for_name(const std::string& synth_name) {
    const KeyRow* row = key_by_synth(synth_name);
    if (!row || (row->win.vk == 0 && row->win.scan == 0)) {
        return std::nullopt;
    }
    return row->win;
}

KeyEvent describe_key(DWORD vk, DWORD scan, bool extended, bool shift, bool caps_lock,
                      bool pressed) {
    KeyEvent ev;
    ev.pressed = pressed;
    const DWORD code = table_vk(vk, extended);
    if (const KeyRow* row = key_by_native(NativeKeys::Win32, code); row && !row->listener.empty()) {
        ev.special = std::string(row->listener.front().name);
        return ev;
    }
    BYTE state[256] = {};
    if (shift) {
        state[VK_SHIFT] = 0x80;
    }
    if (caps_lock) {
        state[VK_CAPITAL] = 0x01;
    }
    // The layout of the window receiving the key; 4: leave the dead-key state alone (Windows
    // 10 1607 and later), so that listening does not change what the user types.
    HKL layout = GetKeyboardLayout(GetWindowThreadProcessId(GetForegroundWindow(), nullptr));
    wchar_t buf[8] = {};
    const int n = ToUnicodeEx(static_cast<UINT>(vk), static_cast<UINT>(scan), state, buf, 8, 4,
                              layout);
    if (n > 0 && buf[0] >= 0x20 && buf[0] != 0x7F) {
        ev.character = to_utf8(std::wstring(buf, static_cast<std::size_t>(n)));
        return ev;
    }
    ev.native_code = static_cast<std::uint32_t>(vk);
    return ev;
}

}  // namespace zerivo::platform::win32
