// Text monitoring in virtual time: pacing, frame skipping, text log, triggers, stop and restart,
// and the start refusals.

#include <gtest/gtest.h>

#include <cmath>

#include "core/text.h"
#include "modules/number_module.h"
#include "ocr_module_fixture.h"
#include "vision/image_prep.h"

namespace zerivo::ocr_test {
namespace {

using Kind = platform::SynthEvent::Kind;

TEST_F(OcrModuleTest, StartRefusesWithItsBoxAndStartsNothing) {
    struct Case {
        const char* name;
        bool engine;
        bool with_region;
        bool enabled;
        std::pair<std::string, std::string> box;
    };
    const std::pair<std::string, std::string> no_engine{
        "提示", "Tesseract OCR引擎未配置，请在设置中配置Tesseract路径后使用文字识别功能！"};
    const std::pair<std::string, std::string> no_group{"警告", "请至少启用一个识别组并选择区域"};
    const Case cases[] = {
        {"engine not configured", false, true, true, no_engine},
        {"enabled group without region", true, false, true, no_group},
        {"group with region but disabled", true, true, false, no_group},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.ocr_groups.clear();
        boxes.clear();
        auto g = add_group(c.with_region ? std::optional<Region>(kRegion) : std::nullopt);
        g->enabled->set(c.enabled);
        engine_ready = c.engine;

        EXPECT_EQ(start(), 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], c.box);
        EXPECT_FALSE(state.is_running());
        EXPECT_EQ(module->live_workers(), 0);
        EXPECT_EQ(count("开始文字识别"), 0);
    }
}

TEST_F(OcrModuleTest, StartRaisesTheRunFlagClearsPauseAndStartsOneWorker) {
    add_group();
    state.set_paused(true);
    EXPECT_EQ(start(), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(state.is_running());
    EXPECT_FALSE(state.is_paused());
    EXPECT_EQ(module->live_workers(), 1);
    EXPECT_EQ(count("开始文字识别"), 1);
}

// Passes follow the smallest enabled interval (a group without a region counts, a disabled one
// does not); each group is read at the first pass at least its own interval after its last read.
TEST_F(OcrModuleTest, PassIntervalAndDueRule) {
    struct Group {
        std::string interval;
        bool region;
        bool enabled;
    };
    struct Case {
        const char* name;
        std::vector<Group> groups;
        std::vector<double> capture_times;  // within 11 s
    };
    const Case cases[] = {
        {"smallest enabled interval paces the passes",
         {{"3", true, true}, {"2", false, true}, {"1", false, false}},
         {2, 6, 10}},
        {"a fraction counts as 5", {{"2.5", true, true}}, {5, 10}},
        {"an empty interval counts as 5", {{"", true, true}}, {5, 10}},
        {"letters count as 5", {{"abc", true, true}}, {5, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finish_run();
        model.ocr_groups.clear();
        for (const Group& spec : c.groups) {
            auto g = add_group(spec.region ? std::optional<Region>(kRegion) : std::nullopt);
            g->interval->set(spec.interval);
            g->enabled->set(spec.enabled);
        }
        const std::size_t before = screen.count();
        ASSERT_EQ(start(), 1);
        run(11);
        const auto times = screen.times();
        std::vector<double> seen;
        for (std::size_t i = before; i < times.size(); ++i) {
            seen.push_back(std::round((times[i] - t0) * 10) / 10);
        }
        EXPECT_EQ(seen, c.capture_times);
        finish_run();
    }
    // Only the group with a region is ever mentioned.
    EXPECT_EQ(count("识别组2"), 0);
}

// An unchanged frame is looked at on every fifth capture and a changed one at once; the engine
// reads only pixels it has not read before, and a look at the same pixels acts on the text
// they gave.
TEST_F(OcrModuleTest, UnchangedFrameIsLookedAtEveryFifthCaptureAndReadOnlyOnce) {
    auto g = add_group();
    g->keywords->set("stable");
    g->key->set("a");
    g->pause->set("0");
    engine.set_texts({std::string("stable")});
    std::vector<std::size_t> read_at;
    engine.on_read([&] { read_at.push_back(screen.count()); });
    ASSERT_EQ(start(), 1);

    ASSERT_TRUE(run_until([&] { return screen.count() >= 12; }));
    EXPECT_EQ(read_at, (std::vector<std::size_t>{1}));
    EXPECT_EQ(events(Kind::KeyDown), 3);  // captures 1, 6 and 11

    RecordingScreen::paint(fake, true);
    ASSERT_TRUE(run_until([&] { return screen.count() >= 13 && events(Kind::KeyDown) == 4; }));
    EXPECT_EQ(read_at, (std::vector<std::size_t>{1, 13}));
    // The same text was seen each time and logged once.
    EXPECT_EQ(count("识别组1识别结果: 'stable'"), 1);
}

// Only a frame byte for byte the last one read is passed over. A text that changed in place
// can leave a reduced copy of the frame alike (one light pixel turned dark here, which leaves
// its cell of an 8 x 8 average light); its keyword is read at the next capture, not five
// captures later.
TEST_F(OcrModuleTest, AFrameChangedByOnePixelIsReadAtTheNextCapture) {
    auto g = add_group();
    g->keywords->set("gold");
    g->key->set("a");
    engine.set_texts({std::string("silver"), std::string("gold")});
    std::vector<std::size_t> read_at;
    engine.on_read([&] { read_at.push_back(screen.count()); });
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(run_until([&] { return screen.count() >= 3; }));
    fake.fill_rect(50, 20, 1, 1, 0, 0, 0);
    ASSERT_TRUE(run_until([&] { return events(Kind::KeyDown) == 1; }, 10));
    EXPECT_EQ(read_at, (std::vector<std::size_t>{1, 4}));
}

// A keyword left on an unchanged screen triggers again when the rest is over, on the same pass
// as when every look read the frame: after the rest the group is captured again, and the fifth
// capture of the unchanged frame acts. The word's place is located once.
TEST_F(OcrModuleTest, KeywordOnAnUnchangedScreenTriggersAgainAfterTheRest) {
    auto g = add_group();
    g->keywords->set("door");
    g->key->set("a");
    g->click->set(true);
    g->pause->set("10");
    engine.set_texts({std::string("door")});
    const int s = reading_scale(kRegion.y2 - kRegion.y1);
    engine.set_words({region_word(10 * s, 4 * s, 20 * s, 8 * s, "door")});
    ASSERT_EQ(start(), 1);
    run(40);

    std::vector<double> presses;
    for (const auto& e : fake.events()) {
        if (e.kind == Kind::KeyDown) {
            presses.push_back(e.time);
        } else if (e.kind == Kind::Move) {
            EXPECT_EQ(e, (platform::SynthEvent{Kind::Move, "", 30, 18}));
        }
    }
    // Passes every second; the first look acts at once. The rest of 10 s follows the press;
    // the resting group is not captured; then captures resume once a second, and the fifth
    // capture after the look that acted is looked at again: 15 s after the first press, and
    // again 15 s later.
    ASSERT_EQ(presses.size(), 3u);
    // (Each key hold shifts the later passes by its length, well under a pass.)
    EXPECT_NEAR(presses[1] - presses[0], 15.0, 0.2);
    EXPECT_NEAR(presses[2] - presses[0], 30.0, 0.4);
    EXPECT_EQ(engine.text_reads(), 1);
    EXPECT_EQ(engine.word_reads(), 1);
    EXPECT_EQ(count("识别组1触发动作，按键: a"), 3);
}

TEST_F(OcrModuleTest, RegionUnderTenPixelsIsReportedEachPassAndNeverCaptured) {
    add_group(Region{70, 10, 61, 40});  // 9 wide, corners swapped
    ASSERT_EQ(start(), 1);
    run(3.5);
    EXPECT_EQ(count("识别组1错误: 识别区域太小"), 3);
    EXPECT_EQ(screen.count(), 0u);
    EXPECT_EQ(engine.text_reads(), 0);
}

// Where the user grants screen recording by hand and has not: each pass logs it, captures and
// reads nothing, and guides the user to the permission; granted later, the next pass reads.
TEST_F(OcrModuleTest, WithoutScreenRecordingEachPassSaysSoAndCapturesNothing) {
    bool allowed = false;
    int guides = 0;
    ScreenWatchOptions screen_watch;
    screen_watch.screen_recording_allowed = [&allowed] { return allowed; };
    screen_watch.show_screen_recording_guide = [&guides] { ++guides; };
    finish_run();
    module = std::make_unique<OCRModule>(make_context(screenshots, seeded_random(7)),
                                         std::move(screen_watch));
    add_group();
    ASSERT_EQ(start(), 1);
    run(3.5);
    dispatcher.pump();
    EXPECT_EQ(count("识别组1错误: 缺少屏幕录制权限"), 3);
    EXPECT_EQ(guides, 3);
    EXPECT_EQ(screen.count(), 0u);
    EXPECT_EQ(engine.text_reads(), 0);

    allowed = true;
    run(1);
    EXPECT_EQ(count("识别组1错误: 缺少屏幕录制权限"), 3);
    EXPECT_EQ(screen.count(), 1u);
}

// A pass with nothing to read (paused, or a region too small to read) still rests a little
// before the next one: interval 0 would otherwise spin a processor core.
TEST_F(OcrModuleTest, IntervalZeroWithNothingToDoRestsBetweenPasses) {
    struct Case {
        const char* name;
        Region region;
        bool paused;
    };
    const Case cases[] = {
        {"paused", kRegion, true},
        {"region too small", Region{70, 10, 61, 40}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finish_run();
        model.ocr_groups.clear();
        clear_log();
        add_group(c.region)->interval->set("0");
        ASSERT_EQ(start(), 1);
        state.set_paused(c.paused);
        ASSERT_TRUE(clock.wait_for_sleepers(1, std::chrono::milliseconds(500)))
            << "the worker never rests";
        run(1);
        EXPECT_NEAR(elapsed(), 1.0, 0.02);
        const int passes_logged = count("识别组1错误: 识别区域太小");
        EXPECT_GE(passes_logged, c.paused ? 0 : 90);
        EXPECT_LE(passes_logged, c.paused ? 0 : 101);
        EXPECT_EQ(screen.count(), 0u);
        state.set_paused(false);
    }
}

// Groups without usable keywords log each new text once and never act; a stop forgets the last
// texts, so a new start logs the same text again.
TEST_F(OcrModuleTest, GroupsWithoutKeywordsOnlyLogNewTexts) {
    struct Case {
        const char* keywords;
        const char* first_line;
    };
    const Case cases[] = {
        {"", "识别组1识别结果: 'door abc' (耗时: 0.00s)"},
        // Commas only: a keyword group whose list is empty, logged with the read's top-up.
        {" ,, , ", "识别组1识别结果: 'door abc' (耗时: 0.00s, 延迟: 0.10s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keywords);
        finish_run();
        model.ocr_groups.clear();
        clear_log();
        auto g = add_group();
        g->keywords->set(c.keywords);
        g->key->set("a");
        g->click->set(true);
        g->alarm->set(true);
        screen.set_alternate(true);
        engine.set_texts({std::string("  door abc \n"), std::string("door abc"), std::string(" "),
                          std::string(""), std::nullopt, std::string("xyz")});
        ASSERT_EQ(start(), 1);
        run(8);
        EXPECT_EQ(count(c.first_line), 1);
        EXPECT_EQ(count("识别组1识别结果: ''"), 1);  // white space only is a text too
        EXPECT_EQ(count("识别组1识别结果: 'xyz'"), 1);
        EXPECT_EQ(count("识别结果"), 3);
        EXPECT_EQ(count("触发动作"), 0);
        EXPECT_TRUE(fake.events().empty());
        EXPECT_EQ(module->last_text(0), "xyz");

        ASSERT_EQ(start(), 1);  // stops the run first
        EXPECT_EQ(module->last_text(0), std::nullopt);
        run(2);
        EXPECT_EQ(count("识别组1识别结果: 'xyz'"), 2);
    }
}

TEST_F(OcrModuleTest, TriggerClicksTheWordThenHoldsTheKeyThenSoundsTheAlarm) {
    auto g = add_group();
    g->keywords->set("Door , ,MEN");
    g->language->set("chi_sim");
    g->key->set("A");
    g->click->set(true);
    g->alarm->set(true);
    engine.set_texts({std::string("The DOOR is open")});
    // The engine reads the region enlarged; its word table is in the enlarged image's pixels,
    // and the click lands on the word's centre in screen pixels: (10 + 20, 10 + 8).
    const int s = reading_scale(kRegion.y2 - kRegion.y1);
    ASSERT_GT(s, 1);
    engine.set_words({region_word(0, 0, 60 * s, 30 * s, "", 1),
                      region_word(0, 4 * s, 8 * s, 8 * s, "The"),
                      region_word(10 * s, 4 * s, 20 * s, 8 * s, "DOOR")});
    ASSERT_EQ(start(), 1);
    // Read when used: a hold range changed after the start counts.
    g->delay_min->set("50");
    g->delay_max->set("50");
    run(2);

    std::vector<platform::SynthEvent> acts;
    for (const auto& e : fake.events()) {
        if (e.kind == Kind::Move) {
            EXPECT_EQ(e, (platform::SynthEvent{Kind::Move, "", 30, 18}));
        } else {
            acts.push_back(e);
        }
    }
    ASSERT_EQ(acts.size(), 4u);
    EXPECT_EQ(acts[0].kind, Kind::ButtonDown);
    EXPECT_EQ(acts[1].kind, Kind::ButtonUp);
    EXPECT_EQ(acts[2], (platform::SynthEvent{Kind::KeyDown, "a", 0, 0}));
    EXPECT_EQ(acts[3], (platform::SynthEvent{Kind::KeyUp, "a", 0, 0}));
    EXPECT_NEAR(acts[3].time - acts[2].time, 0.05, 1e-6);

    const int read = position("识别组1识别结果: 'The DOOR is open' (耗时: 0.00s, 延迟: 0.10s)");
    const int action = position("识别组1触发动作，按键: A");
    const int click = position("[Linux] 识别组1执行鼠标点击: (30, 18)");
    const int key = position("识别组1按下了 A 键");
    const int alarm_line = position("报警声音");
    EXPECT_GE(read, 0);
    EXPECT_GT(action, read);
    EXPECT_GT(click, action);
    EXPECT_GT(key, click);
    EXPECT_GT(alarm_line, key);
    EXPECT_EQ(engine.word_reads(), 1);
    for (const auto& lang : engine.languages()) {
        EXPECT_EQ(lang, "chi_sim");
    }
}

// The worker clicks the located word, or the region's centre when the word cannot be located;
// the group's "测试" shows that same point beforehand and presses nothing.
TEST_F(OcrModuleTest, ClickGoesToTheWordOrTheRegionCentreAndTheTestShowsTheSamePoint) {
    const int s = reading_scale(kRegion.y2 - kRegion.y1);
    struct Case {
        const char* name;
        const char* keywords;
        std::vector<OcrWord> words;
        platform::SynthEvent click;
    };
    const Case cases[] = {
        {"word located",
         "door",
         {region_word(10 * s, 4 * s, 20 * s, 8 * s, "door")},
         {Kind::Move, "", 30, 18}},
        {"two-word keyword never matches one word",
         "open door",
         {region_word(0, 4, 20, 8, "open"), region_word(25, 4, 20, 8, "door")},
         {Kind::Move, "", 40, 25}},
        {"word outside the image",
         "door",
         {region_word(500, 4, 20, 8, "door")},
         {Kind::Move, "", 40, 25}},
        {"no word table", "door", {}, {Kind::Move, "", 40, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finish_run();
        model.ocr_groups.clear();
        fake.clear_events();
        auto g = add_group();
        g->keywords->set(c.keywords);
        g->click->set(true);
        g->key->set("a");
        engine.set_texts({std::string("the open door")});
        engine.set_words(c.words);

        g->enabled->set(false);  // a disabled group can be tried too
        const GroupPreviewResult p = preview.text(*g);
        EXPECT_TRUE(fake.events().empty());
        EXPECT_TRUE(p.matched);
        ASSERT_TRUE(p.point);
        EXPECT_EQ(p.lines.front(), "识别结果: 'the open door'（语言: eng）");
        EXPECT_EQ(p.prepared.size(), cv::Size(60 * s + 2 * INK_MARGIN, 30 * s + 2 * INK_MARGIN));
        EXPECT_EQ(p.box.has_value(), std::string(c.name) == "word located");
        EXPECT_EQ(p.lines.back(), "触发按键: a（测试时不按下）");

        g->enabled->set(true);
        ASSERT_EQ(start(), 1);
        run(1.5);
        const auto ev = fake.events();
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev[0], c.click);
        EXPECT_EQ(ev[0], (platform::SynthEvent{Kind::Move, "", kRegion.x1 + p.point->x,
                                               kRegion.y1 + p.point->y}));
    }
}

TEST_F(OcrModuleTest, TheTestOfATextGroupSaysWhyItWouldNotAct) {
    struct Case {
        const char* keywords;
        std::optional<std::string> text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"",
         std::string("hello"),
         {"识别结果: 'hello'（语言: eng）", "未设置关键词：只记录识别结果，不触发"}},
        {"gate, bridge",
         std::string("the open door"),
         {"识别结果: 'the open door'（语言: eng）", "未找到关键词（gate, bridge）：不触发"}},
        {"door", std::string(" \n"), {"未识别到文字（语言: eng）", "未找到关键词（door）：不触发"}},
        {"door", std::nullopt, {"文字识别失败（语言: eng）"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keywords);
        auto g = add_group();
        g->keywords->set(c.keywords);
        engine.set_texts({c.text});
        const GroupPreviewResult p = preview.text(*g);
        EXPECT_TRUE(p.error.empty());
        EXPECT_FALSE(p.matched);
        EXPECT_EQ(p.lines, c.lines);
    }
    auto tiny = add_group(Region{10, 10, 15, 40});
    EXPECT_EQ(preview.text(*tiny).error, "识别区域太小");
    EXPECT_EQ(preview.text(*add_group(std::nullopt)).error, "未设置识别区域");
    EXPECT_TRUE(fake.events().empty());
}

// The number region's "测试" reads as its worker does and compares as its worker does: a
// number below the threshold triggers.
TEST_F(OcrModuleTest, TheTestOfANumberRegionComparesWithTheThresholdAsTheWorkerDoes) {
    ModuleContext ctx = make_context(screenshots, seeded_random(1));
    NumberModule numbers(ctx);
    struct Case {
        const char* name;
        std::optional<std::string> text;
        const char* threshold;
        bool matched;
        std::string line;  // the second line
    };
    const Case cases[] = {
        {"below", std::string("350/1000"), "500", true, "当前数值: 350，阈值: 500"},
        {"equal", std::string("500/1000"), "500", false, "当前数值: 500，阈值: 500"},
        {"threshold not a number", std::string("499/600"), "abc", true, "当前数值: 499，阈值: 500"},
        {"no number", std::string("/12"), "500", false, "无法解析出数字：不触发"},
        {"engine failed", std::nullopt, "500", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = model.add_number_region();
        r->region.set(kRegion);
        r->threshold->set(c.threshold);
        r->key->set("f1");
        engine.set_texts({c.text});
        const GroupPreviewResult p = preview.number(*r);
        EXPECT_EQ(p.matched, c.matched);
        if (c.text) {
            ASSERT_GE(p.lines.size(), 2u);
            EXPECT_EQ(p.lines[0], "识别结果: '" + *c.text + "'");
            EXPECT_EQ(p.lines[1], c.line);
        } else {
            EXPECT_EQ(p.lines, std::vector<std::string>{"数字识别失败"});
        }
        // What the worker would read and decide on the same capture.
        const cv::Mat worker_image = NumberModule::prepare_number_image(p.capture);
        EXPECT_EQ(cv::norm(worker_image, p.prepared, cv::NORM_INF), 0.0);
        engine.set_texts({c.text});
        const auto value = NumberRecognizer::parse_number(numbers.ocr_number(p.capture));
        EXPECT_EQ(value && *value < parse_whole_number(c.threshold).value_or(500), c.matched);
    }
    EXPECT_TRUE(fake.events().empty());
}

// Only a pressed key starts the rest period: a group with a key is left alone for `pause`
// seconds, a group without one clicks (and warns) at every due pass.
TEST_F(OcrModuleTest, RestPeriodStartsOnlyAfterAKeyPress) {
    auto g = add_group();
    g->keywords->set("door");
    g->key->set("a");
    g->pause->set("10");
    screen.set_alternate(true);
    engine.set_texts({std::string("door")});
    ASSERT_EQ(start(), 1);
    run(25);
    auto ev = fake.events();
    std::vector<double> presses;
    for (const auto& e : ev) {
        if (e.kind == Kind::KeyDown) {
            presses.push_back(e.time);
        }
    }
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_GE(presses[1] - presses[0], 10.0);
    EXPECT_GE(presses[2] - presses[1], 10.0);
    EXPECT_EQ(screen.count(), 3u);  // resting groups are not even captured

    finish_run();
    fake.clear_events();
    g->key->set("");
    g->click->set(true);
    g->alarm->set(true);
    ASSERT_EQ(start(), 1);
    run(25);
    const int clicks_done = events(Kind::ButtonDown);
    EXPECT_GE(clicks_done, 10);
    EXPECT_EQ(events(Kind::KeyDown), 0);
    EXPECT_EQ(count("识别组1警告: 未设置触发按键"), clicks_done);
    // The last pass may still be inside its click when the run is looked at.
    EXPECT_NEAR(count("报警声音"), clicks_done, 1);
}

TEST_F(OcrModuleTest, EmptyPauseMeansThreeMinutes) {
    auto g = add_group();
    g->keywords->set("door");
    g->key->set("a");
    g->pause->set("");
    screen.set_alternate(true);
    engine.set_texts({std::string("door")});
    ASSERT_EQ(start(), 1);
    run(179);
    EXPECT_EQ(events(Kind::KeyDown), 1);
    run(3);
    EXPECT_EQ(events(Kind::KeyDown), 2);
}

// A key the synthesiser lacks, or a hold range that is not a number, is a logged failure:
// nothing stays held, no rest starts (the group acts again next pass), the alarm still sounds.
TEST_F(OcrModuleTest, FailedKeyPressIsLoggedAndStartsNoRest) {
    struct Case {
        const char* key;
        const char* delay_min;
    };
    const Case cases[] = {{"nosuchkey", "300"}, {"a", "abc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        finish_run();
        model.ocr_groups.clear();
        clear_log();
        auto g = add_group();
        g->keywords->set("door");
        g->key->set(c.key);
        g->delay_min->set(c.delay_min);
        g->alarm->set(true);
        screen.set_alternate(true);
        engine.set_texts({std::string("door")});
        ASSERT_EQ(start(), 1);
        run(3.5);
        EXPECT_EQ(count("识别组1错误: 触发动作失败 - "), 3);
        EXPECT_EQ(count("错误详情: "), 3);
        EXPECT_EQ(count("按下了"), 0);
        EXPECT_EQ(count("报警声音"), 3);
        EXPECT_EQ(events(Kind::KeyDown), 0);
        EXPECT_TRUE(fake.held_keys().empty());
    }
}

TEST_F(OcrModuleTest, NoTriggerAfterTheSystemWasStoppedOrWhilePaused) {
    auto g = add_group();
    g->keywords->set("door");
    g->key->set("a");
    g->click->set(true);
    g->alarm->set(true);
    screen.set_alternate(true);
    engine.set_texts({std::string("door")});
    ASSERT_EQ(start(), 1);
    system_stopped.set(true);
    run(3.5);
    EXPECT_EQ(engine.text_reads(), 3);
    EXPECT_EQ(count("触发动作"), 0);
    EXPECT_EQ(count("报警声音"), 0);
    EXPECT_TRUE(fake.events().empty());

    state.set_paused(true);
    run(3);
    EXPECT_EQ(engine.text_reads(), 3);
    state.set_paused(false);
    run(1.2);
    EXPECT_EQ(engine.text_reads(), 4);
}

TEST_F(OcrModuleTest, StopWakesTheWorkerAtOnceAndJoinsIt) {
    add_group()->interval->set("30");
    ASSERT_EQ(start(), 1);
    run(2.5);
    const auto before = clock.now();
    module->stop_monitoring();  // the worker waits in virtual time that nobody moves
    EXPECT_FALSE(state.is_running());
    EXPECT_EQ(module->live_workers(), 0);
    EXPECT_FALSE(module->running());
    EXPECT_EQ(clock.now(), before);
    EXPECT_EQ(screen.count(), 0u);
}

// Every stop joins its worker, so quick restarts never leave a second worker behind, and the
// one that runs reads and presses once.
TEST_F(OcrModuleTest, QuickStopAndStartLeavesOneWorker) {
    auto g = add_group();
    g->keywords->set("door");
    g->key->set("a");
    g->pause->set("180");
    screen.set_alternate(true);
    engine.set_texts({std::string("door")});
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(start(), 1);
        ASSERT_TRUE(clock.wait_for_sleepers(1));
        module->stop_monitoring();
    }
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(module->live_workers(), 1);
    run(5);
    EXPECT_EQ(module->live_workers(), 1);
    EXPECT_EQ(events(Kind::KeyDown), 1);
    EXPECT_EQ(count("识别组1识别结果: 'door'"), 1);
    EXPECT_EQ(engine.text_reads(), 1);
}

}  // namespace
}  // namespace zerivo::ocr_test
