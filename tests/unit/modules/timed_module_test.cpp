// Timed tasks in virtual time: the period, the action's parts, intervals, bad input and restarts.

#include <gtest/gtest.h>

#include "timed_number_fixture.h"

namespace zerivo::test {
namespace {

using Kind = SynthEvent::Kind;

// The least rest between two passes of a worker, in seconds.
constexpr double kRest = 0.01;

// Timed workers sleep on the test's virtual clock, so the tests state exact press times and
// compare them within 1e-6 s. The usual shape is to add a group, start the tasks, move the clock,
// then read the recorded events and log lines.
class TimedModuleTest : public TimedNumberFixture {
protected:
    // Runs `seconds` of virtual time with a fixed number of workers, stopping exactly there.
    void run_for(double seconds, int workers) {
        // The worker count passed in must match the workers really alive, so a test in which one
        // ends early uses run_until instead. A failed ASSERT in a helper returns from the helper
        // only; the calling test goes on.
        clock.run_for(Clock::from_seconds(seconds), workers);
        ASSERT_TRUE(park(workers));
    }
};

// The interval is counted from the end of one action, not from its start, so each action's own
// length moves the later ones: clicks fall at 10, 20.65 and 31.3 s.
TEST_F(TimedModuleTest, FirstActionOneIntervalAfterStartThenIntervalPlusClickAndHold) {
    auto g = add_timed("10", "space");
    g->alarm->set(true);
    g->click_enabled->set(true);
    g->position_x->set(100);
    g->position_y->set(200);
    // The click needs the run flag; the key press and the alarm do not.
    state.set_running(true);

    EXPECT_EQ(timed->start_timed_tasks(), 1);
    // The third key is released at 31.95 s and the fourth click would come at 41.95 s, so 32 s
    // holds exactly three complete actions.
    run_for(32, 1);

    // Alarm and click at 10 s, the key 0.6 s later (0.1 s press + 0.5 s pause), held 50 ms;
    // then the next interval starts.
    const auto clicks_at = times_of(Kind::ButtonDown, "left");
    const auto downs = times_of(Kind::KeyDown, "space");
    const auto ups = times_of(Kind::KeyUp, "space");
    ASSERT_EQ(clicks_at.size(), 3u);
    ASSERT_EQ(downs.size(), 3u);
    ASSERT_EQ(ups.size(), 3u);
    const double period = 10 + 0.1 + 0.5 + 0.05;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(clicks_at[i], 10 + i * period, 1e-6);
        EXPECT_NEAR(downs[i], 10.6 + i * period, 1e-6);
        EXPECT_NEAR(ups[i], 10.65 + i * period, 1e-6);
    }
    // The pointer is moved to the position before the button goes down.
    EXPECT_EQ(platform.events().front(), (SynthEvent{Kind::Move, "", 100, 200}));

    const auto lines = log.module_lines();
    ASSERT_GE(lines.size(), 5u);
    // Only the first action's lines are compared, since the later two actions log as well.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{
                  "开始定时功能", kAlarmLine, "[Linux] 定时任务1执行鼠标点击: (100, 200)",
                  "[Linux] 定时任务1触发按键: space", "定时任务1按下了 space 键"}));
    EXPECT_TRUE(platform.held_keys().empty());
}

TEST_F(TimedModuleTest, EachPartOfTheActionFollowsItsOwnSwitch) {
    // The last four numbers are totals over the two actions that fit in the run, so 2 means the
    // part happened each time and 0 that it was left out.
    struct Case {
        const char* name;
        bool alarm;
        bool click;
        int x, y;
        bool running;
        const char* key;
        int alarms, clicks, keys, empty_key_lines;
    };
    // A position of (0, 0) counts as not set and drops only the click. An empty key drops only the
    // key press and logs a line instead.
    const Case cases[] = {
        {"click on without a position", true, true, 0, 0, true, "a", 2, 0, 2, 0},
        {"click refused while not running", false, true, 5, 5, false, "a", 0, 0, 2, 0},
        {"empty key still alarms and clicks", true, true, 5, 5, true, "", 2, 2, 0, 2},
        {"click off", false, false, 5, 5, true, "a", 0, 0, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.clear_events();
        log.clear();
        auto g = add_timed("2", c.key);
        g->alarm->set(c.alarm);
        g->click_enabled->set(c.click);
        g->position_x->set(c.x);
        g->position_y->set(c.y);
        state.set_running(c.running);

        ASSERT_EQ(timed->start_timed_tasks(), 1);
        // The slowest row, with click and pause, would end its second action by 5.3 s, and the
        // fastest would begin a third at about 6.1 s, so 5.5 s catches two actions in every row.
        run_for(5.5, 1);  // two actions, at 2 s and about 4 s
        timed->stop_timed_tasks();
        EXPECT_EQ(log.count(kAlarmLine), c.alarms);
        EXPECT_EQ(times_of(Kind::ButtonDown).size(), static_cast<std::size_t>(c.clicks));
        EXPECT_EQ(log.count("[Linux] 定时任务1执行鼠标点击: (5, 5)"), c.clicks);
        EXPECT_EQ(times_of(Kind::KeyDown, "a").size(), static_cast<std::size_t>(c.keys));
        EXPECT_EQ(log.count("[Linux] 定时任务1按键配置为空"), c.empty_key_lines);

        g->enabled->set(false);
        ASSERT_TRUE(drain());  // the stopped worker ends at its next check
        // Removing the group makes the next row's group the first again, which the expected
        // "定时任务1" lines rely on. It is removed only after its worker has ended.
        model.delete_timed_group(0);
    }
}

TEST_F(TimedModuleTest, IntervalIsAWholeNumberOfSecondsWithTenAsFallback) {
    struct Case {
        const char* interval;
        double first;
    };
    // Spaces around a whole number are accepted, while a fraction, letters or an empty text give
    // 10 s. Zero is a valid number, stretched to the least rest.
    const Case cases[] = {{"0", kRest}, {" 3 ", 3.0}, {"abc", 10.0}, {"2.5", 10.0}, {"", 10.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        platform.clear_events();
        // The clock runs on from row to row, so press times are measured from this row's start.
        const double start = elapsed();
        auto g = add_timed(c.interval, "a", "5");
        ASSERT_EQ(timed->start_timed_tasks(), 1);
        // For interval 0 the window is 0.05 s, with presses at 0.01, 0.025 and 0.04 s. For the
        // others it ends shortly after the first press.
        run_for(c.first + 0.04, 1);
        timed->stop_timed_tasks();

        const auto downs = times_of(Kind::KeyDown, "a");
        ASSERT_FALSE(downs.empty());
        EXPECT_NEAR(downs[0] - start, c.first, 1e-6);
        if (c.first == kRest) {
            // Only the least rest between passes: the next press follows the 5 ms hold and
            // that rest.
            ASSERT_GE(downs.size(), 3u);
            EXPECT_NEAR(downs[1] - downs[0], 0.005 + kRest, 1e-6);
            EXPECT_NEAR(downs[2] - downs[1], 0.005 + kRest, 1e-6);
        } else {
            EXPECT_EQ(downs.size(), 1u);
        }
        g->enabled->set(false);
        ASSERT_TRUE(drain());
        model.delete_timed_group(0);
    }
}

// 10000000000 s is 1e19 ns, above the 64-bit limit of about 9.22e18. A negative wait would return
// at once, and the key would be pressed over and over.
TEST_F(TimedModuleTest, ElevenDigitIntervalWaitsInsteadOfFloodingKeys) {
    // As nanoseconds these overflow a 64-bit count into a negative wait.
    for (const char* interval : {"10000000000", "18000000000"}) {
        SCOPED_TRACE(interval);
        platform.clear_events();
        auto g = add_timed(interval, "a", "5");
        ASSERT_EQ(timed->start_timed_tasks(), 1);
        // The worker has to be seen waiting before the clock moves; one that never sleeps fails
        // here.
        ASSERT_TRUE(clock.wait_for_sleepers(1, std::chrono::milliseconds(500)));
        run_for(120, 1);
        EXPECT_TRUE(times_of(Kind::KeyDown, "a").empty());
        timed->stop_timed_tasks();
        g->enabled->set(false);
        ASSERT_TRUE(drain());
        model.delete_timed_group(0);
    }
}

TEST_F(TimedModuleTest, IntervalZeroWithNothingToDoRestsBetweenPasses) {
    // No key, alarm or click: a pass only logs that the key is empty.
    add_timed("0", "");
    ASSERT_EQ(timed->start_timed_tasks(), 1);
    ASSERT_TRUE(clock.wait_for_sleepers(1, std::chrono::milliseconds(500)))
        << "the worker never rests";
    run_for(1, 1);
    // One pass per 10 ms gives about 100 in a second. The upper bound of 101 catches a worker that
    // rests less, the lower one that it does run.
    const int passes = log.count("[Linux] 定时任务1按键配置为空");
    EXPECT_GE(passes, 90);
    EXPECT_LE(passes, 1 / kRest + 1);
}

TEST_F(TimedModuleTest, BadHoldRangeOrUnknownKeyEndsOnlyThatGroup) {
    struct Case {
        const char* name;
        const char* key;
        const char* hold;
        std::string error;
    };
    const Case cases[] = {
        {"hold range not a number", "x", "abc", "[Linux] 定时任务1错误: 无效的按键时间: abc - abc"},
        {"key the synthesiser lacks", "nosuchkey", "50",
         "[Linux] 定时任务1错误: 未知按键: nosuchkey (映射: nosuchkey)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.clear_events();
        log.clear();
        // Starting from an empty list keeps the faulty group first, as the expected messages name
        // it.
        model.timed_groups.clear();
        add_timed("2", c.key, c.hold);
        add_timed("2", "b");
        ASSERT_EQ(timed->start_timed_tasks(), 2);

        // One of the two workers ends at 2 s, so run_for with its fixed count does not fit. The
        // healthy group presses at 2, 4.05 and 6.1 s.
        run_until(elapsed() + 7);
        EXPECT_EQ(log.count(c.error), 1);
        // The trigger line is logged before the press is tried, so it appears even though the
        // press fails. A count of one also shows that the group does not try again.
        EXPECT_EQ(log.count("[Linux] 定时任务1触发按键: " + std::string(c.key)), 1);
        EXPECT_EQ(log.count("定时任务1按下了 " + std::string(c.key) + " 键"), 0);
        EXPECT_TRUE(times_of(Kind::KeyDown, c.key).empty());
        EXPECT_FALSE(platform.held_keys().count(c.key));
        EXPECT_EQ(times_of(Kind::KeyDown, "b").size(), 3u);  // the other group goes on
        EXPECT_EQ(live(), 1);

        timed->stop_timed_tasks();
        ASSERT_TRUE(drain());
    }
}

TEST_F(TimedModuleTest, IntervalAndKeyAreFixedAtStartTheRestIsReadAtEachAction) {
    auto g = add_timed("2", "a");
    state.set_running(true);
    ASSERT_EQ(timed->start_timed_tasks(), 1);
    run_for(2.1, 1);  // first action done

    // The first action ended at 2.05 s, so these changes land in the middle of the second wait.
    g->interval->set("5");
    g->key->set("b");
    g->delay_min->set("100");
    g->delay_max->set("100");
    g->click_enabled->set(true);
    g->position_x->set(7);
    g->position_y->set(7);
    g->alarm->set(true);
    run_for(2.7, 1);  // second action: 2.05 + 2 = 4.05

    const auto clicked = times_of(Kind::ButtonDown);
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_NEAR(clicked[0], 4.05, 1e-6);
    const auto downs = times_of(Kind::KeyDown, "a");
    ASSERT_EQ(downs.size(), 2u);
    // The key follows the click by 0.6 s and is still the old one, but it is held for the new 100
    // ms.
    EXPECT_NEAR(downs[1], 4.65, 1e-6);
    EXPECT_NEAR(times_of(Kind::KeyUp, "a").back(), 4.75, 1e-6);
    EXPECT_EQ(log.count(kAlarmLine), 1);
    EXPECT_TRUE(times_of(Kind::KeyDown, "b").empty());

    // A new start picks the changes up.
    const double restart = elapsed();
    // Starting again without a stop replaces the running worker. The new interval of 5 s plus 0.6
    // s for the click puts the first "b" at 5.6 s.
    ASSERT_EQ(timed->start_timed_tasks(), 1);
    run_until(restart + 6);
    const auto b_downs = times_of(Kind::KeyDown, "b");
    ASSERT_EQ(b_downs.size(), 1u);
    EXPECT_NEAR(b_downs[0] - restart, 5.6, 1e-6);
}

TEST_F(TimedModuleTest, QuickStopAndStartLeavesOneWorkerPerGroup) {
    add_timed("2", "a");
    add_timed("3", "b");
    add_timed("2", "c")->enabled->set(false);
    ASSERT_EQ(timed->start_timed_tasks(), 2);
    run_for(1, 2);  // both in the middle of their wait

    timed->stop_timed_tasks();
    // The count drops at once, though a stopped worker may still be finishing; live() is checked
    // only later, when the old waits have run out.
    EXPECT_EQ(timed->timed_thread_count(), 0u);
    ASSERT_EQ(timed->start_timed_tasks(), 2);
    ASSERT_EQ(timed->start_timed_tasks(), 2);  // a second start without a stop, too
    EXPECT_EQ(timed->timed_thread_count(), 2u);

    run_until(8);
    EXPECT_EQ(live(), 2);
    // Only the last start's workers act: a from 1 s on every 2.05 s, b every 3.05 s.
    const auto a = times_of(Kind::KeyDown, "a");
    const auto b = times_of(Kind::KeyDown, "b");
    // A worker left from the first start would have pressed "a" at 2 s and "b" at 3 s, so these
    // exact times rule it out.
    ASSERT_EQ(a.size(), 3u);
    EXPECT_NEAR(a[0], 3.0, 1e-6);
    EXPECT_NEAR(a[1], 5.05, 1e-6);
    EXPECT_NEAR(a[2], 7.1, 1e-6);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NEAR(b[0], 4.0, 1e-6);
    EXPECT_NEAR(b[1], 7.05, 1e-6);
    EXPECT_TRUE(times_of(Kind::KeyDown, "c").empty());
}

TEST_F(TimedModuleTest, StartWithoutEnabledGroupsOnlyLogs) {
    add_timed("1", "a")->enabled->set(false);
    EXPECT_EQ(timed->start_timed_tasks(), 0);
    // The start line is logged even when nothing starts, and the whole log is compared, so no
    // further line may appear.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"开始定时功能", "没有启用任何定时功能"}));
    EXPECT_EQ(live(), 0);
}

}  // namespace
}  // namespace zerivo::test
