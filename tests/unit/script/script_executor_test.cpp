/*
 * Runs scripts through a ScriptExecutor on a fake platform in virtual time and checks the
 * synthesised events, log lines and status texts. Text goes in through run_script, which loops, or
 * run_script_once, and is executed on another thread, so a test waits for a condition or for
 * idleness before it judges the result. In the basic fixture the runner's own sleeps move the
 * clock. In the manual-time fixture time stands still until the test advances it, so the test
 * first waits until the runner is asleep.
 */
#include "script/script_executor.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "script_test_support.h"

namespace zerivo {
namespace {

using platform::SynthEvent;
using Kind = platform::SynthEvent::Kind;
using namespace std::chrono_literals;
using test::count_events;
using test::wait_until;

class ScriptExecutorTest : public ::testing::Test {
protected:
    // Auto-advance: a single runner moves virtual time by its own sleeps.
    explicit ScriptExecutorTest(bool auto_advance = true) : clock(auto_advance), dispatcher(clock) {
        // Events are stamped with virtual seconds, so the difference between two stamps is the
        // script's delay and does not depend on the machine's speed.
        fake.set_time_source([this] { return clock.seconds(); });
        ctx.clock = &clock;
        ctx.dispatcher = &dispatcher;
        ctx.input = &input;
        ctx.platform = &fake;
        ctx.log = logs.fn();
        ctx.set_status = [this](const std::string& s) { statuses.push_back(s); };
        executor = ScriptExecutor::create(ctx, {});
    }
    ~ScriptExecutorTest() override {
        // The stop comes before time is set free: a looping script would otherwise run on under
        // auto-advance and the wait for idle would time out.
        executor->stop_script();
        clock.set_auto_advance(true);  // wakes a runner parked in a manual sleep
        EXPECT_TRUE(executor->wait_until_idle(3s));
    }

    void run_once_and_wait(const std::string& text) {
        executor->run_script_once(text);
        // The runner must be idle before the pump, so that what it posted is already queued. A
        // failing ASSERT_TRUE returns from this helper but not from the test that called it.
        ASSERT_TRUE(executor->wait_until_idle(3s));
        dispatcher.pump();
    }
    // Loops the text until `enough` holds for the synthesised events, then stops it.
    void loop_until(const std::string& text,
                    const std::function<bool(const std::vector<SynthEvent>&)>& enough) {
        executor->run_script(text);
        // The predicate is polled while the runner is still adding events. Tests therefore ask for
        // "at least n", and the final list may be longer than the one that satisfied it.
        ASSERT_TRUE(wait_until([&] { return enough(fake.events()); }));
        executor->stop_script();
        ASSERT_TRUE(executor->wait_until_idle(3s));
        dispatcher.pump();
    }

    VirtualClock clock;
    ManualDispatcher dispatcher;
    platform::FakePlatform fake;
    test::SynthScriptInput input{fake.input()};
    test::LogCollector logs;
    std::vector<std::string> statuses;
    ScriptContext ctx;
    // Declared last and so destroyed first, while the clock, dispatcher and input that the context
    // points to still exist.
    std::shared_ptr<ScriptExecutor> executor;
};

class ScriptExecutorManualTimeTest : public ScriptExecutorTest {
protected:
    ScriptExecutorManualTimeTest() : ScriptExecutorTest(false) {}
};

TEST_F(ScriptExecutorTest, KeyDownCountPressesOnceAndKeyUpReleasesOncePerPass) {
    // The count 3 still gives a single press, so a pass adds two events, down then up, and 20
    // events take ten passes. Even indexes are therefore presses and odd ones releases.
    loop_until("KeyDown \"a\", 3\nKeyUp \"a\", 1", [](const auto& ev) { return ev.size() >= 20; });
    const auto ev = fake.events();
    for (std::size_t i = 0; i < ev.size(); ++i) {
        EXPECT_EQ(ev[i].name, "a");
        EXPECT_EQ(ev[i].kind, i % 2 == 0 ? Kind::KeyDown : Kind::KeyUp) << "event " << i;
    }
    // Holds wherever the stop falls: if it comes between the two commands, the end of the run
    // releases the held key itself.
    EXPECT_EQ(ev.back().kind, Kind::KeyUp);
    EXPECT_TRUE(fake.held_keys().empty());
    EXPECT_FALSE(executor->is_running());
}

TEST_F(ScriptExecutorTest, KeyHeldAcrossPassesIsPressedOnceAndReleasedWhenStopped) {
    // Nothing in the text releases "a". Later passes meet KeyDown with the key still held and must
    // not press it again; three moves show that the command was reached at least three times.
    loop_until("KeyDown \"a\", 1\nDelay 100\nMoveTo 10, 10",
               [](const auto& ev) { return count_events(ev, Kind::Move) >= 3; });
    const auto ev = fake.events();
    EXPECT_EQ(count_events(ev, Kind::KeyDown, "a"), 1);
    EXPECT_EQ(ev.front().kind, Kind::KeyDown);
    EXPECT_EQ(ev.back().kind, Kind::KeyUp);
    EXPECT_EQ(ev.back().name, "a");
    // The one release comes from the end of the run, which logs it under this text.
    EXPECT_EQ(logs.count("确保抬起: a"), 1);
    EXPECT_TRUE(fake.held_keys().empty());
}

TEST_F(ScriptExecutorTest, DelayBeforeAKeyCommandIsShortenedBy100Ms) {
    // A delay directly before a key command loses 100 ms and stops at zero: 150 becomes 50 ms, 80
    // becomes 0. Before a mouse command it stays whole. In the last row the note is no command, so
    // the delay's successor is LeftDown and 150 ms remain.
    const struct {
        const char* text;
        double waited;
        const char* log;
    } cases[] = {
        {"Delay 150\nKeyDown \"x\", 1\nKeyUp \"x\", 1", 0.05, "执行: 延迟 0.05秒"},
        {"Delay 80\nKeyUp \"x\", 1\nKeyDown \"x\", 1", 0.0, "执行: 延迟 0.0秒"},
        {"Delay 150\nMoveTo 1, 1", 0.15, "执行: 延迟 0.15秒"},
        {"Delay 150\nnote\nLeftDown 1", 0.15, "执行: 延迟 0.15秒"},
    };
    for (const auto& c : cases) {
        fake.clear_events();
        // Time moves here only through a runner's sleep, and the previous run is idle, so this is
        // also the instant at which the next run begins.
        const double start = clock.seconds();
        run_once_and_wait(c.text);
        const auto ev = fake.events();
        ASSERT_FALSE(ev.empty()) << c.text;
        EXPECT_NEAR(ev.front().time - start, c.waited, 1e-6) << c.text;
        EXPECT_TRUE(logs.has(c.log)) << c.text;
    }
}

TEST_F(ScriptExecutorTest, DelayAsLastCommandOfALoopIsNotShortened) {
    // The next pass opens with a key command, yet the delay keeps its 150 ms: a following command
    // counts only within the same pass. ev[1] is the first pass's release and ev[2] the second
    // pass's press.
    loop_until("KeyDown \"x\", 1\nKeyUp \"x\", 1\nDelay 150",
               [](const auto& ev) { return count_events(ev, Kind::KeyDown) >= 3; });
    const auto ev = fake.events();
    ASSERT_GE(ev.size(), 3u);
    EXPECT_NEAR(ev[2].time - ev[1].time, 0.15, 1e-6);
    EXPECT_TRUE(logs.has("执行: 延迟 0.15秒"));
}

TEST_F(ScriptExecutorTest, TextWithoutCommandsEndsAtOnce) {
    // The last two texts look like commands, but their numbers exceed the parser's bounds, which
    // makes them no commands at all. Even the looping start must then end by itself instead of
    // spinning on an empty list.
    const char* texts[] = {"# a note\nhello world\n", "\n", "Delay 31536000000",
                           "LeftDown 10000000"};
    for (const char* text : texts) {
        logs.clear();
        executor->run_script(text);
        ASSERT_TRUE(executor->wait_until_idle(3s)) << text;
        EXPECT_EQ(logs.lines(), std::vector<std::string>{"脚本中没有有效命令！"}) << text;

        logs.clear();
        run_once_and_wait(text);
        // A one-pass run adds its completion line even when there was nothing to do; the looping
        // run above does not.
        EXPECT_EQ(logs.lines(), (std::vector<std::string>{"脚本中没有有效命令！", "脚本执行完成"}))
            << text;
    }
    EXPECT_TRUE(fake.events().empty());
    EXPECT_FALSE(executor->is_running());
}

TEST_F(ScriptExecutorTest, KeyErrorIsLoggedAndTheLoopGoesOn) {
    loop_until("KeyDown \"a\", 1\nKeyDown \"nosuchkey\", 1\nDelay 100\nMoveTo 1, 1",
               [](const auto& ev) { return count_events(ev, Kind::Move) >= 2; });
    // The bad key stands before the MoveTo in the text, so two moves mean that it failed at least
    // twice and that the commands after it still ran.
    EXPECT_GE(logs.count("执行按键 nosuchkey 时出错: unknown key name: nosuchkey"), 2);
    EXPECT_EQ(logs.count("确保抬起: a"), 1);
    EXPECT_TRUE(fake.held_keys().empty());
    EXPECT_TRUE(statuses.empty());
}

TEST_F(ScriptExecutorTest, KeyErrorEndsAOnePassRunAndStillReleasesHeldKeys) {
    run_once_and_wait("KeyDown \"a\", 1\nKeyDown \"nosuchkey\", 1\nDelay 100\nMoveTo 1, 1");
    // The order matters: the error first, then the release of "a", which was pressed before the
    // failure, then the completion line. Unlike in a loop, the error also reaches the status text.
    const std::vector<std::string> expected{"脚本执行出错: unknown key name: nosuchkey",
                                            "确保抬起: a", "脚本执行完成"};
    EXPECT_EQ(logs.lines(), expected);
    EXPECT_EQ(statuses, std::vector<std::string>{"执行错误: unknown key name: nosuchkey"});
    EXPECT_EQ(count_events(fake.events(), Kind::Move), 0);
    EXPECT_TRUE(fake.held_keys().empty());
}

TEST_F(ScriptExecutorTest, AKeyDownThatFailsAfterPressingIsReleasedWhenTheRunEnds) {
    // The press goes out and the call throws afterwards. The executor must still treat the key as
    // held, or nothing would release it: the error ends the one-pass run before its KeyUp is
    // reached.
    input.throw_after_key_down = true;
    run_once_and_wait("KeyDown \"a\", 1\nDelay 100\nKeyUp \"a\", 1");
    EXPECT_TRUE(fake.held_keys().empty());
    EXPECT_EQ(logs.count("脚本执行出错: log write failed"), 1);

    fake.clear_events();
    loop_until("KeyDown \"b\", 1\nDelay 100\nMoveTo 1, 1",
               [](const auto& ev) { return count_events(ev, Kind::Move) >= 2; });
    EXPECT_TRUE(fake.held_keys().empty());
    EXPECT_EQ(count_events(fake.events(), Kind::KeyDown, "b"), 1);  // held, not pressed again
}

TEST_F(ScriptExecutorTest, MouseErrorIsLoggedWithDetailsAndTheRunGoesOn) {
    input.fail_mouse = true;
    // A mouse error, unlike a key error, does not end a one-pass run: it is logged in two lines
    // and the MoveTo behind it is still sent.
    run_once_and_wait("LeftDown 3\nMoveTo 5, 6");
    const std::vector<std::string> expected{
        "执行命令出错: mouse failed", "错误详情: mouse_down button=left count=3: mouse failed",
        "脚本执行完成"};
    EXPECT_EQ(logs.lines(), expected);
    EXPECT_EQ(fake.events(), (std::vector<SynthEvent>{{Kind::Move, "", 5, 6}}));
    EXPECT_TRUE(statuses.empty());
}

TEST_F(ScriptExecutorManualTimeTest, StopIsSeenWithinOneSliceOfALongDelay) {
    executor->run_script("Delay 86400000");
    // Advancing before the runner sleeps would move time past a delay that has not begun.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    const double start = clock.seconds();
    clock.advance(250ms);
    executor->stop_script();
    // The delay is slept in slices of 0.1 s, so 100 ms after the stop are enough wherever the
    // runner stands in its slice. Nobody else moves the clock, so the wait below succeeds only if
    // the day-long delay is given up by then: 250 + 100 ms gives the bound of 0.35 s.
    clock.advance(100ms);
    ASSERT_TRUE(executor->wait_until_idle(3s));
    EXPECT_LE(clock.seconds() - start, 0.35 + 1e-9);
}

TEST_F(ScriptExecutorManualTimeTest, StopBetweenMouseDownAndUpLeavesTheButtonPressed) {
    executor->run_script("LeftDown 1\nDelay 1000\nLeftUp 1");
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    executor->stop_script();
    clock.advance(100ms);
    ASSERT_TRUE(executor->wait_until_idle(3s));
    EXPECT_EQ(count_events(fake.events(), Kind::ButtonDown, "left"), 1);
    // The end of a run releases held keys but not mouse buttons, so the button stays as the script
    // left it.
    EXPECT_EQ(count_events(fake.events(), Kind::ButtonUp), 0);
}

TEST_F(ScriptExecutorManualTimeTest, PauseHoldsTheRunAndPausedTimeCountsTowardTheDelay) {
    executor->run_script_once("Delay 300\nMoveTo 5, 5\nMoveTo 6, 6");
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    const double start = clock.seconds();
    executor->pause_script();
    clock.run_for(1000ms);  // paused throughout, in 0.1 s slices
    // The 300 ms of the delay are long over, so without the pause both moves would have been sent
    // by now.
    EXPECT_TRUE(fake.events().empty());
    executor->resume_script();
    clock.set_auto_advance(true);
    ASSERT_TRUE(executor->wait_until_idle(3s));
    // The paused slice ends at 1.1 s; one more slice follows before the delay sees it is over.
    const auto ev = fake.events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_NEAR(ev[0].time - start, 1.2, 1e-6);
}

TEST_F(ScriptExecutorManualTimeTest, ANewStartSupersedesTheRunningOneAfterItReleasesItsKeys) {
    executor->run_script("KeyDown \"a\", 1\nDelay 1000");
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // The first runner is asleep in its delay slice and notices that it was replaced when the next
    // 100 ms have passed.
    executor->run_script("KeyDown \"b\", 1\nDelay 1000");
    clock.advance(100ms);
    ASSERT_TRUE(wait_until([&] { return fake.events().size() >= 3; }));
    // The second runner must be parked in its own delay, or the advance after the stop could come
    // too early to wake it.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // "a" goes up before "b" goes down: the new run does not press anything until the old one has
    // released its keys.
    const std::vector<SynthEvent> expected{
        {Kind::KeyDown, "a"}, {Kind::KeyUp, "a"}, {Kind::KeyDown, "b"}};
    EXPECT_EQ(fake.events(), expected);
    EXPECT_TRUE(executor->is_running());
    executor->stop_script();
    clock.advance(100ms);
    ASSERT_TRUE(executor->wait_until_idle(3s));
    EXPECT_TRUE(fake.held_keys().empty());
}

}  // namespace
}  // namespace zerivo
