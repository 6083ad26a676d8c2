#pragma once
// Key capture for settings fields, without any widget: a page's key-setting button feeds the
// main window's key presses in and gets back what to write and whether capture is over.
// The button owns the GUI part (disabling itself, the event filter, the focus).

#include <cstdint>
#include <string>

#include "config/setting_var.h"
#include "platform/keys.h"

namespace zerivo {

// One key press as Qt reports it.
struct QtKeyPress {
    int key = 0;       // Qt::Key
    std::string text;  // QKeyEvent::text() in UTF-8
    // QKeyEvent::nativeVirtualKey() and the key table's column it belongs to, which depends on
    // Qt's platform plugin (Unknown where its codes match no column).
    std::uint32_t native_code = 0;
    platform::NativeKeys native_keys = platform::NativeKeys::Unknown;
    std::uint32_t native_scan_code = 0;  // QKeyEvent::nativeScanCode()
};

// The key table's row of a press, or nullptr. A native code of a known column decides alone
// (it tells left from right, and a code without a row is no key of ours); Qt's key code is
// used only without one.
const platform::KeyRow* key_row(const QtKeyPress& press);

// What one press means to a capture in progress.
struct CaptureStep {
    bool finished = false;  // false: the key was swallowed and capture goes on
    std::string value;      // when finished: the text to write ("" clears the field)
};

// Accept and Escape rules: only physical keys the table marks capturable are taken, under the
// first stored name of their row (a letter in the case typed); Escape clears the field.
CaptureStep capture_key(const QtKeyPress& press);

// The GUI-free part of one capture: the status prompt and its restoration.
class KeyCaptureSession {
public:
    static constexpr const char* PROMPT = "请按任意按键进行设置，按ESC键清空当前记录";

    // Remembers the status text and shows the prompt. `status` may be null.
    explicit KeyCaptureSession(TextVarPtr status);
    // Puts the remembered status back (on every press) and applies the rules.
    CaptureStep on_key_press(const QtKeyPress& press);

private:
    TextVarPtr status_;
    std::string saved_status_;
};

// Writes a captured value into a text setting (the field bound to it follows).
void set_target_value(TextVar& target, const std::string& value);

}  // namespace zerivo
