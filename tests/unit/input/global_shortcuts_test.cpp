/*
 * Feeds key events to a fake platform's listener and counts which of the start, stop and record
 * callbacks follow. setup_shortcuts starts the listener; a matching key then only posts an action,
 * which runs when the dispatcher is pumped. The hot-key texts, the running state and the recording
 * flag are looked at when a key arrives, so tests change them between presses without another
 * setup.
 */
#include "input/global_shortcuts.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "platform/fake/fake_platform.h"

namespace zerivo {
namespace {

using platform::KeyEvent;

// This builder and the next two each fill one field, the key's name, character or native code, and
// leave the others empty, so a test controls what the key can be recognised by.
KeyEvent special(const std::string& name) {
    return KeyEvent{true, "", name, 0};
}
KeyEvent character(const std::string& c) {
    return KeyEvent{true, c, "", 0};
}
KeyEvent native(std::uint32_t code) {
    return KeyEvent{true, "", "", code};
}
// Works on its own copy, so the event passed in stays a real key press.
KeyEvent injected(KeyEvent ev) {
    ev.injected = true;
    return ev;
}

class ShortcutTest : public ::testing::Test {
protected:
    // The context is filled by position, so the order of these values matters: start is F10, stop
    // is F12 and record is F11, followed by the callbacks in the order start, stop, record start,
    // record stop.
    ShortcutTest()
        : dispatcher(clock),
          ctx{fake,
              dispatcher,
              [this](const std::string& m) { logs.push_back(m); },
              state,
              TextVar::create(dispatcher, "F10"),
              TextVar::create(dispatcher, "F12"),
              TextVar::create(dispatcher, "F11"),
              [this] { ++starts; },
              [this] { ++stops; },
              [this] { ++record_starts; },
              [this] { ++record_stops; },
              [this] { return recording; },
              nullptr} {}

    // A key press seen by the running listener, then the GUI thread's turn.
    void press(const KeyEvent& ev) {
        fake.feed_key(ev);
        // Without this turn the action stays queued and the counters do not move.
        dispatcher.pump();
    }

    platform::FakePlatform fake;
    VirtualClock clock;
    ManualDispatcher dispatcher;
    AppState state;
    std::vector<std::string> logs;
    // The callbacks only count. They change neither state nor recording, so a test sets those
    // itself before it expects the opposite action.
    int starts = 0, stops = 0, record_starts = 0, record_stops = 0;
    bool recording = false;
    // Declared last because its initialiser uses the members above.
    ShortcutContext ctx;
};

TEST(GetKeyName, NamesKeysInUpperCaseAsKeyCaptureWritesThem) {
    // Left and right variants follow the capture names: a plain "shift" becomes SHIFT_L. An
    // unknown code is printed in decimal, so 0x1008FF11 gives <269025041>, and an event with
    // nothing filled in gives an empty name.
    const std::vector<std::pair<KeyEvent, std::string>> cases{
        {special("f10"), "F10"},
        {special("space"), "SPACE"},
        {special("enter"), "ENTER"},
        {special("page_up"), "PAGEUP"},
        {special("page_down"), "PAGEDOWN"},
        {special("esc"), "ESCAPE"},
        {special("ctrl_l"), "CONTROL_L"},
        {special("shift"), "SHIFT_L"},
        {special("backspace"), "BACKSPACE"},
        {character("a"), "A"},
        {character("A"), "A"},
        // A code without a row is shown, never read as another system's key: X11 sends the
        // media keys (Mute, Volume down, Volume up) as 121 to 123, Windows' F10 to F12.
        {native(121), "<121>"},
        {native(123), "<123>"},
        {native(0x1008FF11), "<269025041>"},
        {KeyEvent{}, ""},
    };
    for (const auto& [ev, name] : cases) {
        EXPECT_EQ(get_key_name(ev), name) << name;
    }
}

TEST(AvailableKeys, LettersDigitsNamedKeysThenFunctionKeysInOrder) {
    const auto& keys = get_available_keys();
    // 74 keys in four blocks: letters at 0 to 25, digits at 26 to 35, named keys at 36 to 61 and
    // function keys at 62 to 73. The checks below look at the block edges.
    ASSERT_EQ(keys.size(), 26u + 10u + 26u + 12u);
    EXPECT_EQ(keys.front(), "a");
    EXPECT_EQ(keys[26], "0");
    EXPECT_EQ(keys[36], "space");
    EXPECT_EQ(keys[61], "pagedown");
    EXPECT_EQ(keys.back(), "f12");
}

TEST_F(ShortcutTest, SetupReplacesTheOldListenerAndLogsTheOutcome) {
    setup_shortcuts(ctx);
    EXPECT_EQ(logs, (std::vector<std::string>{"全局快捷键监听已启动", "全局快捷键设置成功"}));
    logs.clear();
    setup_shortcuts(ctx);
    EXPECT_EQ(logs, (std::vector<std::string>{"旧的全局键盘监听器已停止", "全局快捷键监听已启动",
                                              "全局快捷键设置成功"}));
    EXPECT_EQ(fake.running_listeners(), 1);

    logs.clear();
    // The old listener is stopped before the new one fails to start, so afterwards none is left
    // and F10 does nothing.
    fake.set_listeners_available(false);
    setup_shortcuts(ctx);
    EXPECT_EQ(logs, (std::vector<std::string>{"旧的全局键盘监听器已停止",
                                              "全局快捷键设置失败，快捷键功能将不可用"}));
    EXPECT_EQ(fake.running_listeners(), 0);
    press(special("f10"));
    EXPECT_EQ(starts, 0);
}

TEST_F(ShortcutTest, OneKeyForStartAndStopTogglesTheRun) {
    // Lower case on purpose: it must still count as the same key as the start text "F10".
    ctx.stop_shortcut_var->set("f10");
    setup_shortcuts(ctx);
    press(special("f10"));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 0);
    // The running state decides which way the key toggles; the start callback here does not set
    // it.
    state.set_running(true);
    press(special("f10"));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
}

TEST_F(ShortcutTest, StartOnlyWhenStoppedAndStopOnlyWhenRunning) {
    setup_shortcuts(ctx);
    // Each key is tried in the state where it has nothing to do: F10 while running, then F12 while
    // stopped.
    state.set_running(true);
    press(special("f10"));
    state.set_running(false);
    press(special("f12"));
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(stops, 0);
    // Nothing runs on the listener's thread: the actions wait for the GUI thread.
    fake.feed_key(special("f10"));
    EXPECT_EQ(starts, 0);
    dispatcher.pump();
    EXPECT_EQ(starts, 1);
}

TEST_F(ShortcutTest, CapturedNamesMatchTheListenersKeysWhateverTheCase) {
    setup_shortcuts(ctx);
    const std::vector<std::pair<std::string, KeyEvent>> cases{
        {"a", character("a")},
        {"a", character("A")},  // with or without Shift
        {"PageUp", special("page_up")},
        {"Escape", special("esc")},
        {"Control_L", special("ctrl_l")},
        {"Space", special("space")},
        {"Enter", special("enter")},
        {"7", character("7")},
    };
    for (const auto& [hot_key, ev] : cases) {
        // Set after setup_shortcuts, so this also shows that the listener goes by the current
        // text.
        ctx.start_shortcut_var->set(hot_key);
        starts = 0;
        press(ev);
        EXPECT_EQ(starts, 1) << hot_key;
    }
}

TEST_F(ShortcutTest, MediaKeysAndTheProgramsOwnKeysTriggerNothing) {
    setup_shortcuts(ctx);
    for (std::uint32_t code : {121u, 122u, 123u, 0x1008FF12u, 0x1008FF11u, 0x1008FF13u}) {
        press(native(code));
    }
    // Stopping is possible now, so code 123 taken for F12 would show up in stops.
    state.set_running(true);
    press(native(123));
    EXPECT_EQ(starts + stops + record_starts + record_stops, 0);

    // Synthesised F12 and F11 (a script playing them) are not the user's hot keys.
    press(injected(special("f12")));
    press(injected(special("f11")));
    EXPECT_EQ(stops + record_starts, 0);
    // The same key without the injected mark does stop the run, so the zero above was due to the
    // mark and not to the state.
    press(special("f12"));
    EXPECT_EQ(stops, 1);
}

TEST_F(ShortcutTest, RecordActionOutlivesTheContextThatPostedIt) {
    // The record action may run after the hot-key context was replaced (its listener restarted).
    auto posted = std::make_unique<ShortcutContext>(
        ShortcutContext{fake, dispatcher, nullptr, state, ctx.start_shortcut_var,
                        ctx.stop_shortcut_var, ctx.record_hotkey_var, nullptr, nullptr,
                        [this] { ++record_starts; }, nullptr, [] { return false; }, nullptr});
    // Called directly, without a listener. F11 matches only the record text, so the empty start
    // and stop callbacks are not needed.
    handle_global_key_press(*posted, special("f11"));
    // Destroyed while the action is still queued, so that action must own what it calls and not
    // reach back into the context.
    posted.reset();
    dispatcher.pump();
    EXPECT_EQ(record_starts, 1);
}

TEST_F(ShortcutTest, RecordKeyTogglesRecordingAndAChangeActsOnTheNextPress) {
    setup_shortcuts(ctx);
    press(special("f11"));
    EXPECT_EQ(record_starts, 1);
    recording = true;
    press(special("f11"));
    EXPECT_EQ(record_stops, 1);

    ctx.record_hotkey_var->set("F9");
    // The old key no longer acts, so the count stays at 1 until F9 is pressed.
    press(special("f11"));
    EXPECT_EQ(record_stops, 1);
    press(special("f9"));
    EXPECT_EQ(record_stops, 2);
    EXPECT_EQ(fake.running_listeners(), 1);  // no restart was needed
}

TEST_F(ShortcutTest, OneKeyMayTriggerSeveralActions) {
    // Start and record now share F10, and one press must set off both, not just the first match.
    ctx.record_hotkey_var->set("F10");
    setup_shortcuts(ctx);
    press(special("f10"));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(record_starts, 1);
}

}  // namespace
}  // namespace zerivo
