// Number recognition in virtual time: thresholds, the "current/maximum" reading, result logging,
// captures, bad input, restarts and the module's place in the key lock's queue.

#include <gtest/gtest.h>

#include <optional>

#include "timed_number_fixture.h"
#include "vision/image_prep.h"

namespace zerivo::test {
namespace {

using Kind = SynthEvent::Kind;

// Two corners, not an origin and a size: the area is 100 px wide and 20 high.
const Region kRegion{100, 100, 200, 120};

class NumberModuleTest : public TimedNumberFixture {
protected:
    // A worker checks this flag before it reads anything and ends when the flag is down, so it has
    // to be up before a test starts a run.
    NumberModuleTest() { state.set_running(true); }

    void run_for(double seconds, int workers = 1) {
        clock.run_for(Clock::from_seconds(seconds), workers);
        // The workers must be waiting again before a test looks at logs or key events, or the last
        // cycle could still be adding to them. A failed ASSERT leaves only this helper; the test
        // body goes on.
        ASSERT_TRUE(park(workers));
    }
    // Ends the current run and waits until its workers are gone.
    void finish() {
        number->stop_number_recognition();
        ASSERT_TRUE(drain());
    }
};

TEST_F(NumberModuleTest, TriggersEveryCycleOnlyWhileBelowTheThreshold) {
    struct Case {
        const char* threshold;
        const char* reading;
        const char* key;
        int presses;
        int alarms;
        std::string logged_once;
    };
    // The comparison is strict: 350 is below 500 and triggers, 500 is not and stays quiet. The two
    // "abc" rows show that a threshold that is no number acts as 500, since 499 triggers and 500
    // does not. A bare "800" has no slash, so it is logged as text and compared with nothing. With
    // an empty key the alarm still sounds each cycle.
    const Case cases[] = {
        {"500", "350/800", "f1", 3, 3, "数字识别1解析结果: 350"},
        {"500", "500/800", "f1", 0, 0, "数字识别1解析结果: 500"},
        {"500", "800", "f1", 0, 0, "数字识别1结果: '800'"},
        {"abc", "499/800", "f1", 3, 3, "数字识别1解析结果: 499"},
        {"abc", "500/800", "f1", 0, 0, "数字识别1解析结果: 500"},
        {"500", "350/800", "", 0, 3, "数字识别1解析结果: 350"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.threshold) + " " + c.reading + " key=" + c.key);
        // The fixture lives through all the rows, so events, log and regions are emptied here; the
        // counts below are then those of one row.
        platform.clear_events();
        log.clear();
        model.number_regions.clear();
        add_number(kRegion, c.threshold, c.key)->alarm->set(true);
        ocr.answer(c.reading);

        ASSERT_EQ(number->start_number_recognition(), 1);
        // With the 50 ms hold the looks fall near 1.00, 2.05 and 3.10 s, and the fourth, near 4.15
        // s, stays outside.
        run_for(3.5);  // three cycles, a second apart plus the hold
        finish();

        // Three cycles see the same reading, yet its line appears once, while the trigger lines
        // below come once per cycle.
        EXPECT_EQ(log.count(c.logged_once), 1);
        EXPECT_EQ(times_of(Kind::KeyDown, "f1").size(), static_cast<std::size_t>(c.presses));
        EXPECT_EQ(log.count(kAlarmLine), c.alarms);
        EXPECT_EQ(log.count("数字识别1触发按键: f1"), c.presses);
        EXPECT_EQ(log.count("数字识别1按下了 f1 键，按住时长范围: 50-50 毫秒"), c.presses);
        EXPECT_EQ(log.count("数字识别1按键配置为空，仅执行报警操作"),
                  std::string(c.key).empty() ? 3 : 0);
        EXPECT_TRUE(platform.held_keys().empty());
    }
}

TEST_F(NumberModuleTest, OnlyADigitRunFollowedBySlashAtTheStartIsANumber) {
    struct Case {
        std::optional<std::string> reading;
        std::string line;
    };
    // Blanks around the number and leading zeros are accepted, and nothing has to follow the
    // slash. Each row gives another result than the row before it, which matters because an
    // unchanged result is not logged and the check looks at the last line.
    const Case cases[] = {
        {"350/1000", "数字识别1解析结果: 350"},
        {" 351 / 1000", "数字识别1解析结果: 351"},
        {"0352/1000", "数字识别1解析结果: 352"},
        {"35/", "数字识别1解析结果: 35"},
        {"HP 350/1000", "数字识别1结果: 'HP 350/1000'"},
        {"353", "数字识别1结果: '353'"},
        {"/800", "数字识别1结果: '/800'"},
        {"", "数字识别1结果: ''"},
        {std::nullopt, "数字识别1结果: '<识别失败>'"},
    };
    // No reading is below 0, so no key or alarm line can follow the result line that the loop
    // expects to be last.
    add_number(kRegion, "0", "f1");
    // Replaced by the first row before the clock moves, so this text is never read; otherwise the
    // cache would hold five entries at the end.
    ocr.answer("0/1");
    ASSERT_EQ(number->start_number_recognition(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ocr.answer(c.reading);
        run_for(1);
        EXPECT_EQ(log.lines().back(), c.line);
    }
    EXPECT_EQ(number_cache.size(), 4u);  // parsed texts only
    EXPECT_TRUE(times_of(Kind::KeyDown).empty());
}

TEST_F(NumberModuleTest, EachChangeOfResultIsLoggedOnceAndATextNeverEqualsANumber) {
    add_number(kRegion, "100", "f1");
    ASSERT_EQ(number->start_number_recognition(), 1);
    // Seven cycles give four result lines: the second "350/800", the repeated "35" and the second
    // failure add none, but "35" is logged again after the number came between.
    for (const std::optional<std::string>& reading :
         {std::optional<std::string>("35"), std::optional<std::string>("350/800"),
          std::optional<std::string>("350/800"), std::optional<std::string>("35"),
          std::optional<std::string>("35"), std::optional<std::string>(),
          std::optional<std::string>()}) {
        ocr.answer(reading);
        run_for(1);
    }
    EXPECT_EQ(
        log.module_lines(),
        (std::vector<std::string>{"开始数字识别", "数字识别1结果: '35'", "数字识别1解析结果: 350",
                                  "数字识别1结果: '35'", "数字识别1结果: '<识别失败>'"}));

    // A new run logs its first result again.
    log.clear();
    ocr.answer("350/800");
    ASSERT_EQ(number->start_number_recognition(), 1);
    run_until(elapsed() + 1.5);
    EXPECT_EQ(log.count("数字识别1解析结果: 350"), 1);
}

TEST_F(NumberModuleTest, WorkersOnlyForEnabledRegionsWithARectangle) {
    // Each of these two regions lacks one condition: the first is enabled without a rectangle, the
    // second has a rectangle but is switched off.
    add_number(std::nullopt, "500", "f1");
    add_number(kRegion, "500", "f1")->enabled->set(false);
    EXPECT_EQ(number->start_number_recognition(), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"开始数字识别", "没有启用任何数字识别"}));

    // A worker finds the run flag lowered at its first check and ends before reading anything.
    state.set_running(false);
    add_number(kRegion, "500", "f1");
    // The return value counts workers started, so it is 1 even though this one ends at once. The
    // two unusable regions are still in the model and add nothing.
    EXPECT_EQ(number->start_number_recognition(), 1);
    EXPECT_EQ(number->number_thread_count(), 1u);
    // Real time, because the worker ends by itself without the virtual clock moving; the limit
    // keeps a stuck worker from hanging the test.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (live() > 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(ocr.reads(), 0);
}

TEST_F(NumberModuleTest, FailedKeyPressIsLoggedAndTheWorkerRetriesAfterFiveSeconds) {
    struct Case {
        const char* key;
        const char* hold;
        std::string error;
    };
    // The first row fails on the hold time and the second on the key name; both fail before any
    // key goes down.
    const Case cases[] = {
        {"f1", "abc", "数字识别1错误: 无效的按键时间: abc - abc"},
        {"nosuchkey", "50", "数字识别1错误: 未知按键: nosuchkey (映射: nosuchkey)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        log.clear();
        platform.clear_events();
        model.number_regions.clear();
        add_number(kRegion, "500", c.key, c.hold)->alarm->set(true);
        ocr.answer("350/800");
        // The engine's read counter runs on from row to row, so the checks use the difference.
        const int reads_before = ocr.reads();
        ASSERT_EQ(number->start_number_recognition(), 1);

        // The read at 1 s fails, the pause lasts until 6 s and the usual sleep until 7 s: 6.5 s
        // still shows one read, 7.5 s shows two.
        run_for(6.5);  // one read at 1 s, then the 5 s pause
        EXPECT_EQ(ocr.reads() - reads_before, 1);
        EXPECT_EQ(log.count(c.error), 1);
        EXPECT_EQ(log.count(kAlarmLine), 1);  // asked for before the key
        run_for(1);                           // and the worker goes on: 1 s sleep after the pause
        EXPECT_EQ(ocr.reads() - reads_before, 2);
        EXPECT_EQ(live(), 1);
        EXPECT_TRUE(times_of(Kind::KeyDown).empty());
        EXPECT_TRUE(platform.held_keys().empty());
        finish();
    }
}

TEST_F(NumberModuleTest, CapturesOffScreenEmptyOrFailedAreHandledQuietly) {
    struct Case {
        const char* name;
        Region region;
        bool capture_fails;
        int reads;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // Black off the screen: no mark, nothing for the engine, an empty result.
        {"off the screen is black",
         {-5000, -5000, -4900, -4980},
         false,
         0,
         {"开始数字识别", "数字识别1结果: ''"}},
        {"zero width is no capture", {100, 100, 100, 120}, false, 0, {"开始数字识别"}},
        {"capture failure skips the cycle", kRegion, true, 0, {"开始数字识别"}},
        {"a readout is read", kRegion, false, 1, {}},
    };
    // The picture has to stay as painted below, so that the size and pixels of the engine's image
    // can be checked.
    screen.set_live(false);
    platform.fill_screen(255, 255, 255);
    platform.fill_rect(kRegion.x1 + 10, kRegion.y1 + 6, 30, 8, 0, 0, 0);  // the readout
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        model.number_regions.clear();
        add_number(c.region, "500", "f1");
        // Set in every row, so the failure of the third is switched off again for the fourth.
        platform.set_capture_fails(c.capture_fails);
        ocr.answer("");
        const int reads_before = ocr.reads();
        ASSERT_EQ(number->start_number_recognition(), 1);
        run_for(1.5);

        EXPECT_EQ(ocr.reads() - reads_before, c.reads);
        if (c.reads > 0) {
            const cv::Mat seen = ocr.last_image();
            EXPECT_EQ(seen.type(), CV_8UC1);
            // A readout 8 px high is read enlarged, cut to its ink with the margin.
            const int s = reading_scale(8);
            // The ink is 30 px wide before enlarging and gets the margin on both sides; 2 px are
            // allowed for rounding at the edges.
            EXPECT_NEAR(seen.cols, 30 * s + 2 * INK_MARGIN, 2);
            EXPECT_NEAR(seen.rows, 8 * s + 2 * INK_MARGIN, 2);
            // Ink is 0 and paper 255 in the prepared image: the middle lies in the readout, the
            // corner in the margin.
            EXPECT_EQ(seen.at<std::uint8_t>(seen.rows / 2, seen.cols / 2), 0);
            EXPECT_EQ(seen.at<std::uint8_t>(0, 0), 255);
            // Tesseract's page mode 7 takes the image as a single line of text.
            EXPECT_EQ(ocr.last_options().psm, 7);
            EXPECT_EQ(ocr.last_options().variables.at("tessedit_char_whitelist"), "0123456789/");
        } else {
            // The whole list is compared, so a region of no width or a failed capture must leave
            // no result or error line at all.
            EXPECT_EQ(log.module_lines(), c.lines);
        }
        EXPECT_EQ(live(), 1);
        finish();
    }
}

// A readout that stays as it is is read once; each later cycle acts on what that read gave
// (log once, key and alarm every cycle), and a changed readout is read again.
TEST_F(NumberModuleTest, UnchangedReadoutIsReadOnceAndStillTriggersEveryCycle) {
    screen.set_live(false);
    platform.fill_rect(kRegion.x1 + 10, kRegion.y1 + 5, 20, 8, 255, 255, 255);  // the readout
    add_number(kRegion, "500", "f1")->alarm->set(true);
    ocr.answer("350/800");
    ASSERT_EQ(number->start_number_recognition(), 1);
    run_for(3.5);
    EXPECT_EQ(ocr.reads(), 1);
    EXPECT_EQ(times_of(Kind::KeyDown, "f1").size(), 3u);
    EXPECT_EQ(log.count(kAlarmLine), 3);
    EXPECT_EQ(log.count("数字识别1解析结果: 350"), 1);

    // Other pixels are read again.
    ocr.answer("600/800");
    // This patch lies inside the region but clear of the readout, which spans x 110 to 130 and y
    // 105 to 113. The new answer is set first, so the read it causes returns 600, which is not
    // below 500 and leaves the key count at 3.
    platform.fill_rect(150, 110, 5, 5, 255, 255, 255);
    run_for(1);
    EXPECT_EQ(ocr.reads(), 2);
    EXPECT_EQ(log.count("数字识别1解析结果: 600"), 1);
    EXPECT_EQ(times_of(Kind::KeyDown, "f1").size(), 3u);
}

TEST_F(NumberModuleTest, QuickStopAndStartLeavesOneWorkerPerRegion) {
    // A threshold of 0 keeps keys out of it, so no hold shifts the one-second steps counted below.
    add_number(kRegion, "0", "f1");
    ocr.answer("350/800");
    ASSERT_EQ(number->start_number_recognition(), 1);
    ASSERT_TRUE(park(1));
    // Stopping halfway through the first sleep sets the two runs apart: a surviving first worker
    // would read at 1 s, the new one first at 1.5 s.
    clock.advance(Clock::from_seconds(0.5));
    number->stop_number_recognition();
    ASSERT_EQ(number->start_number_recognition(), 1);
    EXPECT_EQ(number->number_thread_count(), 1u);

    // The stop woke and joined the first worker: only the new one is left, and nothing was read.
    ASSERT_EQ(live(), 1);
    ASSERT_TRUE(park(1));
    EXPECT_EQ(ocr.reads(), 0);

    run_for(3);  // reads at 1.5, 2.5 and 3.5 s
    EXPECT_EQ(ocr.reads(), 3);
}

TEST_F(NumberModuleTest, NumberKeyGoesBeforeATimedKeyWaitingLonger) {
    add_timed("1", "a");
    add_number(kRegion, "500", "f1");
    ocr.answer("350/800");

    ASSERT_EQ(timed->start_timed_tasks(), 1);
    ASSERT_TRUE(park(1));
    clock.advance(Clock::from_seconds(0.5));
    ASSERT_EQ(number->start_number_recognition(), 1);
    // Both workers must be asleep before the clock moves: the timed one is due at 1 s, the number
    // one at 1.5 s.
    ASSERT_TRUE(park(2));

    // Holding the lock here makes both workers queue, so the release decides between two waiters
    // and not by who comes first.
    std::optional<PriorityLock::Context> held{input.key_lock().acquire(0)};
    auto wait_for_waiters = [&](std::size_t n) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Queuing for the lock happens in real time after the clock has moved, so the queue length
        // is polled, for at most two seconds.
        while (input.key_lock().waiting() < n && std::chrono::steady_clock::now() < limit) {
            std::this_thread::yield();
        }
        return input.key_lock().waiting() >= n;
    };
    clock.advance(Clock::from_seconds(0.5));  // the timed worker queues first...
    ASSERT_TRUE(wait_for_waiters(1));
    clock.advance(Clock::from_seconds(0.5));  // ...then the number worker
    ASSERT_TRUE(wait_for_waiters(2));
    held.reset();

    ASSERT_TRUE(park(2));
    std::vector<std::string> downs;
    for (const auto& e : platform.events()) {
        if (e.kind == Kind::KeyDown) {
            downs.push_back(e.name);
        }
    }
    // "a" had queued half a virtual second longer, yet "f1" goes down first: the module's rank
    // counts before the order of arrival.
    EXPECT_EQ(downs, (std::vector<std::string>{"f1", "a"}));
}

}  // namespace
}  // namespace zerivo::test
