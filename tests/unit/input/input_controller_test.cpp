/*
 * Drives the input controller, the click handler and the key event executor against a scripted
 * platform and a virtual clock, then compares the recorded synthesiser events, their times and the
 * log lines with fixed expectations. A base fixture owns the platform, the clock and the log
 * buffer; the click and executor fixtures add the state or dispatcher their subjects need. Many
 * tests build a controller, empty the log buffer of its start-up line, queue failures on the
 * platform if they need them, and only then act. Delays are measured on the virtual clock, while
 * the priority test alone uses real threads and real sleeps.
 */
#include "input/input_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "config/setting_var.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "input/click_handler.h"
#include "input/key_event_executor.h"
#include "scripted_platform.h"

namespace zerivo {
namespace {

using platform::SynthEvent;
using Kind = SynthEvent::Kind;

class InputTest : public ::testing::Test {
protected:
    InputTest() {
        // Events get their time from the same virtual clock the controller waits on, so an event's
        // time can be subtracted from clock.seconds(). Without this the delay checks would compare
        // two unrelated clocks.
        p.fake.set_time_source([this] { return clock.seconds(); });
    }

    // With with_app false both hooks stay empty, which stands for a controller running without an
    // application. The hooks capture the fixture, so a controller must not outlive it.
    std::unique_ptr<InputController> make_controller(bool with_app = true) {
        InputController::Hooks hooks;
        if (with_app) {
            hooks.log = [this](const std::string& m) {
                // The priority test calls the controller from several threads, so lines can arrive
                // concurrently.
                std::lock_guard lock(mutex);
                logs.push_back(m);
            };
            hooks.show_accessibility_guide = [this] { ++guides; };
        }
        return std::make_unique<InputController>(p, clock, hooks);
    }
    std::vector<std::string> take_logs() {
        std::lock_guard lock(mutex);
        // The exchange hands over the lines and leaves the buffer empty, so a second call returns
        // only what was logged since the first.
        return std::exchange(logs, {});
    }
    std::vector<SynthEvent> events() const { return p.fake.events(); }

    testing::ScriptedPlatform p;
    VirtualClock clock{true};
    std::mutex mutex;
    std::vector<std::string> logs;
    int guides = 0;
};

TEST(KeyNameMapping, LowerCasesThenMapsToSynthesiserNames) {
    // Different spellings may share one result, as "PageUp" and "Prior" do. Names such as "F10",
    // "A" and "equal" come out merely lower-cased.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Return", "enter"},       {"RETURN", "enter"},     {"return", "enter"},
        {"PageUp", "pageup"},      {"Prior", "pageup"},     {"Next", "pagedown"},
        {"Control_L", "ctrlleft"}, {"Super_R", "winright"}, {"Meta_L", "winleft"},
        {"Caps_Lock", "capslock"}, {"F10", "f10"},          {"A", "a"},
        {"equal", "equal"},        {"Space", "space"},      {"BackSpace", "backspace"},
    };
    for (const auto& [from, to] : cases) {
        EXPECT_EQ(map_key_name(from), to) << from;
    }
}

TEST_F(InputTest, EachOperationDrivesTheSynthesiserAndLogsItsLine) {
    // The system name appears in brackets in the press and click lines, so it is pinned here to
    // make them predictable.
    p.fake.set_os_name("Windows");
    auto input = make_controller();
    ASSERT_TRUE(input->press_key("Return"));
    ASSERT_TRUE(input->key_down("Control_L"));
    ASSERT_TRUE(input->key_up("Control_L"));
    ASSERT_TRUE(input->click(5, 6));
    ASSERT_TRUE(input->mouse_down(7, 8, "right"));
    // Without coordinates the release adds no Move event, and it is recorded at (7, 8), where the
    // previous call left the pointer.
    ASSERT_TRUE(input->mouse_up(std::nullopt, std::nullopt, "right"));
    ASSERT_TRUE(input->move_to(-100, 40));

    // Eleven events come from seven calls: press_key gives a down and an up, click gives a move, a
    // down and an up, and mouse_down with coordinates moves before it presses.
    const std::vector<SynthEvent> expected{
        {Kind::KeyDown, "enter"},
        {Kind::KeyUp, "enter"},
        {Kind::KeyDown, "ctrlleft"},
        {Kind::KeyUp, "ctrlleft"},
        {Kind::Move, "", 5, 6},
        {Kind::ButtonDown, "left", 5, 6},
        {Kind::ButtonUp, "left", 5, 6},
        {Kind::Move, "", 7, 8},
        {Kind::ButtonDown, "right", 7, 8},
        {Kind::ButtonUp, "right", 7, 8},
        {Kind::Move, "", -100, 40},
    };
    EXPECT_EQ(events(), expected);

    const std::vector<std::string> lines = take_logs();
    // One ready line from construction plus one line for each of the seven calls. The ready line
    // is matched only in part, the others exactly.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_NE(lines[0].find("输入控制器已就绪"), std::string::npos);
    const std::vector<std::string> rest(lines.begin() + 1, lines.end());
    EXPECT_EQ(rest, (std::vector<std::string>{
                        "[Windows] 执行按键: Return (映射: enter)",
                        "执行: 按下 Control_L (映射: ctrlleft)",
                        "执行: 抬起 Control_L (映射: ctrlleft)",
                        "[Windows] 执行鼠标点击: (5, 6)",
                        "执行: 按下鼠标right键",
                        "执行: 抬起鼠标right键",
                        "执行: 移动鼠标到 (-100, 40)",
                    }));
}

TEST_F(InputTest, WithoutApplicationNothingIsLoggedButInputStillHappens) {
    auto input = make_controller(false);
    EXPECT_TRUE(input->press_key("a"));
    EXPECT_TRUE(input->click(1, 2));
    // Two events for the key press and three for the click.
    EXPECT_EQ(events().size(), 5u);
    EXPECT_TRUE(take_logs().empty());
}

TEST_F(InputTest, UnknownKeyIsALoggedFailureThatPressesNothing) {
    auto input = make_controller();
    // Drops the ready line, so the count below covers the three failed calls alone.
    take_logs();
    for (auto op : {0, 1, 2}) {
        Status s = op == 0   ? input->press_key("Hyper_L")
                   : op == 1 ? input->key_down("Hyper_L")
                             : input->key_up("Hyper_L");
        EXPECT_FALSE(s);
        // The error names the key both as the caller gave it and as mapped, and the caller gets it
        // without the prefix that the log line carries.
        EXPECT_EQ(s.error, "未知按键: Hyper_L (映射: hyper_l)");
    }
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(p.fake.held_keys().empty());
    const auto lines = take_logs();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "❌ 操作错误: 未知按键: Hyper_L (映射: hyper_l)");
    // An unknown key is an ordinary failure, so the accessibility guide stays closed.
    EXPECT_EQ(guides, 0);
}

TEST_F(InputTest, PermissionErrorsOpenTheGuidanceAndStillReachTheCaller) {
    struct Case {
        std::string error;
        platform::ErrorKind kind;
        std::string log;
        int guides;
    };
    // The kind decides, not the words of the reason.
    const std::vector<Case> cases{
        {"not trusted by the system", platform::ErrorKind::PermissionDenied,
         "❌ 辅助功能权限缺失，请授权后重试", 1},
        {"permission of the display closed", platform::ErrorKind::Failed,
         "❌ 操作错误: permission of the display closed", 0},
        {"display closed", platform::ErrorKind::Gone, "❌ 操作错误: display closed", 0},
    };
    for (const auto& c : cases) {
        auto input = make_controller();
        take_logs();
        // All cases share the fixture's counter, so it starts from zero for each one.
        guides = 0;
        // A click with coordinates moves the pointer first, so failing "move" stops it at its
        // first step.
        p.fail_next("move", c.error, c.kind);
        Status s = input->click(3, 4);
        EXPECT_FALSE(s) << c.error;
        // The caller receives the platform's own reason even where the log shows the friendlier
        // permission text.
        EXPECT_EQ(s.error, c.error);
        EXPECT_EQ(take_logs(), std::vector<std::string>{c.log});
        EXPECT_EQ(guides, c.guides) << c.error;
    }
}

TEST_F(InputTest, PressKeyWaitsItsDelayBeforeAndAfterThePress) {
    auto input = make_controller();
    const double t0 = clock.seconds();
    ASSERT_TRUE(input->press_key("f5", 0.25));
    const auto ev = events();
    ASSERT_EQ(ev.size(), 2u);
    // The key goes down 0.25 s after the call and the call returns at 0.5 s, so the delay is spent
    // twice: once before the press and once after it.
    EXPECT_NEAR(ev[0].time - t0, 0.25, 1e-6);
    EXPECT_NEAR(clock.seconds() - t0, 0.5, 1e-6);
}

TEST_F(InputTest, ReleaseThatFailsOnceIsRetriedSoNoKeyStaysHeld) {
    auto input = make_controller();
    // Only one failure is queued, so a second key_up reaches the fake. Without a retry "a" would
    // remain in held_keys.
    p.fail_next("key_up", "busy");
    EXPECT_TRUE(input->press_key("a"));
    EXPECT_TRUE(p.fake.held_keys().empty());
}

TEST_F(InputTest, WaitingKeyActionsRunByPriorityAndTheMouseLockIsSeparate) {
    auto input = make_controller();
    // Declared outside the block so that the threads outlive the held lock and can finish once it
    // is released.
    std::vector<std::thread> threads;
    {
        // While this is held, both key actions have to queue. It is released at the end of the
        // block, when both are expected to be waiting.
        auto held = input->key_lock().acquire(100);
        // The mouse is not blocked by a held keyboard.
        ASSERT_TRUE(input->click(1, 1));
        threads.emplace_back([&] { input->key_down("l", 1); });  // arrives first, low priority
        // A real sleep, because the other thread needs wall-clock time to reach the lock. It makes
        // "l" the earlier waiter, so order of arrival alone would run it first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        threads.emplace_back([&] { input->key_down("h", 6); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto& t : threads) {
        t.join();
    }
    const auto ev = events();
    // Three events come from the click and one from each key_down. The action with priority 6
    // precedes the one with priority 1 although it arrived later.
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[3].name, "h");
    EXPECT_EQ(ev[4].name, "l");
}

// --- ClickHandler

class ClickTest : public InputTest {
protected:
    // Clicks are refused unless the state is running, so the fixture starts it that way.
    ClickTest() { state.set_running(true); }
    AppState state;
    AtomicBool system_stopped;
};

TEST_F(ClickTest, RefusesWithoutDoingOrLoggingAnything) {
    struct Case {
        bool running;
        bool stopped;
        std::optional<int> x;
        std::optional<int> y;
    };
    // Each row breaks one condition: not running, system stopped, no x, no y.
    const std::vector<Case> cases{{false, false, 1, 1},
                                  {true, true, 1, 1},
                                  {true, false, std::nullopt, 1},
                                  {true, false, 1, std::nullopt}};
    auto input = make_controller();
    take_logs();
    for (const auto& c : cases) {
        state.set_running(c.running);
        system_stopped.set(c.stopped);
        ClickHandler handler(*input, state, system_stopped,
                             [this](const std::string& m) { logs.push_back(m); });
        EXPECT_FALSE(handler.execute_click(c.x, c.y, 0, "识别组", 0));
    }
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(take_logs().empty());
}

TEST_F(ClickTest, ClicksHoldingTheButtonATenthAndLogsWithGroupNumber) {
    auto input = make_controller();
    take_logs();
    // The handler logs into the same buffer as the controller, so the relative order of their
    // lines can be checked.
    ClickHandler handler(*input, state, system_stopped,
                         [this](const std::string& m) { logs.push_back(m); });
    // The group index counts from zero and the log from one: index 1 is shown as group 2.
    ASSERT_TRUE(handler.execute_click(10, 20, 3, "识别组", 1));

    const auto ev = events();
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0], (SynthEvent{Kind::Move, "", 10, 20}));
    EXPECT_EQ(ev[2], (SynthEvent{Kind::ButtonDown, "left", 10, 20}));
    EXPECT_EQ(ev[4], (SynthEvent{Kind::ButtonUp, "left", 10, 20}));
    // Times need their own check: the down and up events each equal an expected event that gives
    // no time, although they lie 0.1 s apart.
    EXPECT_NEAR(ev[4].time - ev[2].time, 0.1, 1e-6);
    EXPECT_EQ(take_logs(), (std::vector<std::string>{
                               "执行: 移动鼠标到 (10, 20)",
                               "执行: 按下鼠标left键",
                               "执行: 抬起鼠标left键",
                               "[Linux] 识别组2执行鼠标点击: (10, 20)",
                           }));

    // Without a module name only the controller's own lines appear.
    ASSERT_TRUE(handler.execute_click(1, 2));
    EXPECT_EQ(take_logs().size(), 3u);
}

TEST_F(ClickTest, WaitsTheGivenDelayElseTheClickDelayElseATenth) {
    struct Case {
        std::optional<double> delay;
        std::optional<double> click_delay;
        double wait;
    };
    // An explicit delay wins over the handler's click delay: with 0.5 and 0.3 the wait is 0.5.
    const std::vector<Case> cases{{std::nullopt, 0.5, 0.5},  // text and image modules
                                  {0.5, 0.3, 0.5},           // timed tasks pass 0.5
                                  {std::nullopt, std::nullopt, 0.1}};
    auto input = make_controller();
    for (const auto& c : cases) {
        p.fake.clear_events();
        // The empty log function shows that a handler works without one, even when a module name
        // is passed.
        ClickHandler handler(*input, state, system_stopped, {}, c.click_delay);
        ASSERT_TRUE(handler.execute_click(1, 1, 0, "定时任务", 0, c.delay));
        // The last event is the button release, so the difference is the wait that follows the
        // click, without the time the button was held.
        EXPECT_NEAR(clock.seconds() - events().back().time, c.wait, 1e-6);
    }
}

TEST_F(ClickTest, AFailedStepGivesFalseWithTheModuleLogLine) {
    auto input = make_controller();
    take_logs();
    ClickHandler handler(*input, state, system_stopped,
                         [this](const std::string& m) { logs.push_back(m); });
    // The failure comes at the last step, after the move and the press have gone through, and the
    // result must still be false.
    p.fail_next("button_up", "boom");
    EXPECT_FALSE(handler.execute_click(4, 4, 0, "检测组", 0));
    const auto lines = take_logs();
    ASSERT_FALSE(lines.empty());
    // Only the last line is compared, because the controller's own lines come before the
    // handler's.
    EXPECT_EQ(lines.back(), "检测组1鼠标点击失败: boom");
}

TEST(RegionCenter, RoundsDownAndRejectsMalformedRegions) {
    using P = std::pair<std::optional<int>, std::optional<int>>;
    // A region is two corners, not a corner and a size: {1, 2, 4, 5} has its middle at (2.5, 3.5),
    // giving (2, 3). Negative halves go down too: -3 and 0 give -1.5 and so -2, where plain
    // integer division would give -1.
    const std::vector<std::pair<std::vector<int>, P>> cases{
        {{0, 0, 10, 10}, {5, 5}},           {{1, 2, 4, 5}, {2, 3}},
        {{-3, -5, 0, 0}, {-2, -3}},  // left of / above the primary monitor
        {{}, {std::nullopt, std::nullopt}}, {{1, 2, 3}, {std::nullopt, std::nullopt}},
    };
    for (const auto& [region, centre] : cases) {
        EXPECT_EQ(ClickHandler::calculate_region_center(region), centre);
    }
}

// --- KeyEventExecutor

class KeyExecutorTest : public InputTest {
protected:
    KeyExecutorTest() : dispatcher(clock) {}
    // Presses "a" once with the given bounds, in milliseconds as text, and returns the seconds
    // between key down and key up.
    double hold_of(const std::string& min, const std::string& max) {
        auto input = make_controller();
        p.fake.clear_events();
        KeyEventExecutor exec(*input, TextVar::create(dispatcher, min),
                              TextVar::create(dispatcher, max), 0, seeded_random(7));
        EXPECT_TRUE(exec.execute_keypress("a"));
        const auto ev = events();
        EXPECT_EQ(ev.size(), 2u);
        // EXPECT_EQ does not stop the function, so the size is tested again before indexing. The
        // -1 matches no expected hold, so the caller's check fails as well.
        return ev.size() == 2 ? ev[1].time - ev[0].time : -1;
    }
    ManualDispatcher dispatcher;
};

TEST_F(KeyExecutorTest, HoldRangeIsClampedToAtLeastOneMillisecond) {
    // Each row leaves a single expected hold, so the seeded source cannot affect the outcome. "-5"
    // to "1" becomes 1 ms, a maximum below the minimum gives the minimum (500 ms), and spaces or a
    // plus sign are accepted.
    const std::vector<std::tuple<std::string, std::string, double>> cases{
        {"0", "0", 0.001}, {"500", "300", 0.5}, {" 20 ", "+20", 0.02}, {"-5", "1", 0.001}};
    for (const auto& [min, max, hold] : cases) {
        EXPECT_NEAR(hold_of(min, max), hold, 1e-6) << min << ".." << max;
    }
}

TEST_F(KeyExecutorTest, DrawsTheHoldFromTheInjectedSourceWithBothEndsIncluded) {
    auto input = make_controller();
    std::vector<std::pair<int, int>> asked;
    // This source records the bounds it is asked for and returns the upper one, so the hold must
    // be exactly 20 ms.
    KeyEventExecutor exec(*input, TextVar::create(dispatcher, "10"),
                          TextVar::create(dispatcher, "20"), 4, [&](int lo, int hi) {
                              asked.emplace_back(lo, hi);
                              return hi;
                          });
    ASSERT_TRUE(exec.execute_keypress("Return"));
    // A single entry means one draw per key press, with the bounds passed on unchanged.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{10, 20}}));
    const auto ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0], (SynthEvent{Kind::KeyDown, "enter"}));
    EXPECT_NEAR(ev[1].time - ev[0].time, 0.02, 1e-6);
}

TEST_F(KeyExecutorTest, FailuresLeaveNoKeyHeld) {
    auto input = make_controller();
    const double t0 = clock.seconds();
    // A hold that is not a whole number fails before anything is pressed.
    KeyEventExecutor bad(*input, TextVar::create(dispatcher, "1.5"),
                         TextVar::create(dispatcher, "9"));
    EXPECT_FALSE(bad.execute_keypress("a"));
    // A key the synthesiser lacks is logged and not held (nor waited for).
    KeyEventExecutor ok(*input, TextVar::create(dispatcher, "50"),
                        TextVar::create(dispatcher, "50"));
    EXPECT_FALSE(ok.execute_keypress("no_such_key"));
    EXPECT_TRUE(events().empty());
    // Exact equality is intended: neither failure may let any virtual time pass, not even the 50
    // ms hold.
    EXPECT_EQ(clock.seconds(), t0);
    // A release that fails once is retried.
    p.fail_next("key_up", "busy");
    // The executor that has just refused an unknown key still works for the next one.
    EXPECT_TRUE(ok.execute_keypress("a"));
    EXPECT_TRUE(p.fake.held_keys().empty());
}

}  // namespace
}  // namespace zerivo
