// XInput 2 global listeners hearing synthesised keys and clicks, and stopping cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "support/test_window.h"
#include "support/x_server.h"

namespace zerivo::platform {
namespace {

// Feeds synthesised keys and clicks to the global listeners and checks what their callbacks
// report. Callbacks run while the test thread waits, so Inbox stands between the two: a callback
// pushes events under a lock, and the test polls until a condition holds or time runs out. The
// fixture supplies a focused window and the platform that makes both the listeners and the input.
// A typical test starts a listener, taps keys, waits for the expected number of events and
// compares them in order.
template <typename T>
class Inbox {
public:
    void push(const T& v) {
        std::lock_guard lock(mutex_);
        items_.push_back(v);
    }
    // Returns a copy, so the caller can go through it while the callback keeps pushing.
    std::vector<T> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    // The condition runs on a copy, outside the lock, so a slow one doesn't hold up the callback.
    // It is tested at least once, even with ms at 0.
    bool wait_for(const std::function<bool(const std::vector<T>&)>& done, int ms = 3000) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done(items())) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> items_;
};

class X11Listeners : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win_.wait_mapped());
        ASSERT_TRUE(platform_->windows().activate(win_.id()));
    }
    // A failed ASSERT here leaves only tap(): the failure is recorded, but the calling test goes
    // on.
    void tap(const std::string& key) {
        ASSERT_TRUE(platform_->input().key_down(key));
        ASSERT_TRUE(platform_->input().key_up(key));
    }

    desktop::TestWindow win_{{.title = "listener target", .x = 200, .y = 150}};
    // Listeners are locals of the tests, so they are gone before the platform that made them is
    // destroyed.
    std::unique_ptr<Platform> platform_ = create_native_platform();
};

TEST_F(X11Listeners, MediaKeysHaveNoNameAndTheUsersInputIsNotInjected) {
    // Declared before the listener, so that it outlives the callback that refers to it.
    Inbox<KeyEvent> presses;
    // With no release handler each tap yields one event, so the four taps below are complete at
    // four events.
    auto listener =
        platform_->make_keyboard_listener([&](const KeyEvent& e) { presses.push(e); }, nullptr);
    ASSERT_TRUE(listener && listener->start());
    // Another client's XTest input stands for the user (the server gives the volume keys the
    // key codes 121 to 123, which are Windows' F10 to F12 virtual keys).
    for (const char* key : {"XF86AudioMute", "XF86AudioLowerVolume", "XF86AudioRaiseVolume"}) {
        ASSERT_TRUE(desktop::user_key(key, true)) << key;
        ASSERT_TRUE(desktop::user_key(key, false)) << key;
    }
    ASSERT_TRUE(desktop::user_key("F10", true));
    ASSERT_TRUE(desktop::user_key("F10", false));
    ASSERT_TRUE(presses.wait_for([](const auto& evs) { return evs.size() >= 4; }));
    const auto evs = presses.items();
    // Keysyms in the order tapped: mute, lower, raise.
    const std::uint32_t media[] = {0x1008FF12, 0x1008FF11, 0x1008FF13};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(evs[i].special, "") << i;
        EXPECT_EQ(evs[i].character, "") << i;
        EXPECT_EQ(evs[i].native_code, media[i]) << i;  // the keysym, not the key code
        EXPECT_FALSE(evs[i].injected) << i;
    }
    EXPECT_EQ(evs[3].special, "f10");
    EXPECT_FALSE(evs[3].injected);

    // The program's own press of the same key is flagged.
    tap("f10");
    ASSERT_TRUE(presses.wait_for([](const auto& e) { return e.size() >= 5; }));
    EXPECT_EQ(presses.items()[4].special, "f10");
    EXPECT_TRUE(presses.items()[4].injected);
    listener->stop();
}

TEST_F(X11Listeners, KeyboardListenerNamesSpecialKeysAndTypedCharacters) {
    Inbox<KeyEvent> presses, releases;
    auto listener = platform_->make_keyboard_listener([&](const KeyEvent& e) { presses.push(e); },
                                                      [&](const KeyEvent& e) { releases.push(e); });
    ASSERT_TRUE(listener);
    ASSERT_TRUE(listener->start());
    EXPECT_TRUE(listener->running());

    tap("f10");
    tap("a");
    ASSERT_TRUE(platform_->input().key_down("shift"));
    tap("a");
    tap("1");
    ASSERT_TRUE(platform_->input().key_up("shift"));
    tap("pageup");
    tap("ctrlleft");
    tap("equal");
    tap("space");
    // Caps Lock is on only around "b", which makes it "B"; the second tap turns it off again for
    // later tests.
    tap("capslock");
    tap("b");
    tap("capslock");

    struct Want {
        std::string character;
        std::string special;
    };
    // One row per press, with just one of the two fields filled. Holding Shift counts as a press
    // of its own and turns "a" into "A" and "1" into "!". Space is reported as a special key, not
    // as a character.
    const std::vector<Want> want = {
        {"", "f10"},    {"a", ""}, {"", "shift"}, {"A", ""},         {"!", ""}, {"", "page_up"},
        {"", "ctrl_l"}, {"=", ""}, {"", "space"}, {"", "caps_lock"}, {"B", ""}, {"", "caps_lock"}};
    ASSERT_TRUE(presses.wait_for([&](const auto& v) { return v.size() >= want.size(); }));
    ASSERT_TRUE(releases.wait_for([&](const auto& v) { return v.size() >= want.size(); }));
    auto got = presses.items();
    // The wait accepts more events than wanted; this exact count catches a press reported twice.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(got[i].pressed);
        EXPECT_EQ(got[i].character, want[i].character);
        EXPECT_EQ(got[i].special, want[i].special);
    }
    for (const KeyEvent& e : releases.items()) {
        EXPECT_FALSE(e.pressed);
    }
    // The focused application still receives the keys: nothing is grabbed away from it.
    EXPECT_TRUE(win_.wait_for([](const auto& evs) {
        return std::any_of(evs.begin(), evs.end(), [](const auto& e) { return e.keysym == "F10"; });
    }));

    listener->stop();
    EXPECT_FALSE(listener->running());
    tap("f10");
    // Gives a late event time to arrive; the count must still be that of the table.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(presses.items().size(), want.size());
}

TEST_F(X11Listeners, ReleaseAfterShiftCarriesTheUnshiftedCharacter) {
    Inbox<KeyEvent> presses, releases;
    auto listener = platform_->make_keyboard_listener([&](const KeyEvent& e) { presses.push(e); },
                                                      [&](const KeyEvent& e) { releases.push(e); });
    ASSERT_TRUE(listener->start());
    auto& in = platform_->input();
    ASSERT_TRUE(in.key_down("shift"));
    ASSERT_TRUE(in.key_down("k"));
    ASSERT_TRUE(in.key_up("shift"));
    ASSERT_TRUE(in.key_up("k"));
    // Shift goes up first, so releases[0] is Shift and releases[1] is the letter. The character is
    // worked out afresh at each event: the press gave "K" with Shift down, the release gives "k"
    // without it.
    ASSERT_TRUE(releases.wait_for([](const auto& v) { return v.size() >= 2; }));
    ASSERT_EQ(presses.items().size(), 2u);
    EXPECT_EQ(presses.items()[1].character, "K");
    EXPECT_EQ(releases.items()[0].special, "shift");
    EXPECT_EQ(releases.items()[1].character, "k");
}

TEST_F(X11Listeners, MouseListenerReportsMovesAndButtonsWithScreenPositions) {
    Inbox<MouseEvent> events;
    auto listener = platform_->make_mouse_listener([&](const MouseEvent& e) { events.push(e); });
    ASSERT_TRUE(listener);
    ASSERT_TRUE(listener->start());
    auto& in = platform_->input();
    ASSERT_TRUE(in.move_pointer(300, 222));
    ASSERT_TRUE(in.button_down("right"));
    ASSERT_TRUE(in.button_up("right"));
    // The number of move events isn't fixed, so the buttons are counted and picked out separately.
    auto is_button = [](const MouseEvent& e) { return e.kind == MouseEvent::Kind::Button; };
    ASSERT_TRUE(events.wait_for(
        [&](const auto& v) { return std::count_if(v.begin(), v.end(), is_button) >= 2; }));
    auto got = events.items();
    auto move = std::find_if(got.begin(), got.end(),
                             [](const auto& e) { return e.kind == MouseEvent::Kind::Move; });
    ASSERT_NE(move, got.end());
    std::vector<MouseEvent> buttons;
    std::copy_if(got.begin(), got.end(), std::back_inserter(buttons), is_button);
    ASSERT_EQ(buttons.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(buttons[i].button, "right");
        EXPECT_EQ(buttons[i].pressed, i == 0);
        EXPECT_EQ(buttons[i].x, 300);
        EXPECT_EQ(buttons[i].y, 222);
    }
    // The pointer moved only once, so whatever event came last must carry its position.
    EXPECT_EQ(got.back().x, 300);
    listener->stop();
}

TEST_F(X11Listeners, StopFromInsideTheCallbackEndsTheListenerWithoutDeadlock) {
    std::atomic<int> calls{0};
    // Declared before it is assigned because the callback captures it by reference; the callback
    // can't run until start(), when the pointer is set.
    std::unique_ptr<GlobalListener> listener;
    listener = platform_->make_keyboard_listener(
        [&](const KeyEvent&) {
            ++calls;
            listener->stop();
        },
        nullptr);
    ASSERT_TRUE(listener->start());
    tap("f10");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The stop happens inside the callback, on the listener's side, so the test can only watch
    // running() from here, with a limit in case it never ends.
    while (listener->running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(listener->running());
    tap("f11");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The one call is the press of f10: releases have no handler, and f11 came after the stop.
    EXPECT_EQ(calls, 1);
    // Restartable afterwards, and destroying a running listener stops it.
    ASSERT_TRUE(listener->start());
    EXPECT_TRUE(listener->running());
    listener.reset();
}

TEST_F(X11Listeners, ListenerDestroyedInsideItsOwnCallbackDoesNotCrash) {
    std::atomic<bool> done{false};
    std::unique_ptr<GlobalListener> listener;
    listener = platform_->make_keyboard_listener(
        [&](const KeyEvent&) {
            listener.reset();
            // Set after reset() has returned, so it shows that the callback got past destroying
            // its own listener.
            done = true;
        },
        nullptr);
    ASSERT_TRUE(listener->start());
    tap("f9");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(done);
    // Input must go on working with the listener gone.
    tap("f9");
}

}  // namespace
}  // namespace zerivo::platform
