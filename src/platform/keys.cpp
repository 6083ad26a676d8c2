// The key table's rows and its views. Native codes are written out here from the systems'
// published key layouts (US keyboard): X11 keysyms, Windows virtual keys with set-1 scan
// codes, macOS virtual key codes.
#include "platform/keys.h"

#include <algorithm>
#include <cctype>

namespace zerivo::platform {

namespace {

// Holds one table of keys and answers lookups by stored name, synthesiser name, listener name or
// native code. The table is built on first use and then stays unchanged, so the row pointers the
// lookups return remain valid. Searches go through the rows in order and take the first match, and
// the first name in a row's stored or synth list is its preferred one. The views at the end are
// maps and lists derived once from the same rows, so a new row shows up in them without further
// work.
constexpr std::uint16_t NO_MAC = NO_MAC_KEY;

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A named key reported by the listener under one name that the recorder keeps.
KeyRow named(std::vector<std::string_view> stored, std::vector<std::string_view> synth,
             std::vector<ListenerName> listener, bool capturable, std::uint32_t x11, WinKeyCode win,
             std::uint16_t mac) {
    return KeyRow{
        std::move(stored), std::move(synth), std::move(listener), capturable, x11, win, mac};
}

// A key the listener reports by the character it types.
KeyRow character(std::string_view stored, std::vector<std::string_view> synth, std::uint32_t x11,
                 WinKeyCode win, std::uint16_t mac) {
    // The listener list stays empty, so key_by_listener never finds such a row, and capturable
    // starts false; letters and digits turn it on afterwards.
    return KeyRow{{stored}, std::move(synth), {}, false, x11, win, mac};
}

// Rows keep string_views into string literals, so any name added here must have static storage.
std::vector<KeyRow> build_table() {
    std::vector<KeyRow> t;
    // Letters and digits: their own names everywhere, captured as typed.
    static const char* const letters = "abcdefghijklmnopqrstuvwxyz";
    // Indexed by letter, a to z, though the codes follow the keys' places on the keyboard and so
    // do not rise in order.
    static const std::uint16_t letter_scan[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // The 0 for "a" is a real key code, which is why a missing macOS key is marked NO_MAC and not
    // 0.
    static const std::uint16_t letter_mac[26] = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                                 45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
    for (int i = 0; i < 26; ++i) {
        // A one-character view into the static string; it is not null-terminated, so its data()
        // must not be passed on as a C string.
        std::string_view name(letters + i, 1);
        // X11 takes the lower-case character and Windows the upper-case one. For i = 2 the row is
        // "c" with keysym 0x63, virtual key 0x43, scan code 0x2E and macOS code 8.
        KeyRow row =
            character(name, {name}, static_cast<std::uint32_t>('a' + i),
                      {static_cast<std::uint16_t>('A' + i), letter_scan[i]}, letter_mac[i]);
        row.capturable = true;
        t.push_back(std::move(row));
    }
    static const char* const digits = "0123456789";
    static const std::uint16_t digit_mac[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
    for (int i = 0; i < 10; ++i) {
        std::string_view name(digits + i, 1);
        // The digit row runs from 1 to 9 and then 0, so "1" gets 0x02, "9" gets 0x0A and "0"
        // follows with 0x0B.
        const auto scan = static_cast<std::uint16_t>(i == 0 ? 0x0B : 0x01 + i);
        // A digit's keysym and virtual key are both its character code: "7" has 0x37 for each,
        // with scan code 0x08.
        KeyRow row = character(name, {name}, static_cast<std::uint32_t>('0' + i),
                               {static_cast<std::uint16_t>('0' + i), scan}, digit_mac[i]);
        row.capturable = true;
        t.push_back(std::move(row));
    }
    // Function keys; only F1 to F12 are offered and captured.
    static const char* const f_stored[24] = {
        "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
        "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    static const char* const f_lower[24] = {"f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",  "f8",
                                            "f9",  "f10", "f11", "f12", "f13", "f14", "f15", "f16",
                                            "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24"};
    static const std::uint16_t f_mac[24] = {122, 120, 99,  118, 96,     97,     98,     100,
                                            101, 109, 103, 111, 105,    107,    113,    106,
                                            64,  79,  80,  90,  NO_MAC, NO_MAC, NO_MAC, NO_MAC};
    for (int i = 0; i < 24; ++i) {
        // Scan codes come in separate runs: F1 to F10 are 0x3B to 0x44, F11 is 0x57, F12 is 0x58,
        // F13 to F23 are 0x64 to 0x6E, and F24 is 0x76.
        std::uint16_t scan = i < 10    ? static_cast<std::uint16_t>(0x3B + i)
                             : i == 10 ? 0x57
                             : i == 11 ? 0x58
                             : i < 23  ? static_cast<std::uint16_t>(0x64 + (i - 12))
                                       : 0x76;
        // Keysyms and virtual keys do run on without a gap. For F5, i is 4, which gives keysym
        // 0xFFC2, virtual key 0x74, scan code 0x3F and macOS code 96.
        t.push_back(named({f_stored[i]}, {f_lower[i]}, {{f_lower[i], ""}}, i < 12,
                          0xFFBEu + static_cast<std::uint32_t>(i),
                          {static_cast<std::uint16_t>(0x70 + i), scan}, f_mac[i]));
    }
    // Named keys. Stored names: what capture writes first, then older spellings.
    t.push_back(
        named({"Space", "space"}, {"space", " "}, {{"space", ""}}, true, 0x20, {0x20, 0x39}, 49));
    t.push_back(named({"Enter", "Return"}, {"enter", "return"}, {{"enter", ""}}, true, 0xFF0D,
                      {0x0D, 0x1C}, 36));
    t.push_back(named({"Tab"}, {"tab"}, {{"tab", ""}}, true, 0xFF09, {0x09, 0x0F}, 48));
    t.push_back(
        named({"Escape"}, {"escape", "esc"}, {{"esc", ""}}, true, 0xFF1B, {0x1B, 0x01}, 53));
    t.push_back(named({"BackSpace", "Backspace"}, {"backspace"}, {{"backspace", ""}}, true, 0xFF08,
                      {0x08, 0x0E}, 51));
    t.push_back(named({"Delete"}, {"delete", "del"}, {{"delete", ""}}, true, 0xFFFF,
                      {0x2E, 0x53, true}, 117));
    t.push_back(
        named({"Insert"}, {"insert"}, {{"insert", ""}}, true, 0xFF63, {0x2D, 0x52, true}, 114));
    t.push_back(named({"Home"}, {"home"}, {{"home", ""}}, true, 0xFF50, {0x24, 0x47, true}, 115));
    t.push_back(named({"End"}, {"end"}, {{"end", ""}}, true, 0xFF57, {0x23, 0x4F, true}, 119));
    // The listener says "page_up" but the recorded name is "pageup"; where the second name is
    // empty, as in most rows here, listener_to_recorded_view has no entry.
    t.push_back(named({"PageUp", "Prior"}, {"pageup", "pgup"}, {{"page_up", "pageup"}}, true,
                      0xFF55, {0x21, 0x49, true}, 116));
    t.push_back(named({"PageDown", "Next"}, {"pagedown", "pgdn"}, {{"page_down", "pagedown"}}, true,
                      0xFF56, {0x22, 0x51, true}, 121));
    t.push_back(named({"Up"}, {"up"}, {{"up", ""}}, true, 0xFF52, {0x26, 0x48, true}, 126));
    t.push_back(named({"Down"}, {"down"}, {{"down", ""}}, true, 0xFF54, {0x28, 0x50, true}, 125));
    t.push_back(named({"Left"}, {"left"}, {{"left", ""}}, true, 0xFF51, {0x25, 0x4B, true}, 123));
    t.push_back(
        named({"Right"}, {"right"}, {{"right", ""}}, true, 0xFF53, {0x27, 0x4D, true}, 124));
    // Names without a side belong to the left key: "shift" from the listener or for the
    // synthesiser leads to this row.
    t.push_back(named({"Shift_L"}, {"shiftleft", "shift"},
                      {{"shift", ""}, {"shift_l", "shiftleft"}}, true, 0xFFE1, {0xA0, 0x2A}, 56));
    t.push_back(named({"Shift_R"}, {"shiftright"}, {{"shift_r", "shiftright"}}, true, 0xFFE2,
                      {0xA1, 0x36}, 60));
    t.push_back(named({"Control_L"}, {"ctrlleft", "ctrl"}, {{"ctrl_l", "ctrlleft"}, {"ctrl", ""}},
                      true, 0xFFE3, {0xA2, 0x1D}, 59));
    // Has the same scan code 0x1D as the left Ctrl; the true and the virtual key set the two
    // apart.
    t.push_back(named({"Control_R"}, {"ctrlright"}, {{"ctrl_r", "ctrlright"}}, true, 0xFFE4,
                      {0xA3, 0x1D, true}, 62));
    t.push_back(named({"Alt_L"}, {"altleft", "alt"}, {{"alt_l", "altleft"}, {"alt", ""}}, true,
                      0xFFE9, {0xA4, 0x38}, 58));
    t.push_back(named({"Alt_R"}, {"altright"}, {{"alt_r", "altright"}}, true, 0xFFEA,
                      {0xA5, 0x38, true}, 61));
    // The Windows key is the Command key on macOS; "command" is recorded for either.
    t.push_back(named({"Super_L", "Win_L", "Meta_L"}, {"winleft", "win", "command"},
                      {{"cmd", "command"}, {"cmd_l", "command"}, {"win_l", "winleft"}}, false,
                      0xFFEB, {0x5B, 0x5B, true}, 55));
    // "cmd_r" is recorded as "command", a synthesiser name of the left key's row, so the side is
    // lost once it has been recorded.
    t.push_back(named({"Super_R", "Win_R", "Meta_R"}, {"winright"},
                      {{"cmd_r", "command"}, {"win_r", "winright"}}, false, 0xFFEC,
                      {0x5C, 0x5C, true}, 54));
    t.push_back(
        named({"Caps_Lock"}, {"capslock"}, {{"caps_lock", ""}}, false, 0xFFE5, {0x14, 0x3A}, 57));
    t.push_back(named({"Num_Lock"}, {"numlock"}, {{"num_lock", ""}}, false, 0xFF7F,
                      {0x90, 0x45, true}, NO_MAC));
    t.push_back(named({"Scroll_Lock"}, {"scrolllock"}, {{"scroll_lock", ""}}, false, 0xFF14,
                      {0x91, 0x46}, NO_MAC));
    t.push_back(named({"Print"}, {"printscreen"}, {{"print_screen", ""}}, false, 0xFF61,
                      {0x2C, 0x37, true}, NO_MAC));
    // Shares scan code 0x45 with Num_Lock, whose entry differs by its true, so a scan code alone
    // does not identify a key.
    t.push_back(named({"Pause"}, {"pause"}, {{"pause", ""}}, false, 0xFF13, {0x13, 0x45}, NO_MAC));
    t.push_back(named({"Menu"}, {"menu"}, {{"menu", ""}}, false, 0xFF67, {0x5D, 0x5D, true}, 110));
    // AltGr: heard, never synthesised (Windows sends it as Ctrl + right Alt).
    t.push_back(named({}, {}, {{"alt_gr", ""}}, false, 0xFE03, {}, NO_MAC));
    // Punctuation: the listener reports the character; the synthesiser takes either name.
    t.push_back(character("equal", {"equal", "="}, 0x3D, {0xBB, 0x0D}, 24));
    t.push_back(character("minus", {"minus", "-"}, 0x2D, {0xBD, 0x0C}, 27));
    // Has Windows and macOS codes of its own, apart from 0xBB and 24 of "equal", so a lookup by
    // either code finds just one of the two rows.
    t.push_back(character("plus", {"plus", "+"}, 0x2B, {0x6B, 0x4E}, 69));
    t.push_back(character("asterisk", {"asterisk", "*"}, 0x2A, {0x6A, 0x37}, 67));
    t.push_back(character("slash", {"slash", "/"}, 0x2F, {0xBF, 0x35}, 44));
    t.push_back(character("backslash", {"backslash", "\\"}, 0x5C, {0xDC, 0x2B}, 42));
    t.push_back(character("comma", {"comma", ","}, 0x2C, {0xBC, 0x33}, 43));
    t.push_back(character("period", {"period", "."}, 0x2E, {0xBE, 0x34}, 47));
    t.push_back(character("semicolon", {"semicolon", ";"}, 0x3B, {0xBA, 0x27}, 41));
    // All three spellings are accepted, but views that need a single synthesiser name take the
    // first, "apostrophe".
    t.push_back(character("apostrophe", {"apostrophe", "quote", "'"}, 0x27, {0xDE, 0x28}, 39));
    t.push_back(character("grave", {"grave", "`"}, 0x60, {0xC0, 0x29}, 50));
    t.push_back(character("bracketleft", {"bracketleft", "["}, 0x5B, {0xDB, 0x1A}, 33));
    t.push_back(character("bracketright", {"bracketright", "]"}, 0x5D, {0xDD, 0x1B}, 30));
    return t;
}

// The function-local static is built at the first call, under the language's thread-safe
// initialisation, so it is ready even for code that runs during static start-up.
const std::vector<KeyRow>& table() {
    static const std::vector<KeyRow> rows = build_table();
    return rows;
}

// Returns the first row that fits, in table order, or null; if two rows shared a name or code, the
// later one could not be reached.
template <typename Pred>
const KeyRow* find_row(Pred pred) {
    for (const KeyRow& row : table()) {
        if (pred(row)) {
            return &row;
        }
    }
    return nullptr;
}

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::span<const KeyRow> key_table() {
    return table();
}

// Matches case exactly: "Return" finds the Enter row, while "return" finds nothing.
const KeyRow* key_by_stored(std::string_view name) {
    if (name.empty()) {
        return nullptr;
    }
    return find_row([&](const KeyRow& r) { return contains(r.stored, name); });
}

// Lowers both sides, so "PAGEUP" finds the row stored as "PageUp".
const KeyRow* key_by_stored_ignoring_case(std::string_view name) {
    if (name.empty()) {
        return nullptr;
    }
    const std::string wanted = lower(name);
    return find_row([&](const KeyRow& r) {
        return std::any_of(r.stored.begin(), r.stored.end(),
                           [&](std::string_view s) { return lower(s) == wanted; });
    });
}

const KeyRow* key_by_synth(std::string_view name) {
    if (name.empty()) {
        return nullptr;
    }
    return find_row([&](const KeyRow& r) { return contains(r.synth, name); });
}

// Covers only keys the listener reports by name: "page_up" is found, but "a" is not, nor is the
// recorded form "pageup".
const KeyRow* key_by_listener(std::string_view name) {
    if (name.empty()) {
        return nullptr;
    }
    return find_row([&](const KeyRow& r) {
        return std::any_of(r.listener.begin(), r.listener.end(),
                           [&](const ListenerName& l) { return l.name == name; });
    });
}

namespace {

// VK_SHIFT, VK_CONTROL and VK_MENU as the left or right key's own code.
std::uint32_t win32_sided_modifier(std::uint32_t vk, std::uint32_t scan_code) {
    constexpr std::uint32_t extended = 0x100;
    switch (vk) {
        case 0x10:  // VK_SHIFT: the right Shift has scan code 0x36
            // Only the low byte is compared, so flag bits above it do not matter: 0x10 with scan
            // code 0x36 becomes 0xA1, the Shift_R row.
            return (scan_code & 0xFF) == 0x36 ? 0xA1 : 0xA0;
        case 0x11:  // VK_CONTROL: the right Ctrl is an extended key
            // Here the flag bit decides, as both keys have 0x1D in the low byte: scan code 0x11D
            // gives 0xA3, and 0x1D gives 0xA2.
            return (scan_code & extended) != 0 ? 0xA3 : 0xA2;
        case 0x12:  // VK_MENU: so is the right Alt
            return (scan_code & extended) != 0 ? 0xA5 : 0xA4;
        default:
            return vk;
    }
}

}  // namespace

// The meaning of code depends on the column, and scan_code is used for Win32 alone. Null means
// that no row has the code.
const KeyRow* key_by_native(NativeKeys column, std::uint32_t code, std::uint32_t scan_code) {
    switch (column) {
        case NativeKeys::X11:
            // The table has only lower-case keysyms for letters: 'Q' (0x51) becomes 'q' (0x71)
            // before the search.
            if (code >= 'A' && code <= 'Z') {
                code += 'a' - 'A';  // the shifted letter's keysym names the same key
            }
            return code == 0 ? nullptr : find_row([&](const KeyRow& r) { return r.x11 == code; });
        case NativeKeys::Win32:
            // Must come before the search, since the table lists only the sided codes 0xA0 to 0xA5
            // and would not find 0x10, 0x11 or 0x12.
            code = win32_sided_modifier(code, scan_code);
            return code == 0 ? nullptr
                             : find_row([&](const KeyRow& r) { return r.win.vk == code; });
        case NativeKeys::MacOS:
            // Rows without a macOS key hold NO_MAC, so searching for it would return the first of
            // them; 0 is let through because it is the "a" key.
            return code == NO_MAC ? nullptr
                                  : find_row([&](const KeyRow& r) { return r.mac == code; });
        case NativeKeys::Unknown:
            break;
    }
    return nullptr;
}

// Maps lower-cased stored names to the row's first synthesiser name: "return" gives "enter" and
// "prior" gives "pageup".
const std::map<std::string, std::string>& stored_to_synth_view() {
    static const std::map<std::string, std::string> view = [] {
        std::map<std::string, std::string> m;
        for (const KeyRow& r : table()) {
            if (r.synth.empty()) {
                continue;
            }
            for (std::string_view s : r.stored) {
                std::string from = lower(s);
                // Names that lowering alone turns into the synthesiser name are left out, such as
                // "Tab" and "BackSpace", so a missing entry does not mean an unknown key.
                if (from != r.synth.front()) {
                    m.emplace(std::move(from), std::string(r.synth.front()));
                }
            }
        }
        return m;
    }();
    return view;
}

// Gives the first stored name, the one capture writes: "enter" leads to "Enter" and never to
// "Return", and both "shift" and "shift_l" lead to "Shift_L".
const std::map<std::string, std::string>& listener_to_stored_view() {
    static const std::map<std::string, std::string> view = [] {
        std::map<std::string, std::string> m;
        for (const KeyRow& r : table()) {
            // A key with no stored name, such as AltGr, gets no entry; front() below would be
            // undefined for it.
            if (r.stored.empty()) {
                continue;
            }
            for (const ListenerName& l : r.listener) {
                m.emplace(std::string(l.name), std::string(r.stored.front()));
            }
        }
        return m;
    }();
    return view;
}

const std::vector<std::pair<std::string, std::string>>& listener_to_recorded_view() {
    static const std::vector<std::pair<std::string, std::string>> view = [] {
        std::vector<std::pair<std::string, std::string>> v;
        for (const KeyRow& r : table()) {
            for (const ListenerName& l : r.listener) {
                // Lists only names that change on recording, such as "cmd" to "command"; an empty
                // recorded name means there is no separate one.
                if (!l.recorded.empty() && l.recorded != l.name) {
                    v.emplace_back(std::string(l.name), std::string(l.recorded));
                }
            }
        }
        return v;
    }();
    return view;
}

// Flattens the table with every alias, so "escape" and "esc" are both present; standard_key_names
// builds its set from this list.
const std::vector<std::string>& synth_names_view() {
    static const std::vector<std::string> view = [] {
        std::vector<std::string> v;
        for (const KeyRow& r : table()) {
            for (std::string_view s : r.synth) {
                v.emplace_back(s);
            }
        }
        return v;
    }();
    return view;
}

}  // namespace zerivo::platform
