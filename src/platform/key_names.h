#pragma once
// The synthesiser's key names, shared by every backend: has_key of each backend answers for
// exactly this set, and each native key table must give every name a key.

#include <set>
#include <string>

namespace zerivo::platform {

inline const std::set<std::string>& standard_key_names() {
    static const std::set<std::string> names = [] {
        std::set<std::string> s;
        for (char c = 'a'; c <= 'z'; ++c) {
            s.insert(std::string(1, c));
        }
        for (char c = '0'; c <= '9'; ++c) {
            s.insert(std::string(1, c));
        }
        for (int i = 1; i <= 24; ++i) {
            s.insert("f" + std::to_string(i));
        }
        for (const char* n : {"space",
                              "enter",
                              "return",
                              "tab",
                              "escape",
                              "esc",
                              "backspace",
                              "delete",
                              "del",
                              "insert",
                              "home",
                              "end",
                              "pageup",
                              "pagedown",
                              "pgup",
                              "pgdn",
                              "up",
                              "down",
                              "left",
                              "right",
                              "equal",
                              "plus",
                              "minus",
                              "asterisk",
                              "slash",
                              "backslash",
                              "comma",
                              "period",
                              "semicolon",
                              "apostrophe",
                              "quote",
                              "grave",
                              "bracketleft",
                              "bracketright",
                              "shift",
                              "shiftleft",
                              "shiftright",
                              "ctrl",
                              "ctrlleft",
                              "ctrlright",
                              "alt",
                              "altleft",
                              "altright",
                              "win",
                              "winleft",
                              "winright",
                              "command",
                              "capslock",
                              "numlock",
                              "scrolllock",
                              "printscreen",
                              "pause",
                              "menu",
                              "=",
                              "-",
                              "+",
                              "*",
                              "/",
                              "\\",
                              ",",
                              ".",
                              ";",
                              "'",
                              "`",
                              "[",
                              "]",
                              " "}) {
            s.insert(n);
        }
        return s;
    }();
    return names;
}

}  // namespace zerivo::platform
