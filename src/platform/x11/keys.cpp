// Key names <-> keysyms through the key table: the synthesiser's names going out, the
// listener's names coming in.
#include "platform/keys.h"
#include "platform/unicode.h"
#include "platform/x11/x11_internal.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status  // Xlib's macro would rewrite the seam's Status type

#include <map>

namespace zerivo::platform::x11 {

namespace {

// Keysyms the table does not list because they duplicate a key it does (the keypad's copies
// of the cursor keys, Meta and Mode_switch on keyboards that send them): the row they stand
// for.
const std::map<KeySym, KeySym>& duplicate_keysyms() {
    static const std::map<KeySym, KeySym> table{
        {XK_KP_Enter, XK_Return},  {XK_ISO_Left_Tab, XK_Tab}, {XK_KP_Delete, XK_Delete},
        {XK_KP_Insert, XK_Insert}, {XK_KP_Home, XK_Home},     {XK_KP_End, XK_End},
        {XK_KP_Prior, XK_Prior},   {XK_KP_Next, XK_Next},     {XK_KP_Up, XK_Up},
        {XK_KP_Down, XK_Down},     {XK_KP_Left, XK_Left},     {XK_KP_Right, XK_Right},
        {XK_Meta_L, XK_Alt_L},     {XK_Meta_R, XK_Alt_R},     {XK_Mode_switch, XK_ISO_Level3_Shift},
    };
    return table;
}

// Keysyms' code points as UTF-8 (values past Unicode's end name no character).
void append_keysym_text(std::string& out, unsigned long cp) {
    if (cp < 0x110000) {
        append_utf8(out, static_cast<char32_t>(cp));
    }
}

}  // namespace

std::optional<unsigned long> keysym_for_key_name(const std::string& name) {
    const KeyRow* row = key_by_synth(name);
    if (!row || row->x11 == 0) {
        return std::nullopt;
    }
    return row->x11;
}

std::string special_name_for_keysym(unsigned long keysym) {
    if (auto it = duplicate_keysyms().find(keysym); it != duplicate_keysyms().end()) {
        keysym = it->second;
    }
    const KeyRow* row = key_by_native(NativeKeys::X11, static_cast<std::uint32_t>(keysym));
    if (!row || row->listener.empty()) {
        return {};
    }
    return std::string(row->listener.front().name);
}

std::string text_for_keysym(unsigned long keysym) {
    std::string out;
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        append_keysym_text(out, keysym);  // Latin-1 keysyms equal their code points
    } else if ((keysym & 0xFF000000UL) == 0x01000000UL) {
        append_keysym_text(out, keysym & 0x00FFFFFFUL);
    } else if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        append_keysym_text(out, '0' + (keysym - XK_KP_0));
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
