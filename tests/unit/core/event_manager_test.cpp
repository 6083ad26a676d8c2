/*
 * Runs an EventManager whose log, group lookup and key press callbacks are lambdas of the fixture,
 * so a test can read back which keys were pressed, with which range and at what time. Events enter
 * through add_event and are carried out by the worker thread, or go straight to execute_event on
 * the test's own thread. Pauses run on a virtual clock that wait_until moves forward, which makes
 * the gaps between presses exact. Worker and test share the recorded presses and logs, so they are
 * read under the mutex while the worker runs.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/clock.h"
#include "core/event_manager.h"

using namespace std::chrono_literals;
using zerivo::Event;
using zerivo::EventManager;
using zerivo::HoldRange;
using zerivo::KeyPressResult;
using zerivo::ModuleInfo;
using zerivo::VirtualClock;

namespace {

// The range stays in text form, as the callback received it. The press itself takes no virtual
// time, so the difference between two "at" values is the pause the worker made between them.
struct Press {
    std::string key;
    std::string delay_min, delay_max;
    int priority;
    zerivo::Clock::TimePoint at;
};

class EventManagerTest : public ::testing::Test {
  protected:
    EventManagerTest()
        : events(
              clock,
              [this](const std::string& m) {
                  std::lock_guard lock(mutex);
                  // Fails once, and only for the message of a successful press. The flag is
                  // cleared before the throw so that the error report that follows can be logged.
                  if (throw_on_log && m.rfind("按下了", 0) == 0) {
                      throw_on_log = false;
                      throw std::runtime_error("log failed");
                  }
                  logs.push_back(m);
              },
              [this](const std::string& module, int index) -> std::optional<HoldRange> {
                  // at() throws for a module without a list, such as image or script. A bad index
                  // into a known group gives nullopt instead, which the tests expect to see logged
                  // as an index error.
                  const auto& list = groups.at(module);
                  if (index < 0 || index >= static_cast<int>(list.size())) {
                      return std::nullopt;
                  }
                  return list[index];
              },
              [this](const std::string& key, const HoldRange& range, int priority) {
                  std::lock_guard lock(mutex);
                  // Recorded before the range is parsed, so a range such as "abc" still leaves an
                  // entry although the result reports an error.
                  presses.push_back({key, range.delay_min, range.delay_max, priority, clock.now()});
                  KeyPressResult r;
                  try {
                      r.lower = std::stoi(range.delay_min);
                      r.upper = std::stoi(range.delay_max);
                      r.ok = true;
                  } catch (const std::exception&) {
                      r.error = "invalid hold time";
                  }
                  return r;
              }) {}

    // The stop request comes first, so a worker woken from its pause finds it already set. The
    // wait then keeps the members alive until the worker, which uses them through the callbacks,
    // has left.
    ~EventManagerTest() override {
        events.stop_event_thread();
        clock.set_auto_advance(true);  // wakes a worker parked in a pause
        wait_until([&] { return !events.worker_active(); });
    }

    // Polls in real time (briefly), moving virtual time on whenever the worker pauses.
    bool wait_until(const std::function<bool()>& done) {
        // The limit is in real time because virtual time may stand still for as long as nobody
        // advances it.
        const auto limit = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < limit) {
            if (done()) {
                return true;
            }
            // Jumps exactly to the next deadline, and only when a thread is parked there, so a 50
            // ms pause shows up as 50 ms in the recorded times.
            if (clock.sleepers() > 0) {
                clock.advance_to_next_deadline();
            }
            std::this_thread::sleep_for(200us);
        }
        // One last check, for a condition that came true during the final sleep.
        return done();
    }
    std::size_t press_count() {
        std::lock_guard lock(mutex);
        return presses.size();
    }
    // Hands out a copy so that the caller can search it without the lock while the worker goes on
    // logging.
    std::vector<std::string> log_copy() {
        std::lock_guard lock(mutex);
        return logs;
    }

    std::mutex mutex;
    std::vector<Press> presses;
    std::vector<std::string> logs;
    bool throw_on_log = false;
    std::map<std::string, std::vector<HoldRange>> groups{
        {"ocr", {{"100", "200"}, {"110", "210"}}},
        {"timed", {{"50", "60"}}},
        {"number", {{"5", "9"}}},
    };
    VirtualClock clock;
    // Must stay the last member: it is built after, and destroyed before, the clock, mutex and
    // containers that its callbacks use.
    EventManager events;
};

Event key(const std::string& k) {
    return {"keypress", k};
}

}  // namespace

TEST_F(EventManagerTest, MostUrgentFirstThenArrivalOrderWithBusyAndIdlePauses) {
    events.start_event_thread();
    events.add_event(key("first"), ModuleInfo{"image", 0});
    ASSERT_TRUE(clock.wait_for_sleepers(1, 2s));  // idle pause after "first"

    // The worker is parked and nobody advances the clock, so all six events are queued before it
    // chooses one. Without that the order would depend on thread timing.
    events.add_event(key("t"), ModuleInfo{"timed", 0});
    events.add_event(key("o1"), ModuleInfo{"ocr", 0});
    events.add_event(key("n"), ModuleInfo{"number", 0});
    events.add_event(key("o2"), ModuleInfo{"ocr", 1});
    events.add_event(key("plain"));                               // no module: priority 0
    events.add_event(key("urgent"), ModuleInfo{"script", 0}, 9);  // explicit priority wins
    ASSERT_TRUE(wait_until([&] { return press_count() == 7; }));

    // Locked only after the wait, because press_count takes the same non-recursive mutex.
    std::lock_guard lock(mutex);
    std::vector<std::string> order;
    std::vector<int> priorities;
    for (const auto& p : presses) {
        order.push_back(p.key);
        priorities.push_back(p.priority);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"first", "urgent", "n", "t", "o1", "o2", "plain"}));
    EXPECT_EQ(priorities, (std::vector<int>{4, 9, 6, 5, 3, 3, 0}));
    // 50 ms after an event that emptied the queue, 20 ms while more were waiting.
    EXPECT_EQ(presses[1].at - presses[0].at, 50ms);
    // The remaining five gaps are 20 ms each, so "plain" comes 50 + 5 * 20 = 150 ms after "first".
    for (std::size_t i = 2; i < presses.size(); ++i) {
        EXPECT_EQ(presses[i].at - presses[i - 1].at, 20ms) << i;
    }
    EXPECT_EQ(logs.front(), "事件处理线程已启动");
}

TEST_F(EventManagerTest, HoldRangeComesFromTheGroupOrTheFixed300Range) {
    struct Case {
        std::optional<ModuleInfo> info;
        std::string log;
    };
    const std::vector<Case> cases{
        {ModuleInfo{"ocr", 1}, "按下了 a 键，延迟范围 110-210 毫秒"},
        {ModuleInfo{"timed", 0}, "按下了 a 键，延迟范围 50-60 毫秒"},
        {ModuleInfo{"number", 0}, "按下了 a 键，延迟范围 5-9 毫秒"},
        {ModuleInfo{"image", 0}, "按下了 a 键，延迟范围 300-300 毫秒"},
        {std::nullopt, "按下了 a 键，延迟范围 300-300 毫秒"},
        {ModuleInfo{"ocr", 5}, "按键执行错误: ocr 组索引超出范围: 5"},
    };
    for (const auto& c : cases) {
        // Emptied in each round, so a size of 1 shows that a press logs exactly one line, whether
        // it succeeds or fails.
        logs.clear();
        events.execute_event({0, 1, key("a"), c.info});
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0], c.log);
    }

    groups["ocr"][0] = {"abc", "200"};
    logs.clear();
    // Index 0 exists, so the lookup succeeds; the failure comes from std::stoi("abc") in the press
    // callback, whose error text ends up in the log.
    events.execute_event({-3, 1, key("a"), ModuleInfo{"ocr", 0}});
    EXPECT_EQ(logs, std::vector<std::string>{"按键执行错误: invalid hold time"});

    logs.clear();
    presses.clear();
    events.execute_event({0, 1, {"exit", ""}, std::nullopt});
    events.execute_event({0, 1, {"scroll", "x"}, std::nullopt});
    EXPECT_TRUE(logs.empty());
    EXPECT_TRUE(presses.empty());
}

TEST_F(EventManagerTest, WorkerKeepsGoingAfterFailedPressesExitEventsAndUnexpectedErrors) {
    events.start_event_thread();
    events.add_event(key("bad"), ModuleInfo{"ocr", 5});
    events.add_event({"exit", ""});
    events.add_event(key("b"));
    ASSERT_TRUE(
        wait_until([&] { return log_copy().back() == "按下了 b 键，延迟范围 300-300 毫秒"; }));
    EXPECT_TRUE(events.is_event_running());

    // A failure outside the key press itself: logged, then a 0.5 s pause.
    {
        // The worker reads this flag in the log callback, hence the lock. The message for "b" is
        // already out, so the one for "c" is the one that fails.
        std::lock_guard lock(mutex);
        throw_on_log = true;
    }
    events.add_event(key("c"));
    events.add_event(key("d"));
    // The three presses are "b", "c" and "d": "bad" fails at the index lookup and "exit" presses
    // nothing. "c" counts because its press is recorded before its log message throws.
    ASSERT_TRUE(wait_until([&] { return press_count() == 3; }));
    const auto logs_now = log_copy();
    EXPECT_NE(std::find(logs_now.begin(), logs_now.end(), "事件处理错误: log failed"),
              logs_now.end());
    EXPECT_NE(std::find(logs_now.begin(), logs_now.end(), "按键执行错误: ocr 组索引超出范围: 5"),
              logs_now.end());
    std::lock_guard lock(mutex);
    EXPECT_EQ(presses[2].key, "d");
    EXPECT_EQ(presses[2].at - presses[1].at, 500ms);
}

TEST_F(EventManagerTest, ClearedItemsAreNeverCarriedOutAndStopEndsTheWorker) {
    events.start_event_thread();
    events.add_event(key("first"));
    ASSERT_TRUE(clock.wait_for_sleepers(1, 2s));
    events.add_event(key("x"), ModuleInfo{"number", 0});
    events.add_event(key("y"), ModuleInfo{"timed", 0});
    events.clear_events();
    EXPECT_EQ(events.queued(), 0u);
    // Ends the pause, so the worker would now carry out "x" or "y" if either were still queued.
    clock.advance(1s);
    events.add_event(key("after"));
    ASSERT_TRUE(wait_until([&] { return press_count() == 2; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(presses[1].key, "after");
    }

    // Waiting for an event (real time), the worker leaves promptly once told to.
    ASSERT_TRUE(wait_until([&] { return clock.sleepers() == 0; }));
    events.stop_event_thread();
    EXPECT_FALSE(events.worker_active());  // joined, not left to finish on its own
    events.add_event(key("late"));
    // Real time in which a worker that was still alive could press "late".
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(press_count(), 2u);
}

TEST_F(EventManagerTest, StopInThePauseAfterAnEventReturnsWithoutTimePassing) {
    events.start_event_thread();
    events.add_event(key("a"));
    // The worker pauses (virtual time that nobody advances) after carrying out the event.
    ASSERT_TRUE(wait_until([&] { return press_count() == 1 && clock.sleepers() == 1; }));
    // Read once the worker is parked, so an unchanged time after the stop shows that the pause was
    // cut short and did not run out.
    const auto before = clock.now();
    events.stop_event_thread();
    EXPECT_FALSE(events.worker_active());
    EXPECT_EQ(clock.now(), before);
}
