/*
 * Feeds keyboard and mouse events to the recorder behind a ScriptModule and checks the script
 * lines it appends to the editor. Recording runs on its own thread: after a start delay of 0.5 s
 * the listeners go live, events are turned into lines, and after the stop the text arrives through
 * the dispatcher. Virtual time stands still between advances, so the recorded delays are exact
 * sums of what a test advanced. The resource clean-up of RecorderBase is tested on its own at the
 * end.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "script/recorder_base.h"
#include "script/script_module.h"
#include "script_test_support.h"

namespace zerivo {
namespace {

using platform::KeyEvent;
using platform::MouseEvent;
using namespace std::chrono_literals;
using test::wait_until;

// A key has either a character or a special name; the other stays empty.
KeyEvent key(bool pressed, std::string character, std::string special = "") {
    KeyEvent e;
    e.pressed = pressed;
    e.character = std::move(character);
    e.special = std::move(special);
    return e;
}
MouseEvent move(int x, int y) {
    return MouseEvent{MouseEvent::Kind::Move, x, y, "", false};
}
MouseEvent button(int x, int y, std::string b, bool pressed) {
    return MouseEvent{MouseEvent::Kind::Button, x, y, std::move(b), pressed};
}

class ScriptRecorderTest : public ::testing::Test {
protected:
    ScriptRecorderTest() : clock(false), dispatcher(clock) {
        ScriptContext ctx;
        ctx.clock = &clock;
        ctx.dispatcher = &dispatcher;
        ctx.input = &input;
        ctx.platform = &fake;
        ctx.log = logs.fn();
        // Upper case here, while the events carry "f11": the hot key has to be recognised
        // regardless of case.
        ctx.record_hotkey = [] { return std::string("F11"); };
        // Notes down any program the module runs, so that a test can show that none was.
        ctx.run_process = [this](const std::string& program, const std::vector<std::string>& args,
                                 const ProcessOptions& options) {
            probes.push_back(program + " " + args.at(0) + " " + args.at(1) + " " +
                             std::to_string(options.timeout_seconds));
            ProcessResult r;
            r.started = true;
            r.exit_code = probe_exit_code;
            return r;
        };
        ctx.append_script_text = [this](const std::string& t) { editor += t; };
        ctx.show_info = [this](const std::string& t, const std::string& m) {
            boxes.push_back(t + "|" + m);
        };
        ctx.set_status = [this](const std::string& s) { status = s; };
        ctx.set_record_buttons = [this](bool on) { buttons_recording = on; };
        module = std::make_unique<ScriptModule>(ctx);
    }
    ~ScriptRecorderTest() override {
        // Frees a recording thread that is still in its start delay or in a poll slice, so that
        // the wait below can end.
        clock.set_auto_advance(true);
        if (auto main = module->script_executor()) {
            main->stop_recording();
            EXPECT_TRUE(main->wait_recording_finished(3s));
        }
        dispatcher.pump();
    }

    // Starts recording and lets the 0.5 s start delay pass; the listeners are then live.
    void start() {
        module->start_recording();
        // The thread has to be in its start delay before time moves, or the 500 ms would pass
        // unnoticed and it would sleep on.
        ASSERT_TRUE(clock.wait_for_sleepers(1));
        clock.advance(500ms);
        ASSERT_TRUE(wait_until([&] { return logs.has("🔴 开始录制操作..."); }));
    }
    void start_and_wait_for_listeners() {
        start();
        // One listener for the keyboard and one for the mouse. The log line alone does not show
        // that both are running, and an event fed too early would be lost.
        ASSERT_TRUE(wait_until([&] { return fake.running_listeners() == 2; }));
    }
    // Stops recording and delivers the appended lines.
    void stop() {
        module->stop_recording();
        clock.set_auto_advance(true);  // lets the recording thread's poll slice end
        ASSERT_TRUE(module->script_executor()->wait_recording_finished(3s));
        // The recorded lines are appended on the dispatcher's side, so the editor is complete only
        // after this pump.
        dispatcher.pump();
    }

    VirtualClock clock;
    ManualDispatcher dispatcher;
    platform::FakePlatform fake;
    test::SynthScriptInput input{fake.input()};
    test::LogCollector logs;
    std::vector<std::string> probes;
    int probe_exit_code = 0;
    // Not empty, so that the tests see that recorded lines are appended and nothing is replaced.
    std::string editor = "Delay 1\n";
    std::vector<std::string> boxes;
    std::string status;
    bool buttons_recording = false;
    std::unique_ptr<ScriptModule> module;
};

TEST_F(ScriptRecorderTest, KeyStrokeWithAutoRepeatAndHotKeyGivesFourLines) {
    start_and_wait_for_listeners();
    EXPECT_TRUE(buttons_recording);
    EXPECT_EQ(status, "录制中...");
    // Delays count from the start request and not from the moment the listeners go live: 500 ms
    // start delay + 2000 ms give the first "Delay 2500".
    clock.advance(2000ms);
    fake.feed_key(key(true, "a"));
    // Repeats of a held key write no line and do not restart the time: 3 x 30 ms and the 30 ms
    // before the release add up to "Delay 120".
    for (int i = 0; i < 3; ++i) {  // auto-repeat while held
        clock.advance(30ms);
        fake.feed_key(key(true, "a"));
    }
    clock.advance(30ms);
    fake.feed_key(key(false, "a"));
    clock.advance(400ms);
    // Neither the hot key nor the 400 ms before it show up in the text: a delay is written
    // together with the event that follows it.
    fake.feed_key(key(true, "", "f11"));  // the record hot key itself
    fake.feed_key(key(false, "", "f11"));
    stop();
    EXPECT_EQ(editor, "Delay 1\nDelay 2500\nKeydown \"a\", 1\nDelay 120\nKeyup \"a\", 1\n");
    EXPECT_FALSE(buttons_recording);
    EXPECT_EQ(status, "录制已停止");
    EXPECT_EQ(fake.running_listeners(), 0);
    EXPECT_TRUE(logs.has("🟢 录制完成"));
}

TEST_F(ScriptRecorderTest, ShiftedLetterAndSpecialKeyNames) {
    start_and_wait_for_listeners();
    fake.feed_key(key(true, "", "shift"));
    // Held under the name "A". The later release of "a" finds no such key, so the text has no
    // Keyup for the letter. The clock does not move between these events, and a wait of zero
    // writes no Delay line.
    fake.feed_key(key(true, "A"));
    fake.feed_key(key(false, "", "shift"));
    fake.feed_key(key(false, "a"));  // released under its lower-case name: not held, dropped
    fake.feed_key(key(true, "", "ctrl_l"));
    fake.feed_key(key(false, "", "ctrl_l"));
    fake.feed_key(key(true, "", "page_down"));
    KeyEvent unnamed;
    // A key with neither character nor special name is written with its native code in angle
    // brackets.
    unnamed.native_code = 65027;
    fake.feed_key(unnamed);
    stop();
    EXPECT_EQ(editor,
              "Delay 1\nDelay 500\nKeydown \"shift\", 1\nKeydown \"A\", 1\nKeyup \"shift\", 1\n"
              "Keydown \"ctrlleft\", 1\nKeyup \"ctrlleft\", 1\nKeydown \"pagedown\", 1\n"
              "Keydown \"<65027>\", 1\n");
    // Replayed, the shifted letter names the same key.
    EXPECT_EQ(parse_script(editor).at(3).key, "a");
}

TEST_F(ScriptRecorderTest, ClicksTakeTheLastPointerMoveOrTheirOwnPosition) {
    start_and_wait_for_listeners();
    fake.feed_mouse(button(30, 40, "left", true));  // no move since the start
    clock.advance(50ms);
    fake.feed_mouse(button(31, 41, "left", false));
    // From here a click uses the position of the last move. The scroll event at 0, 0 writes
    // nothing and does not change that position, so the x1 click at 0, 0 is recorded at -100, 5.
    fake.feed_mouse(move(-100, 5));  // a monitor left of the primary one
    fake.feed_mouse(MouseEvent{MouseEvent::Kind::Scroll, 0, 0, "", false});
    fake.feed_mouse(button(0, 0, "x1", true));
    stop();
    // Two of these eight lines, the negative MoveTo and X1Down, are no commands to the parser,
    // which leaves six.
    const std::string recorded =
        "Delay 500\nMoveTo 30, 40\nLeftDown 1\nDelay 50\nMoveTo 31, 41\nLeftUp 1\n"
        "MoveTo -100, 5\nX1Down 1\n";
    EXPECT_EQ(editor, "Delay 1\n" + recorded);
    // The parser skips the negative move and the unknown button.
    EXPECT_EQ(parse_script(recorded).size(), 6u);
}

TEST_F(ScriptRecorderTest, EventsAfterStopAreNotRecorded) {
    start_and_wait_for_listeners();
    fake.feed_key(key(true, "b"));
    // The stop cuts off events at once, although the recording thread cannot end its poll slice
    // until time moves. The release of "b" is therefore missing from the text.
    module->stop_recording();
    fake.feed_key(key(false, "b"));
    fake.feed_mouse(button(1, 1, "left", true));
    clock.set_auto_advance(true);
    ASSERT_TRUE(module->script_executor()->wait_recording_finished(3s));
    dispatcher.pump();
    EXPECT_EQ(editor, "Delay 1\nDelay 500\nKeydown \"b\", 1\n");
    EXPECT_EQ(fake.running_listeners(), 0);
}

TEST_F(ScriptRecorderTest, RestartWhileTheLastRecordingFinishesKeepsOneSetOfListeners) {
    start_and_wait_for_listeners();
    module->stop_recording();
    // Started before the old recording has finished; the module must count as recording straight
    // away.
    module->start_recording();
    EXPECT_TRUE(module->is_recording());
    // The old recording has to finish without the clock moving, or its end would mix with the new
    // start delay.
    ASSERT_TRUE(wait_until([&] { return logs.count("🟢 录制完成") == 1; }));
    // No virtual time passes before the new recording has taken its start instant and sleeps
    // out its start delay: when its thread gets to run is up to the scheduler.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(500ms);
    ASSERT_TRUE(wait_until([&] { return fake.running_listeners() == 2; }));
    fake.feed_mouse(button(3, 4, "left", true));
    stop();
    // The first delay is 500 and not 1000: the new recording counts from its own start, not from
    // that of the first one.
    EXPECT_EQ(editor, "Delay 1\nDelay 500\nMoveTo 3, 4\nLeftDown 1\n");
}

TEST_F(ScriptRecorderTest, MissingListenersShowTheHintAndAppendNothing) {
    fake.set_listeners_available(false);
    module->start_recording();
    // No time is advanced here, so the recording gives up before its start delay, and the start
    // line is not logged either.
    ASSERT_TRUE(module->script_executor()->wait_recording_finished(3s));
    dispatcher.pump();
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 matches only at the start of the text, which makes this a test for the
    // prefix.
    EXPECT_EQ(boxes[0].rfind("提示|无法启动录制功能，", 0), 0u) << boxes[0];
    EXPECT_EQ(editor, "Delay 1\n");
    EXPECT_FALSE(module->is_recording());
    EXPECT_FALSE(logs.has("🔴 开始录制操作..."));
}

TEST_F(ScriptRecorderTest, WithoutRecordingAbilityItEndsAtOnceWithThePermissionHints) {
    platform::Capabilities caps;
    caps.record_input = false;  // macOS
    fake.set_capabilities(caps);
    fake.set_permission(platform::Permission::InputSynthesis, platform::PermissionState::Denied);
    module->start_recording();
    // The permission is looked up: nothing is run and no key is sent to test it.
    EXPECT_TRUE(probes.empty());
    EXPECT_TRUE(fake.events().empty());
    // Unlike with missing listeners, the start delay is still slept out, and nothing is logged
    // until it is over.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_TRUE(logs.lines().empty());
    clock.advance(500ms);
    ASSERT_TRUE(module->script_executor()->wait_recording_finished(3s));
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"🔴 开始录制操作...", "🟢 录制完成"}));
    dispatcher.pump();
    // The permission hint comes first, then the hint that recording itself needs the permission.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind("权限提示|", 0), 0u);
    EXPECT_EQ(boxes[1],
              "提示|在macOS上录制功能需要辅助功能权限，请在系统偏好设置中允许Zerivo控制您的电脑。");
    EXPECT_EQ(editor, "Delay 1\n");
    EXPECT_EQ(fake.running_listeners(), 0);
}

TEST_F(ScriptRecorderTest, TheProgramsOwnInputIsNotRecorded) {
    start_and_wait_for_listeners();
    KeyEvent own = key(true, "b");
    own.injected = true;
    MouseEvent own_move = move(300, 300);
    own_move.injected = true;
    MouseEvent own_click = button(300, 300, "left", true);
    own_click.injected = true;
    // The user's pointer stays at 10, 20 for the recorder: the injected move to 300, 300 must not
    // replace it, so the real click at 11, 21 is recorded at 10, 20.
    fake.feed_mouse(move(10, 20));
    fake.feed_key(own);
    fake.feed_mouse(own_move);
    fake.feed_mouse(own_click);
    fake.feed_mouse(button(11, 21, "left", true));
    // The injected release is dropped like the press; a lone Keyup line would otherwise appear.
    own.pressed = false;
    fake.feed_key(own);
    stop();
    EXPECT_EQ(editor, "Delay 1\nDelay 500\nMoveTo 10, 20\nLeftDown 1\n");
}

TEST(RecorderBase, ReleasesLastFirstLogsFailuresAndReleasesOnce) {
    test::LogCollector logs;
    RecorderBase base(logs.fn());
    std::vector<int> order;
    base.register_resource([&] { order.push_back(1); });
    // Fails in the middle of the clean-up: the error is logged and the resource registered before
    // it is still released.
    base.register_resource([] { throw std::runtime_error("busy"); });
    base.register_resource([&] { order.push_back(3); });
    base.cleanup_resources();
    // A second call finds nothing left to release, so the order stays 3, 1 and the failure is
    // logged once.
    base.cleanup_resources();
    EXPECT_EQ(order, (std::vector<int>{3, 1}));
    EXPECT_EQ(logs.lines(), std::vector<std::string>{"资源清理失败: busy"});
}

}  // namespace
}  // namespace zerivo
