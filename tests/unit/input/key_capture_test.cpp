#include "input/key_capture.h"

#include <QtCore/qnamespace.h>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/dispatcher.h"

namespace zerivo {
namespace {

TEST(KeysymName, FromQtKeysAndTextAsX11NamesThem) {
    const std::vector<std::pair<QtKeyPress, std::string>> cases{
        {{Qt::Key_A, "a"}, "a"},
        {{Qt::Key_A, "A"}, "A"},     // Shift or Caps Lock
        {{Qt::Key_A, "\x01"}, "a"},  // Ctrl+A types a control code
        {{Qt::Key_5, "5"}, "5"},
        {{Qt::Key_Equal, "="}, "equal"},
        {{Qt::Key_Exclam, "!"}, "exclam"},
        {{Qt::Key_Space, " "}, "space"},
        {{Qt::Key_PageUp, ""}, "Prior"},
        {{Qt::Key_PageDown, ""}, "Next"},
        {{Qt::Key_Return, "\r"}, "Return"},
        {{Qt::Key_Backspace, "\b"}, "BackSpace"},
        {{Qt::Key_Control, ""}, "Control_L"},
        {{Qt::Key_F5, ""}, "F5"},
        {{Qt::Key_CapsLock, ""}, "Caps_Lock"},
        {{Qt::Key_Hangul, ""}, "Hangul"},
        {{Qt::Key_unknown, "中"}, "U4E2D"},
        {{0, ""}, ""},
    };
    for (const auto& [press, name] : cases) {
        EXPECT_EQ(keysym_name(press), name) << press.key << " " << press.text;
    }
}

TEST(KeysymName, NativeKeysymWinsAndTellsLeftFromRight) {
    const std::vector<std::pair<QtKeyPress, std::string>> cases{
        {{Qt::Key_Shift, "", 0xffe2}, "Shift_R"},
        {{Qt::Key_Control, "", 0xffe4}, "Control_R"},
        {{Qt::Key_Alt, "", 0xffea}, "Alt_R"},
        {{Qt::Key_Enter, "\r", 0xff8d}, "KP_Enter"},
        {{Qt::Key_1, "1", 0xffb1}, "KP_1"},
        {{Qt::Key_Equal, "=", 0x3d}, "equal"},
        {{Qt::Key_F12, "", 0xffc9}, "F12"},
        {{Qt::Key_F1, "", 0x99999}, "F1"},  // unknown keysym: Qt's code decides
    };
    for (const auto& [press, name] : cases) {
        EXPECT_EQ(keysym_name(press), name) << std::hex << press.native_keysym;
    }
}

TEST(CaptureKey, AcceptsPhysicalKeysWithTheirStoredNames) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a", "a"},
        {"A", "A"},
        {"7", "7"},
        {"F5", "F5"},
        {"Prior", "PageUp"},
        {"Next", "PageDown"},
        {"Return", "Enter"},
        {"space", "Space"},
        {"Control_L", "Control_L"},
        {"BackSpace", "BackSpace"},
        {"Tab", "Tab"},
        {"Keypad", "Keypad"},
        {"Escape", ""},  // clears the field
    };
    for (const auto& [keysym, value] : cases) {
        const CaptureStep step = capture_key(keysym);
        EXPECT_TRUE(step.finished) << keysym;
        EXPECT_EQ(step.value, value) << keysym;
    }
}

TEST(CaptureKey, SwallowsOtherNamesAndGoesOn) {
    for (const std::string keysym :
         {"", "Caps_Lock", "equal", "minus", "KP_Enter", "Super_L", "ISO_Left_Tab", "Multi_key",
          "Hangul", "Henkan_Mode", "U4E2D", "F13"}) {
        EXPECT_FALSE(capture_key(keysym).finished) << keysym;
    }
}

TEST(KeyCaptureSession, PromptsRestoresStatusOnEveryPressAndWritesTheTarget) {
    VirtualClock clock;
    ManualDispatcher dispatcher(clock);
    auto status = TextVar::create(dispatcher, "就绪");
    auto hot_key = TextVar::create(dispatcher, "F10");
    std::vector<std::string> heard;
    hot_key->add_listener([&](const std::string& v) { heard.push_back(v); });

    KeyCaptureSession session(status);
    EXPECT_EQ(status->get(), KeyCaptureSession::PROMPT);

    // Caps Lock and "=" change nothing; capture goes on.
    for (const QtKeyPress& press :
         {QtKeyPress{Qt::Key_CapsLock, ""}, QtKeyPress{Qt::Key_Equal, "="}}) {
        status->set("提示改变");
        const CaptureStep step = session.on_key_press(press);
        EXPECT_FALSE(step.finished);
        EXPECT_EQ(status->get(), "就绪");
    }
    const CaptureStep step = session.on_key_press({Qt::Key_PageUp, ""});
    ASSERT_TRUE(step.finished);
    set_target_value(*hot_key, step.value);
    EXPECT_EQ(hot_key->get(), "PageUp");

    KeyCaptureSession again(status);
    const CaptureStep clear = again.on_key_press({Qt::Key_Escape, "\x1b"});
    ASSERT_TRUE(clear.finished);
    set_target_value(*hot_key, clear.value);
    EXPECT_EQ(heard, (std::vector<std::string>{"PageUp", ""}));
}

}  // namespace
}  // namespace zerivo
