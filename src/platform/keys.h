#pragma once
// The one key table. Each row is one physical key with every name it goes by above the seam
// (stored, synthesiser, listener) and its native code on each backend. Every translation
// between names, and between names and native codes, is a view of this table; a native code
// without a row has no name at all, so it is never read as some other system's code.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zerivo::platform {

// macOS key code of a key the Mac keyboard lacks (0 is a real code there: the A key).
inline constexpr std::uint16_t NO_MAC_KEY = 0xFFFF;

// Windows: virtual-key code plus the set-1 scan code; `extended` keys send the E0 prefix.
struct WinKeyCode {
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;
    bool extended = false;
};

// A listener name and the name the recorder writes for it ("" keeps the listener's name).
struct ListenerName {
    std::string_view name;
    std::string_view recorded;
};

struct KeyRow {
    // Names the configuration holds for this key, case as written. The first is what key
    // capture writes ("F10", "PageUp", "Control_L", "a"); the others are older spellings that
    // stored files may still hold ("Prior", "Return"). Empty: never stored.
    std::vector<std::string_view> stored;
    // Synthesiser names, the first being the canonical one ("pageup", then "pgup"). Empty:
    // the synthesiser cannot press it.
    std::vector<std::string_view> synth;
    // Names the global listener reports, the first being what backends send. Empty: the
    // listener reports the key by the character it types.
    std::vector<ListenerName> listener;
    // Key capture accepts this key (physical keys only; no composition or lock keys).
    bool capturable = false;
    // Native codes; 0 (X11, Windows) or NO_MAC_KEY when that system has no such key.
    std::uint32_t x11 = 0;  // keysym
    WinKeyCode win;
    std::uint16_t mac = NO_MAC_KEY;
};

// Which native column a code belongs to.
enum class NativeKeys { X11, Win32, MacOS, Unknown };

std::span<const KeyRow> key_table();

// Case-sensitive lookups; absent (nullptr) for a name or code without a row.
const KeyRow* key_by_stored(std::string_view name);
const KeyRow* key_by_stored_ignoring_case(std::string_view name);
const KeyRow* key_by_synth(std::string_view name);
const KeyRow* key_by_listener(std::string_view name);
// By native code of the given column (Win32: the virtual-key code). Unknown gives nullptr.
// Window messages name Shift, Ctrl and Alt by their generic virtual keys; the scan code of the
// message (bits 16-24 of its lParam: the code and the extended-key flag) then tells left from
// right, and without it the left key is meant.
const KeyRow* key_by_native(NativeKeys column, std::uint32_t code, std::uint32_t scan_code = 0);

// Views.
// Lower-cased stored names to synthesiser names where the two differ (alt_l -> altleft).
const std::map<std::string, std::string>& stored_to_synth_view();
// Listener names to the stored name key capture writes for the same key (page_up -> PageUp).
const std::map<std::string, std::string>& listener_to_stored_view();
// Listener names to the names the recorder writes, where they differ (ctrl_l -> ctrlleft).
const std::vector<std::pair<std::string, std::string>>& listener_to_recorded_view();
// Every synthesiser name of every row.
const std::vector<std::string>& synth_names_view();

}  // namespace zerivo::platform
