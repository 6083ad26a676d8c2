#include "input/key_capture.h"

#include <QtCore/qnamespace.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <set>
#include <unordered_map>

namespace zerivo {

namespace {

// X11 keysym names of the printable ASCII characters 0x20..0x7e (letters and digits are
// their own names).
std::string ascii_keysym(char c) {
    static const std::unordered_map<char, const char*> names{
        {' ', "space"},      {'!', "exclam"},       {'"', "quotedbl"},    {'#', "numbersign"},
        {'$', "dollar"},     {'%', "percent"},      {'&', "ampersand"},   {'\'', "apostrophe"},
        {'(', "parenleft"},  {')', "parenright"},   {'*', "asterisk"},    {'+', "plus"},
        {',', "comma"},      {'-', "minus"},        {'.', "period"},      {'/', "slash"},
        {':', "colon"},      {';', "semicolon"},    {'<', "less"},        {'=', "equal"},
        {'>', "greater"},    {'?', "question"},     {'@', "at"},          {'[', "bracketleft"},
        {'\\', "backslash"}, {']', "bracketright"}, {'^', "asciicircum"}, {'_', "underscore"},
        {'`', "grave"},      {'{', "braceleft"},    {'|', "bar"},         {'}', "braceright"},
        {'~', "asciitilde"},
    };
    auto it = names.find(c);
    if (it != names.end()) {
        return it->second;
    }
    if (c > ' ' && c < 0x7f) {
        return std::string(1, c);
    }
    return {};
}

// Keysyms of the non-character keys.
const std::unordered_map<std::uint32_t, const char*>& special_keysyms() {
    static const std::unordered_map<std::uint32_t, const char*> names{
        {0xff08, "BackSpace"},
        {0xff09, "Tab"},
        {0xff0b, "Clear"},
        {0xff0d, "Return"},
        {0xff13, "Pause"},
        {0xff14, "Scroll_Lock"},
        {0xff15, "Sys_Req"},
        {0xff1b, "Escape"},
        {0xffff, "Delete"},
        {0xff50, "Home"},
        {0xff51, "Left"},
        {0xff52, "Up"},
        {0xff53, "Right"},
        {0xff54, "Down"},
        {0xff55, "Prior"},
        {0xff56, "Next"},
        {0xff57, "End"},
        {0xff58, "Begin"},
        {0xff60, "Select"},
        {0xff61, "Print"},
        {0xff62, "Execute"},
        {0xff63, "Insert"},
        {0xff65, "Undo"},
        {0xff66, "Redo"},
        {0xff67, "Menu"},
        {0xff68, "Find"},
        {0xff69, "Cancel"},
        {0xff6a, "Help"},
        {0xff6b, "Break"},
        {0xff7e, "Mode_switch"},
        {0xff7f, "Num_Lock"},
        {0xff80, "KP_Space"},
        {0xff89, "KP_Tab"},
        {0xff8d, "KP_Enter"},
        {0xff95, "KP_Home"},
        {0xff96, "KP_Left"},
        {0xff97, "KP_Up"},
        {0xff98, "KP_Right"},
        {0xff99, "KP_Down"},
        {0xff9a, "KP_Prior"},
        {0xff9b, "KP_Next"},
        {0xff9c, "KP_End"},
        {0xff9d, "KP_Begin"},
        {0xff9e, "KP_Insert"},
        {0xff9f, "KP_Delete"},
        {0xffbd, "KP_Equal"},
        {0xffaa, "KP_Multiply"},
        {0xffab, "KP_Add"},
        {0xffac, "KP_Separator"},
        {0xffad, "KP_Subtract"},
        {0xffae, "KP_Decimal"},
        {0xffaf, "KP_Divide"},
        {0xffe1, "Shift_L"},
        {0xffe2, "Shift_R"},
        {0xffe3, "Control_L"},
        {0xffe4, "Control_R"},
        {0xffe5, "Caps_Lock"},
        {0xffe6, "Shift_Lock"},
        {0xffe7, "Meta_L"},
        {0xffe8, "Meta_R"},
        {0xffe9, "Alt_L"},
        {0xffea, "Alt_R"},
        {0xffeb, "Super_L"},
        {0xffec, "Super_R"},
        {0xffed, "Hyper_L"},
        {0xffee, "Hyper_R"},
        {0xfe03, "ISO_Level3_Shift"},
        {0xfe11, "ISO_Level5_Shift"},
        {0xfe20, "ISO_Left_Tab"},
        {0xfe50, "dead_grave"},
        {0xfe51, "dead_acute"},
        {0xfe52, "dead_circumflex"},
        {0xfe53, "dead_tilde"},
        {0xff20, "Multi_key"},
        {0xff21, "Kanji"},
        {0xff22, "Muhenkan"},
        {0xff23, "Henkan_Mode"},
        {0xff24, "Romaji"},
        {0xff25, "Hiragana"},
        {0xff26, "Katakana"},
        {0xff27, "Hiragana_Katakana"},
        {0xff28, "Zenkaku"},
        {0xff29, "Hankaku"},
        {0xff2a, "Zenkaku_Hankaku"},
        {0xff2d, "Kana_Lock"},
        {0xff2e, "Kana_Shift"},
        {0xff2f, "Eisu_Shift"},
        {0xff30, "Eisu_toggle"},
        {0xff31, "Hangul"},
        {0xff32, "Hangul_Start"},
        {0xff33, "Hangul_End"},
        {0xff34, "Hangul_Hanja"},
        {0xff37, "Codeinput"},
        {0xff3c, "SingleCandidate"},
        {0xff3d, "MultipleCandidate"},
        {0xff3e, "PreviousCandidate"},
    };
    return names;
}

// Qt's codes of the non-character keys, by the keysym name X11 gives the same key.
const std::unordered_map<int, const char*>& special_qt_keys() {
    static const std::unordered_map<int, const char*> names{
        {Qt::Key_Escape, "Escape"},
        {Qt::Key_Tab, "Tab"},
        {Qt::Key_Backtab, "ISO_Left_Tab"},
        {Qt::Key_Backspace, "BackSpace"},
        {Qt::Key_Return, "Return"},
        {Qt::Key_Enter, "KP_Enter"},
        {Qt::Key_Insert, "Insert"},
        {Qt::Key_Delete, "Delete"},
        {Qt::Key_Pause, "Pause"},
        {Qt::Key_Print, "Print"},
        {Qt::Key_SysReq, "Sys_Req"},
        {Qt::Key_Clear, "Clear"},
        {Qt::Key_Home, "Home"},
        {Qt::Key_End, "End"},
        {Qt::Key_Left, "Left"},
        {Qt::Key_Up, "Up"},
        {Qt::Key_Right, "Right"},
        {Qt::Key_Down, "Down"},
        {Qt::Key_PageUp, "Prior"},
        {Qt::Key_PageDown, "Next"},
        // Qt does not tell left from right without the native code; the left names are
        // what a plain press of these keys gives most often.
        {Qt::Key_Shift, "Shift_L"},
        {Qt::Key_Control, "Control_L"},
        {Qt::Key_Meta, "Meta_L"},
        {Qt::Key_Alt, "Alt_L"},
        {Qt::Key_AltGr, "ISO_Level3_Shift"},
        {Qt::Key_CapsLock, "Caps_Lock"},
        {Qt::Key_NumLock, "Num_Lock"},
        {Qt::Key_ScrollLock, "Scroll_Lock"},
        {Qt::Key_Super_L, "Super_L"},
        {Qt::Key_Super_R, "Super_R"},
        {Qt::Key_Menu, "Menu"},
        {Qt::Key_Hyper_L, "Hyper_L"},
        {Qt::Key_Hyper_R, "Hyper_R"},
        {Qt::Key_Help, "Help"},
        {Qt::Key_Multi_key, "Multi_key"},
        {Qt::Key_Codeinput, "Codeinput"},
        {Qt::Key_SingleCandidate, "SingleCandidate"},
        {Qt::Key_MultipleCandidate, "MultipleCandidate"},
        {Qt::Key_PreviousCandidate, "PreviousCandidate"},
        {Qt::Key_Mode_switch, "Mode_switch"},
        {Qt::Key_Kanji, "Kanji"},
        {Qt::Key_Muhenkan, "Muhenkan"},
        {Qt::Key_Henkan, "Henkan_Mode"},
        {Qt::Key_Romaji, "Romaji"},
        {Qt::Key_Hiragana, "Hiragana"},
        {Qt::Key_Katakana, "Katakana"},
        {Qt::Key_Hiragana_Katakana, "Hiragana_Katakana"},
        {Qt::Key_Zenkaku, "Zenkaku"},
        {Qt::Key_Hankaku, "Hankaku"},
        {Qt::Key_Zenkaku_Hankaku, "Zenkaku_Hankaku"},
        {Qt::Key_Kana_Lock, "Kana_Lock"},
        {Qt::Key_Kana_Shift, "Kana_Shift"},
        {Qt::Key_Eisu_Shift, "Eisu_Shift"},
        {Qt::Key_Eisu_toggle, "Eisu_toggle"},
        {Qt::Key_Hangul, "Hangul"},
        {Qt::Key_Hangul_Start, "Hangul_Start"},
        {Qt::Key_Hangul_End, "Hangul_End"},
        {Qt::Key_Hangul_Hanja, "Hangul_Hanja"},
        {Qt::Key_Dead_Grave, "dead_grave"},
        {Qt::Key_Dead_Acute, "dead_acute"},
        {Qt::Key_Dead_Circumflex, "dead_circumflex"},
        {Qt::Key_Dead_Tilde, "dead_tilde"},
    };
    return names;
}

// "U4E2D": the name X11 gives a key that types a character with no keysym of its own.
std::string unicode_keysym(std::uint32_t code_point) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U%04X", static_cast<unsigned>(code_point));
    return buf;
}

// First code point of a UTF-8 text (0 when empty or malformed).
std::uint32_t first_code_point(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    const auto b = static_cast<unsigned char>(text[0]);
    int extra = b < 0x80           ? 0
                : (b >> 5) == 0x6  ? 1
                : (b >> 4) == 0xe  ? 2
                : (b >> 3) == 0x1e ? 3
                                   : -1;
    if (extra < 0 || text.size() < static_cast<std::size_t>(extra) + 1) {
        return 0;
    }
    std::uint32_t cp = extra == 0 ? b : b & (0x3f >> extra);
    for (int i = 1; i <= extra; ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[static_cast<std::size_t>(i)]) & 0x3f);
    }
    return cp;
}

std::optional<std::string> name_from_native(std::uint32_t keysym) {
    if (keysym >= 0x20 && keysym <= 0x7e) {
        return ascii_keysym(static_cast<char>(keysym));
    }
    if (keysym >= 0xffbe && keysym <= 0xffe0) {
        return "F" + std::to_string(keysym - 0xffbe + 1);
    }
    if (keysym >= 0xffb0 && keysym <= 0xffb9) {
        return "KP_" + std::to_string(keysym - 0xffb0);
    }
    if (auto it = special_keysyms().find(keysym); it != special_keysyms().end()) {
        return std::string(it->second);
    }
    if (keysym >= 0x01000100 && keysym <= 0x0110ffff) {
        return unicode_keysym(keysym - 0x01000000);
    }
    return std::nullopt;
}

std::string name_from_qt(const QtKeyPress& press) {
    const int key = press.key;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // The keysym follows the case typed; with Ctrl held the text is a control code.
        if (press.text.size() == 1 && std::isalpha(static_cast<unsigned char>(press.text[0]))) {
            return press.text;
        }
        return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    }
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        return ascii_keysym(static_cast<char>(key));
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return "F" + std::to_string(key - Qt::Key_F1 + 1);
    }
    if (auto it = special_qt_keys().find(key); it != special_qt_keys().end()) {
        return it->second;
    }
    // Keys Qt has no code for: name them by the character they type, if any.
    const std::uint32_t cp = first_code_point(press.text);
    if (cp >= 0x20 && cp < 0x7f) {
        return ascii_keysym(static_cast<char>(cp));
    }
    if (cp >= 0xa0) {
        return unicode_keysym(cp);
    }
    return {};
}

const std::set<std::string>& accepted_function_keys() {
    static const std::set<std::string> names{
        "Insert",    "Delete",    "Home",    "End",     "Prior", "Next",  "PageUp",    "PageDown",
        "Up",        "Down",      "Left",    "Right",   "F1",    "F2",    "F3",        "F4",
        "F5",        "F6",        "F7",      "F8",      "F9",    "F10",   "F11",       "F12",
        "Escape",    "Tab",       "Return",  "Enter",   "Space", "space", "BackSpace", "Backspace",
        "Control_L", "Control_R", "Shift_L", "Shift_R", "Alt_L", "Alt_R"};
    return names;
}

}  // namespace

std::string keysym_name(const QtKeyPress& press) {
    if (press.native_keysym != 0) {
        if (auto name = name_from_native(press.native_keysym)) {
            return *name;
        }
    }
    return name_from_qt(press);
}

CaptureStep capture_key(const std::string& keysym) {
    if (keysym.empty()) {
        return {};
    }
    // Only physical keys: one character, a known function key, or a "Key..." name. Longer
    // names (punctuation keysyms, input-method composition) are swallowed.
    const bool accepted = keysym.size() == 1 || accepted_function_keys().count(keysym) > 0 ||
                          keysym.rfind("Key", 0) == 0;
    if (!accepted) {
        return {};
    }
    if (keysym == "Escape") {
        return {true, ""};
    }
    static const std::unordered_map<std::string, std::string> renames{
        {"Prior", "PageUp"}, {"Next", "PageDown"}, {"Return", "Enter"}, {"space", "Space"}};
    auto it = renames.find(keysym);
    return {true, it == renames.end() ? keysym : it->second};
}

KeyCaptureSession::KeyCaptureSession(TextVarPtr status) : status_(std::move(status)) {
    if (status_) {
        saved_status_ = status_->get();
        status_->set(PROMPT);
    }
}

CaptureStep KeyCaptureSession::on_key_press(const QtKeyPress& press) {
    return on_key_name(keysym_name(press));
}

CaptureStep KeyCaptureSession::on_key_name(const std::string& keysym) {
    if (status_) {
        status_->set(saved_status_);
    }
    return capture_key(keysym);
}

void set_target_value(TextVar& target, const std::string& value) {
    target.set(value);
}

}  // namespace zerivo
