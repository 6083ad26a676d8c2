/*
 * Checks how a Qt key press turns into the stored name of a hot key, and how a capture session
 * behaves around it. Tables of presses go through capture_key, whose result says whether capture
 * is finished and which value to store. The session adds a status text, which it replaces with a
 * prompt and puts back when a key is pressed. It only returns the step; writing the value to the
 * target is a separate call that the caller makes once the step is finished.
 */
#include "input/key_capture.h"

#include <QtCore/qnamespace.h>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/dispatcher.h"

namespace zerivo {
namespace {

using platform::NativeKeys;

// Builds a press as X11 reports it, with the keysym as native code. Presses written without this
// helper or a platform tag carry no native code.
QtKeyPress x11(int key, const std::string& text, std::uint32_t keysym) {
    return {key, text, keysym, NativeKeys::X11};
}

TEST(CaptureKey, AcceptsPhysicalKeysUnderTheirStoredNames) {
    // Typed text decides the case of a letter, so "A" is stored as "A", but the control code from
    // Ctrl+A is not usable text and the key itself gives "a". A native code counts only together
    // with its platform: 109 is F10 under the macOS tag. Zero is a real code there, so it cannot
    // simply be taken as absent. For the generic Windows modifiers the scan code picks the side:
    // 0x1D gives Control_L and 0x11D Control_R.
    const std::vector<std::pair<QtKeyPress, std::string>> cases{
        {{Qt::Key_A, "a"}, "a"},
        {{Qt::Key_A, "A"}, "A"},     // Shift or Caps Lock
        {{Qt::Key_A, "\x01"}, "a"},  // Ctrl+A types a control code
        {{Qt::Key_7, "7"}, "7"},
        {{Qt::Key_F5, ""}, "F5"},
        {{Qt::Key_PageUp, ""}, "PageUp"},
        {{Qt::Key_PageDown, ""}, "PageDown"},
        {{Qt::Key_Return, "\r"}, "Enter"},
        {{Qt::Key_Space, " "}, "Space"},
        {{Qt::Key_Control, ""}, "Control_L"},
        {{Qt::Key_Backspace, "\b"}, "BackSpace"},
        {{Qt::Key_Tab, "\t"}, "Tab"},
        {{Qt::Key_Escape, "\x1b"}, ""},  // clears the field
        // The native code tells left from right and is read in its own column only.
        {x11(Qt::Key_Shift, "", 0xffe2), "Shift_R"},
        {x11(Qt::Key_Control, "", 0xffe4), "Control_R"},
        {x11(Qt::Key_Alt, "", 0xffea), "Alt_R"},
        {x11(Qt::Key_F12, "", 0xffc9), "F12"},
        {x11(Qt::Key_A, "A", 0x41), "A"},
        {{Qt::Key_Control, "", 0xA3, NativeKeys::Win32}, "Control_R"},
        // Qt on Windows gives the generic modifier codes with the message's scan code.
        {{Qt::Key_Shift, "", 0x10, NativeKeys::Win32, 0x2A}, "Shift_L"},
        {{Qt::Key_Shift, "", 0x10, NativeKeys::Win32, 0x36}, "Shift_R"},
        {{Qt::Key_Control, "", 0x11, NativeKeys::Win32, 0x1D}, "Control_L"},
        {{Qt::Key_Control, "", 0x11, NativeKeys::Win32, 0x11D}, "Control_R"},
        {{Qt::Key_Alt, "", 0x12, NativeKeys::Win32, 0x38}, "Alt_L"},
        {{Qt::Key_Alt, "", 0x12, NativeKeys::Win32, 0x138}, "Alt_R"},
        {{Qt::Key_PageUp, "", 0x21, NativeKeys::Win32}, "PageUp"},
        {{Qt::Key_F10, "", 109, NativeKeys::MacOS}, "F10"},
        {{Qt::Key_A, "a", 0, NativeKeys::MacOS}, "a"},  // the A key's code on macOS is 0
    };
    for (const auto& [press, value] : cases) {
        const CaptureStep step = capture_key(press);
        // Escape must finish too: its empty value is a result that clears the field, not a sign
        // that capture goes on.
        EXPECT_TRUE(step.finished) << press.key << " " << press.text;
        EXPECT_EQ(step.value, value) << press.key << " " << press.text;
    }
}

TEST(CaptureKey, SwallowsKeysWithoutACapturableRowAndGoesOn) {
    // These rows mark the edges of the accepted set: F12 is stored but F13 is not, and Return is
    // stored as "Enter" while the keypad's Enter is swallowed. A native code without a row is
    // final, so KP_1 is refused although Qt reports the same key as the digit 1.
    const std::vector<QtKeyPress> cases{
        {0, ""},
        {Qt::Key_CapsLock, ""},
        {Qt::Key_Equal, "="},
        {Qt::Key_Minus, "-"},
        {Qt::Key_Exclam, "!"},
        {Qt::Key_Enter, "\r"},  // the keypad's
        {Qt::Key_Super_L, ""},
        {Qt::Key_Backtab, ""},
        {Qt::Key_Multi_key, ""},
        {Qt::Key_Hangul, ""},
        {Qt::Key_unknown, "中"},
        {Qt::Key_F13, ""},
        x11(Qt::Key_Enter, "\r", 0xff8d),  // KP_Enter
        x11(Qt::Key_1, "1", 0xffb1),       // KP_1: its code has no row, Qt's code is not asked
        x11(Qt::Key_F10, "", 0x1008FF11),  // a media key reported with Qt's F10
        {Qt::Key_VolumeMute, "", 0xAD, NativeKeys::Win32},  // Windows' media keys
        {Qt::Key_VolumeUp, "", 0xAF, NativeKeys::Win32},
    };
    for (const QtKeyPress& press : cases) {
        EXPECT_FALSE(capture_key(press).finished)
            << press.key << " " << std::hex << press.native_code;
    }
}

TEST(KeyCaptureSession, PromptsRestoresStatusOnEveryPressAndWritesTheTarget) {
    VirtualClock clock;
    ManualDispatcher dispatcher(clock);
    auto status = TextVar::create(dispatcher, "就绪");
    auto hot_key = TextVar::create(dispatcher, "F10");
    std::vector<std::string> heard;
    // Added after the variable got its first value, so "F10" is not heard. Each later write is
    // recorded, which would expose a swallowed key that wrote something.
    hot_key->add_listener([&](const std::string& v) { heard.push_back(v); });

    // Construction remembers the current status text and shows the prompt in its place.
    KeyCaptureSession session(status);
    EXPECT_EQ(status->get(), KeyCaptureSession::PROMPT);

    // Caps Lock and "=" change nothing; capture goes on.
    for (const QtKeyPress& press :
         {QtKeyPress{Qt::Key_CapsLock, ""}, QtKeyPress{Qt::Key_Equal, "="}}) {
        // Stands for another part of the program changing the status during capture. The press
        // must bring back the text from before the session, not this one.
        status->set("提示改变");
        const CaptureStep step = session.on_key_press(press);
        EXPECT_FALSE(step.finished);
        EXPECT_EQ(status->get(), "就绪");
    }
    const CaptureStep step = session.on_key_press(x11(Qt::Key_PageUp, "", 0xff55));
    ASSERT_TRUE(step.finished);
    // Up to here the hot key is untouched, because the session has no access to it.
    set_target_value(*hot_key, step.value);
    EXPECT_EQ(hot_key->get(), "PageUp");

    // A new session on the same status shows that capture can start again after an earlier one has
    // finished.
    KeyCaptureSession again(status);
    const CaptureStep clear = again.on_key_press({Qt::Key_Escape, "\x1b"});
    ASSERT_TRUE(clear.finished);
    set_target_value(*hot_key, clear.value);
    // Exactly two writes, and the second is the empty string: clearing is stored like any other
    // value. The dispatcher is never pumped, so the listener was called during the writes
    // themselves.
    EXPECT_EQ(heard, (std::vector<std::string>{"PageUp", ""}));
}

}  // namespace
}  // namespace zerivo
