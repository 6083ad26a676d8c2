// Key names <-> keysyms: the synthesiser's names going out, the listener's names coming in.
#include "platform/key_names.h"
#include "platform/x11/x11_internal.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status  // Xlib's macro would rewrite the seam's Status type

#include <map>

namespace zerivo::platform::x11 {

namespace {

// Translates in both directions between key names, keysyms and typed text through tables and
// ranges, without a server connection. Outgoing names pass the shared key-name table and then the
// map built here, where several spellings may lead to one keysym. Incoming keysyms take one of two
// routes: a reverse map for keys that have a name, or a conversion to UTF-8 for keys that type
// something. The two maps spell names differently ("pageup" here, "page_up" in the reverse one),
// so a listener name cannot be relied on as synthesiser input. Both maps are built on first use
// and only read afterwards.
const std::map<std::string, KeySym>& named_keys() {
    static const std::map<std::string, KeySym> table = [] {
        std::map<std::string, KeySym> t{
            {"space", XK_space},
            {" ", XK_space},
            {"enter", XK_Return},
            {"return", XK_Return},
            {"tab", XK_Tab},
            {"escape", XK_Escape},
            {"esc", XK_Escape},
            {"backspace", XK_BackSpace},
            {"delete", XK_Delete},
            {"del", XK_Delete},
            {"insert", XK_Insert},
            {"home", XK_Home},
            {"end", XK_End},
            {"pageup", XK_Prior},
            {"pgup", XK_Prior},
            {"pagedown", XK_Next},
            {"pgdn", XK_Next},
            {"up", XK_Up},
            {"down", XK_Down},
            {"left", XK_Left},
            {"right", XK_Right},
            {"equal", XK_equal},
            {"=", XK_equal},
            {"plus", XK_plus},
            {"+", XK_plus},
            {"minus", XK_minus},
            {"-", XK_minus},
            {"asterisk", XK_asterisk},
            {"*", XK_asterisk},
            {"slash", XK_slash},
            {"/", XK_slash},
            {"backslash", XK_backslash},
            {"\\", XK_backslash},
            {"comma", XK_comma},
            {",", XK_comma},
            {"period", XK_period},
            {".", XK_period},
            {"semicolon", XK_semicolon},
            {";", XK_semicolon},
            {"apostrophe", XK_apostrophe},
            {"quote", XK_apostrophe},
            {"'", XK_apostrophe},
            {"grave", XK_grave},
            {"`", XK_grave},
            {"bracketleft", XK_bracketleft},
            {"[", XK_bracketleft},
            {"bracketright", XK_bracketright},
            {"]", XK_bracketright},
            {"shift", XK_Shift_L},
            {"shiftleft", XK_Shift_L},
            {"shiftright", XK_Shift_R},
            {"ctrl", XK_Control_L},
            {"ctrlleft", XK_Control_L},
            {"ctrlright", XK_Control_R},
            {"alt", XK_Alt_L},
            {"altleft", XK_Alt_L},
            {"altright", XK_Alt_R},
            {"win", XK_Super_L},
            {"winleft", XK_Super_L},
            {"winright", XK_Super_R},
            {"command", XK_Super_L},
            {"capslock", XK_Caps_Lock},
            {"numlock", XK_Num_Lock},
            {"scrolllock", XK_Scroll_Lock},
            {"printscreen", XK_Print},
            {"pause", XK_Pause},
            {"menu", XK_Menu},
        };
        // Letters, digits and function keys have consecutive keysyms, so an offset from the first
        // one is enough: 'c' gives XK_a + 2, which is XK_c. Only lower-case letters are entered
        // and lookups are case-sensitive, so "A" finds nothing.
        for (char c = 'a'; c <= 'z'; ++c) {
            t[std::string(1, c)] = XK_a + (c - 'a');
        }
        for (char c = '0'; c <= '9'; ++c) {
            t[std::string(1, c)] = XK_0 + (c - '0');
        }
        for (int i = 1; i <= 24; ++i) {
            t["f" + std::to_string(i)] = XK_F1 + (i - 1);
        }
        return t;
    }();
    return table;
}

// Several keysyms may share a name here, the reverse of named_keys(). The keypad's navigation
// keysyms, sent while Num Lock is off, report the same names as the main keys, and
// XK_ISO_Left_Tab, the usual result of Shift+Tab, still reports "tab". Left and right modifiers
// stay distinct, with Meta folded into Alt.
const std::map<KeySym, std::string>& special_names() {
    static const std::map<KeySym, std::string> table = [] {
        std::map<KeySym, std::string> t{
            {XK_space, "space"},
            {XK_Return, "enter"},
            {XK_KP_Enter, "enter"},
            {XK_Tab, "tab"},
            {XK_ISO_Left_Tab, "tab"},
            {XK_Escape, "esc"},
            {XK_BackSpace, "backspace"},
            {XK_Delete, "delete"},
            {XK_KP_Delete, "delete"},
            {XK_Insert, "insert"},
            {XK_KP_Insert, "insert"},
            {XK_Home, "home"},
            {XK_KP_Home, "home"},
            {XK_End, "end"},
            {XK_KP_End, "end"},
            {XK_Prior, "page_up"},
            {XK_KP_Prior, "page_up"},
            {XK_Next, "page_down"},
            {XK_KP_Next, "page_down"},
            {XK_Up, "up"},
            {XK_KP_Up, "up"},
            {XK_Down, "down"},
            {XK_KP_Down, "down"},
            {XK_Left, "left"},
            {XK_KP_Left, "left"},
            {XK_Right, "right"},
            {XK_KP_Right, "right"},
            {XK_Shift_L, "shift"},
            {XK_Shift_R, "shift_r"},
            {XK_Control_L, "ctrl_l"},
            {XK_Control_R, "ctrl_r"},
            {XK_Alt_L, "alt_l"},
            {XK_Alt_R, "alt_r"},
            {XK_Meta_L, "alt_l"},
            {XK_Meta_R, "alt_r"},
            {XK_ISO_Level3_Shift, "alt_gr"},
            {XK_Mode_switch, "alt_gr"},
            {XK_Super_L, "cmd"},
            {XK_Super_R, "cmd_r"},
            {XK_Caps_Lock, "caps_lock"},
            {XK_Num_Lock, "num_lock"},
            {XK_Scroll_Lock, "scroll_lock"},
            {XK_Print, "print_screen"},
            {XK_Pause, "pause"},
            {XK_Menu, "menu"},
        };
        // Must cover the same 1 to 24 range as named_keys(), or a function key could be sent but
        // not recognised. For i = 10 the key is XK_F1 + 9, which is XK_F10, named "f10".
        for (int i = 1; i <= 24; ++i) {
            t[XK_F1 + (i - 1)] = "f" + std::to_string(i);
        }
        return t;
    }();
    return table;
}

// Appends one code point in the shortest UTF-8 form, choosing one to four bytes by its size. A
// value of 0x110000 or more lies beyond Unicode and appends nothing, which text_for_keysym()
// passes on as an empty string.
void append_utf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // The lead byte takes the top four bits and each following byte takes six more. For
        // 0x20AC: 0xE0 | 0x2 is E2, 0x80 | 0x02 is 82 and 0x80 | 0x2C is AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// A name has to be in both tables: standard_key_names() decides what is accepted, named_keys()
// supplies the keysym. A name added to only one of them yields nullopt, so new keys need an entry
// in each.
std::optional<unsigned long> keysym_for_key_name(const std::string& name) {
    if (!standard_key_names().count(name)) {
        return std::nullopt;
    }
    auto it = named_keys().find(name);
    if (it == named_keys().end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string special_name_for_keysym(unsigned long keysym) {
    auto it = special_names().find(keysym);
    return it == special_names().end() ? std::string() : it->second;
}

// Independent of special_name_for_keysym(): XK_space has the name "space" and also the text " ",
// so a caller using both has to choose which one wins. Enter, Tab and the other control keys give
// no text.
std::string text_for_keysym(unsigned long keysym) {
    std::string out;
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        append_utf8(out, keysym);  // Latin-1 keysyms equal their code points
    } else if ((keysym & 0xFF000000UL) == 0x01000000UL) {
        // Keysyms with 0x01 in the top byte carry a Unicode code point in the lower 24 bits, so
        // 0x01000416 is decoded as U+0416.
        append_utf8(out, keysym & 0x00FFFFFFUL);
    } else if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        // Keypad digits are consecutive, so XK_KP_5 becomes '0' + 5, the character "5".
        append_utf8(out, '0' + (keysym - XK_KP_0));
    } else {
        switch (keysym) {
            case XK_KP_Add:
                out = "+";
                break;
            case XK_KP_Subtract:
                out = "-";
                break;
            case XK_KP_Multiply:
                out = "*";
                break;
            case XK_KP_Divide:
                out = "/";
                break;
            case XK_KP_Decimal:
                out = ".";
                break;
            case XK_KP_Separator:
                out = ",";
                break;
            case XK_KP_Equal:
                out = "=";
                break;
            // The euro keysym has neither the Latin-1 range nor the 0x01 prefix, so its UTF-8
            // bytes are written out here.
            case XK_EuroSign:
                out = "\xE2\x82\xAC";
                break;
            default:
                break;
        }
    }
    return out;
}

}  // namespace zerivo::platform::x11
