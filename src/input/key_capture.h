#pragma once
// Key capture for settings fields, without any widget: a page's key-setting button feeds the
// main window's key presses in and gets back what to write and whether capture is over.
// The button owns the GUI part (disabling itself, the event filter, the focus).

#include <cstdint>
#include <optional>
#include <string>

#include "config/setting_var.h"

namespace zerivo {

// One key press as Qt reports it.
struct QtKeyPress {
    int key = 0;       // Qt::Key
    std::string text;  // QKeyEvent::text() in UTF-8
    // X11 keysym (QKeyEvent::nativeVirtualKey() under the xcb platform); 0 elsewhere, since
    // on other systems that number is not a keysym.
    std::uint32_t native_keysym = 0;
};

// The X11 keysym name of the key: "a", "A", "F5", "Prior", "Next", "Return", "space",
// "Control_L", "BackSpace", "equal", "Caps_Lock", ... Empty when the key has no name.
std::string keysym_name(const QtKeyPress& press);

// What one press means to a capture in progress.
struct CaptureStep {
    bool finished = false;  // false: the key was swallowed and capture goes on
    std::string value;      // when finished: the text to write ("" clears the field)
};

// Accept, rename and Escape rules for one keysym name.
CaptureStep capture_key(const std::string& keysym);

// The GUI-free part of one capture: the status prompt and its restoration.
class KeyCaptureSession {
public:
    static constexpr const char* PROMPT = "请按任意按键进行设置，按ESC键清空当前记录";

    // Remembers the status text and shows the prompt. `status` may be null.
    explicit KeyCaptureSession(TextVarPtr status);
    // Puts the remembered status back (on every press) and applies the rules.
    CaptureStep on_key_press(const QtKeyPress& press);
    CaptureStep on_key_name(const std::string& keysym);

private:
    TextVarPtr status_;
    std::string saved_status_;
};

// Writes a captured value into a text setting (the field bound to it follows).
void set_target_value(TextVar& target, const std::string& value);

}  // namespace zerivo
