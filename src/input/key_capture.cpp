#include "input/key_capture.h"

#include <QtCore/qnamespace.h>

#include <cctype>
#include <unordered_map>

namespace zerivo {

namespace {

// Qt's codes of the keys outside printable ASCII, by the key table's synthesiser name.
// (Qt's codes 0x20..0x7e are the characters themselves.)
const std::unordered_map<int, const char*>& qt_named_keys() {
    static const std::unordered_map<int, const char*> names{
        {Qt::Key_Escape, "escape"},
        {Qt::Key_Tab, "tab"},
        {Qt::Key_Backspace, "backspace"},
        {Qt::Key_Return, "enter"},
        {Qt::Key_Insert, "insert"},
        {Qt::Key_Delete, "delete"},
        {Qt::Key_Pause, "pause"},
        {Qt::Key_Print, "printscreen"},
        {Qt::Key_Home, "home"},
        {Qt::Key_End, "end"},
        {Qt::Key_Left, "left"},
        {Qt::Key_Up, "up"},
        {Qt::Key_Right, "right"},
        {Qt::Key_Down, "down"},
        {Qt::Key_PageUp, "pageup"},
        {Qt::Key_PageDown, "pagedown"},
        // Qt does not tell left from right without the native code; the left keys are what a
        // plain press of these gives most often.
        {Qt::Key_Shift, "shiftleft"},
        {Qt::Key_Control, "ctrlleft"},
        {Qt::Key_Alt, "altleft"},
        {Qt::Key_Meta, "winleft"},
        {Qt::Key_Super_L, "winleft"},
        {Qt::Key_Super_R, "winright"},
        {Qt::Key_CapsLock, "capslock"},
        {Qt::Key_NumLock, "numlock"},
        {Qt::Key_ScrollLock, "scrolllock"},
        {Qt::Key_Menu, "menu"},
    };
    return names;
}

const platform::KeyRow* row_from_qt(int key) {
    if (key > Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        const char c = static_cast<char>(std::tolower(key));
        return platform::key_by_synth(std::string(1, c));
    }
    if (key == Qt::Key_Space) {
        return platform::key_by_synth("space");
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return platform::key_by_synth("f" + std::to_string(key - Qt::Key_F1 + 1));
    }
    auto it = qt_named_keys().find(key);
    return it == qt_named_keys().end() ? nullptr : platform::key_by_synth(it->second);
}

}  // namespace

const platform::KeyRow* key_row(const QtKeyPress& press) {
    if (press.native_keys != platform::NativeKeys::Unknown && press.native_code != 0) {
        return platform::key_by_native(press.native_keys, press.native_code,
                                       press.native_scan_code);
    }
    return row_from_qt(press.key);
}

CaptureStep capture_key(const QtKeyPress& press) {
    const platform::KeyRow* row = key_row(press);
    // Only physical keys; lock keys, punctuation and input-method composition are swallowed.
    if (!row || !row->capturable || row->stored.empty()) {
        return {};
    }
    if (row == platform::key_by_synth("escape")) {
        return {true, ""};
    }
    std::string value(row->stored.front());
    // A letter is stored in the case typed (Shift or Caps Lock); Ctrl's control codes are not
    // letters and leave it lower-case.
    if (value.size() == 1 && std::isalpha(static_cast<unsigned char>(value[0])) &&
        press.text.size() == 1 && std::isupper(static_cast<unsigned char>(press.text[0]))) {
        value[0] = press.text[0];
    }
    return {true, value};
}

KeyCaptureSession::KeyCaptureSession(TextVarPtr status) : status_(std::move(status)) {
    if (status_) {
        saved_status_ = status_->get();
        status_->set(PROMPT);
    }
}

CaptureStep KeyCaptureSession::on_key_press(const QtKeyPress& press) {
    if (status_) {
        status_->set(saved_status_);
    }
    return capture_key(press);
}

void set_target_value(TextVar& target, const std::string& value) {
    target.set(value);
}

}  // namespace zerivo
