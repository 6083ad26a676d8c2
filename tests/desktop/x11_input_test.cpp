// XTest input reaching a real window: keys by the synthesiser's names, pointer and buttons.
#include <gtest/gtest.h>

#include "platform/key_names.h"
#include "platform/platform.h"
#include "support/test_window.h"

namespace zerivo::platform {
namespace {

using desktop::WindowEvent;

// Sends keys, pointer moves and clicks through the platform's input object and checks what a real
// window receives. Every test starts with that window mapped, activated and under the pointer.
// Events reach the window some time after the input call returns, so the tests wait on its event
// list before they read it. Names the synthesiser doesn't know must give an error and leave that
// list empty.
class X11Input : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win_.wait_mapped());
        // X gives the focus only to a viewable window, so mapping has to be waited for first.
        ASSERT_TRUE(platform_->windows().activate(win_.id()));
        // Keys go to the focused window; keep the pointer over it too.
        ASSERT_TRUE(platform_->input().move_pointer(250, 250));
    }

    ::testing::AssertionResult saw(WindowEvent::Kind kind, const std::string& keysym) {
        bool ok = win_.wait_for([&](const auto& evs) {
            return std::any_of(evs.begin(), evs.end(), [&](const WindowEvent& e) {
                return e.kind == kind && e.keysym == keysym;
            });
        });
        if (ok) {
            return ::testing::AssertionSuccess();
        }
        // Lists each event as kind:keysym and adds the foreground window (0 if there is none),
        // which tells a lost focus from a wrong key.
        auto failure = ::testing::AssertionFailure() << "window saw:";
        for (const auto& e : win_.events()) {
            failure << " " << static_cast<int>(e.kind) << ":" << e.keysym;
        }
        return failure << "; foreground " << platform_->windows().foreground().value_or(0)
                       << ", window " << win_.id();
    }

    desktop::TestWindow win_{{.title = "input target", .x = 100, .y = 100}};
    std::unique_ptr<Platform> platform_ = create_native_platform();
};

TEST_F(X11Input, ClickReachesTheWindowAtThePointer) {
    auto& in = platform_->input();
    // Client area starts at (100, 100) on screen: (160, 130) is (60, 30) inside.
    ASSERT_TRUE(in.move_pointer(160, 130));
    EXPECT_EQ(in.pointer_position(), std::make_pair(160, 130));
    for (const char* button : {"left", "right", "middle"}) {
        ASSERT_TRUE(in.button_down(button));
        ASSERT_TRUE(in.button_up(button));
    }
    // Three buttons, each pressed and released, make six events. The indexing below needs all of
    // them: button i is pressed at 2 * i and released at 2 * i + 1.
    ASSERT_TRUE(win_.wait_for([](const auto& evs) { return evs.size() >= 6; }));
    auto evs = win_.events();
    // X numbers the buttons left 1, middle 2, right 3, so the order left, right, middle gives 1,
    // 3, 2.
    const unsigned want[] = {1, 3, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(evs[2 * i].kind, WindowEvent::Kind::ButtonDown);
        EXPECT_EQ(evs[2 * i + 1].kind, WindowEvent::Kind::ButtonUp);
        EXPECT_EQ(evs[2 * i].button, want[i]);
        EXPECT_EQ(evs[2 * i].x, 60);
        EXPECT_EQ(evs[2 * i].y, 30);
    }
}

TEST_F(X11Input, KeyNamesPressTheKeysTheyName) {
    struct Case {
        const char* name;
        const char* keysym;  // as the window sees it
        const char* text;
    };
    const Case cases[] = {
        {"a", "a", "a"},
        {"7", "7", "7"},
        {"equal", "equal", "="},
        {"minus", "minus", "-"},
        {"plus", "plus", "+"},  // a shifted sign: Shift is held around it
        {"comma", "comma", ","},
        {"slash", "slash", "/"},
        {"semicolon", "semicolon", ";"},
        {"apostrophe", "apostrophe", "'"},
        {"backslash", "backslash", "\\"},
        {"space", "space", " "},
        {"enter", "Return", "\r"},
        {"pageup", "Prior", ""},
        {"pagedown", "Next", ""},
        {"f1", "F1", ""},
        {"f10", "F10", ""},
        {"f12", "F12", ""},
        {"f20", "F20", ""},  // absent from the keyboard map: bound to a spare key code
        {"ctrlleft", "Control_L", ""},
        {"shiftright", "Shift_R", ""},
        {"altleft", "Alt_L", ""},
        {"winleft", "Super_L", ""},
    };
    auto& in = platform_->input();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, events of an earlier case could satisfy the wait below.
        win_.clear_events();
        ASSERT_TRUE(in.has_key(c.name));
        ASSERT_TRUE(in.key_down(c.name));
        ASSERT_TRUE(in.key_up(c.name));
        // The release follows the press, so once it is seen the press is in the list too.
        ASSERT_TRUE(saw(WindowEvent::Kind::KeyUp, c.keysym));
        auto evs = win_.events();
        // Searched for by keysym because the press need not come first: for "plus" a Shift press
        // precedes it.
        auto press = std::find_if(evs.begin(), evs.end(), [&](const WindowEvent& e) {
            return e.kind == WindowEvent::Kind::KeyDown && e.keysym == c.keysym;
        });
        ASSERT_NE(press, evs.end());
        EXPECT_EQ(press->text, c.text);
    }
}

TEST_F(X11Input, HeldShiftTypesTheUpperCaseLetter) {
    auto& in = platform_->input();
    ASSERT_TRUE(in.key_down("shift"));
    ASSERT_TRUE(in.key_down("q"));
    ASSERT_TRUE(in.key_up("q"));
    ASSERT_TRUE(in.key_up("shift"));
    // The keysym reflects the modifiers held, so the q key shows up as "Q", not "q".
    ASSERT_TRUE(saw(WindowEvent::Kind::KeyDown, "Q"));
}

TEST_F(X11Input, EveryStandardKeyNameIsSynthesised) {
    auto& in = platform_->input();
    for (const std::string& name : standard_key_names()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(in.has_key(name));
        auto down = in.key_down(name);
        EXPECT_TRUE(down) << down.error;
        auto up = in.key_up(name);
        EXPECT_TRUE(up) << up.error;
        // One tap leaves a lock on, which would alter the keys that follow, so a second tap
        // switches it off again.
        if (name == "capslock" || name == "numlock" || name == "scrolllock") {
            in.key_down(name);  // toggle back
            in.key_up(name);
        }
    }
}

TEST_F(X11Input, UnknownNamesFailWithTheName) {
    auto& in = platform_->input();
    // Names are case-sensitive: "a" and "f10" exist, "A" and "F10" don't. "page_up" is what the
    // listeners report; the synthesiser's name is "pageup".
    for (const char* name : {"", "A", "F10", "f25", "ctrl+a", "no_such_key", "page_up"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(in.has_key(name));
        auto st = in.key_down(name);
        EXPECT_FALSE(st);
        // For the empty name this checks just the fixed part of the message.
        EXPECT_NE(st.error.find(std::string("unknown key name: ") + name), std::string::npos);
        EXPECT_FALSE(in.key_up(name));
    }
    for (const char* button : {"", "x1", "Left", "button4"}) {
        EXPECT_FALSE(in.button_down(button)) << button;
        EXPECT_FALSE(in.button_up(button)) << button;
    }
    EXPECT_TRUE(win_.events().empty());
}

}  // namespace
}  // namespace zerivo::platform
