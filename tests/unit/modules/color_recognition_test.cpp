// Colour recognition in virtual time over the fake screen: commands once per find, the
// tolerance box and the sampling grid, failed looks, start refusals, restarts and the stops.

#include "modules/color_recognition.h"

#include "image_color_fixture.h"

namespace zerivo::imgcol_test {
namespace {

// Drives the colour recognition worker and its manager on a virtual clock against a painted fake
// screen, and judges them by log lines, message boxes, status text and capture counts. Most tests
// start a worker through the manager, move time with `run_for` and count the "RUN:" lines that the
// base fixture writes in place of running a script. Tests of a single look skip the manager and
// its timing: `looker` makes a worker and `recognize_color` is called on it directly. Run flags
// must be cleared before the base destructor runs, because it waits for the workers to end.
constexpr RgbColor kTarget{250, 5, 128};
constexpr RgbColor kGrey{128, 128, 128};
const Region kRegion{40, 40, 120, 100};

// Adds to the shared fixture a manager with recorded hooks and a list of directly created workers.
// The hooks keep the selectors' callbacks, so a test plays the user by calling `region_done` or
// `color_done` itself.
class ColorRecognitionTest : public ImageColorFixture {
protected:
    ColorRecognitionTest() {
        hooks.open_region_selector = [this](std::function<void(const Region&)> done) {
            region_done = std::move(done);
        };
        hooks.open_color_picker = [this](std::function<void(const RgbColor&)> done) {
            color_done = std::move(done);
        };
        hooks.set_color_swatch = [this](const std::string& hex) { swatch = hex; };
        // The base destructor calls this after the members of this class are gone, so the lambda
        // must not capture `this`.
        live_workers = [] { return ColorRecognition::live_workers(); };
        manager = std::make_unique<ColorRecognitionManager>(ctx, hooks);
        // A plain region with a 10 x 10 spot of the target at an even offset: 25 sampled pixels.
        paint(kRegion.x1, kRegion.y1, 80, 60, kGrey);
        // The spot starts 20 columns and 10 rows into the region. Testing every second pixel both
        // ways gives 5 x 5 = 25 hits.
        paint(60, 50, 10, 10, kTarget);
        auto& s = model.settings;
        s.target_color.set(kTarget);
        s.color_recognition_region.set(kRegion);
        s.color_commands->set("StopScript\nStartScript");
    }

    // Clearing the flags here lets the base destructor run the sleepers out. A worker still
    // flagged as running would go on looking, and `release_workers` would report a failure after 3
    // s.
    void TearDown() override {
        // Null in tests that never made the manager create its worker.
        if (auto w = manager->color_recognition()) {
            w->clear_running();
        }
        for (auto& w : raw) {
            w->clear_running();
        }
    }

    // A worker for single looks at `region` (the colour region of the settings).
    std::shared_ptr<ColorRecognition> looker(std::optional<Region> region,
                                             ColorRecognition::Options opts = {}) {
        // `ColorRecognitionSettings` as filled by `looking_for` carries no region, so the region
        // has to come through the model.
        model.settings.color_recognition_region.set(region);
        auto w = ColorRecognition::create(ctx, opts);
        // Kept so that `TearDown` can reach workers the manager does not know.
        raw.push_back(w);
        return w;
    }

    static ColorRecognitionSettings looking_for(RgbColor target, int tolerance) {
        ColorRecognitionSettings s;
        s.target = target;
        s.tolerance = tolerance;
        s.interval = 5;
        return s;
    }

    int runs(const std::string& text) { return count_log("RUN:" + text); }

    ColorRecognitionManager::Hooks hooks;
    std::unique_ptr<ColorRecognitionManager> manager;
    std::vector<std::shared_ptr<ColorRecognition>> raw;
    std::function<void(const Region&)> region_done;
    std::function<void(const RgbColor&)> color_done;
    std::string swatch;
};

TEST_F(ColorRecognitionTest, VisibleColourRunsTheCommandsOncePerFindEverySecondInterval) {
    // The worker ignores the run flag: colour recognition runs beside the script.
    ASSERT_FALSE(state.is_running());
    ASSERT_EQ(manager->start_color_recognition(), 1);
    EXPECT_EQ(model.settings.status_var->get(), "颜色识别中...");
    const std::string text = "StopScript\nStartScript\n";

    run_for(14);  // look at 5 finds, the next look is at 15
    EXPECT_EQ(runs(text), 1);
    EXPECT_TRUE(has_log("✅ 识别到目标颜色，匹配像素: 25"));
    // Now at 16 s, past the look at 15.
    run_for(2);
    EXPECT_EQ(runs(text), 2);
    // Now at 30 s: the look at 25 found the spot again, and the next one is due at 35.
    run_for(14);
    EXPECT_EQ(runs(text), 3);

    // Gone from the screen: looks every interval, no more runs.
    paint(60, 50, 10, 10, kGrey);
    // Covers the look due at 35 and several after it. `paint` also cleared the screenshot cache,
    // so none of them can see the old frame.
    run_for(30);
    EXPECT_EQ(runs(text), 3);
}

TEST_F(ColorRecognitionTest, CommandTextEndsWithALineBreakSoAnEmptyBoxStillRuns) {
    struct Case {
        const char* box;
        const char* run;
    };
    // A missing line break is added, but one already there is not doubled.
    const Case cases[] = {{"", "\n"}, {"StopScript\n", "StopScript\n"}, {"A", "A\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        clear_logs();
        model.settings.color_commands->set(c.box);
        ASSERT_EQ(manager->start_color_recognition(), 1);
        // Long enough for the look at 5 s, too short for the one that follows a find at 15 s.
        run_for(6);
        EXPECT_EQ(count_log(std::string("RUN:") + c.run), 1);
        manager->stop_color_recognition();
        release_workers();
        // `release_workers` leaves the clock advancing by itself. Unless that is switched off, the
        // next case's worker would not wait for `run_for`.
        clock.set_auto_advance(false);
    }
}

TEST_F(ColorRecognitionTest, ToleranceIsAPerChannelBoxAndOnlyEvenPixelsOfTheRegionAreTested) {
    struct Case {
        const char* name;
        int tolerance;
        RgbColor pixel;
        int dx, dy;     // offset of a one-pixel spot inside the region
        int region_x1;  // left edge of the region
        bool found;
    };
    // With tolerance 10 the box around (250, 5, 128) is red 240 to 255, green 0 to 15 and blue 118
    // to 138, both ends included. The first case sits on three of those edges, and each near miss
    // leaves the box by one in a single channel.
    const Case cases[] = {
        {"inside the box", 10, {240, 15, 138}, 4, 4, 40, true},
        {"red one below", 10, {239, 5, 128}, 4, 4, 40, false},
        {"clipped at 255 and 0", 10, {255, 0, 118}, 4, 4, 40, true},
        {"blue one above", 10, {250, 5, 139}, 4, 4, 40, false},
        {"tolerance 0 exact", 0, {250, 5, 128}, 4, 4, 40, true},
        {"tolerance 0 off by one", 0, {250, 6, 128}, 4, 4, 40, false},
        {"odd column", 10, {250, 5, 128}, 5, 4, 40, false},
        {"odd row", 10, {250, 5, 128}, 4, 5, 40, false},
        // Sampling counts from the region's own corner, not from the screen's.
        {"odd screen column, even in region", 10, {250, 5, 128}, 4, 4, 41, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear_logs();
        // Wipes the noise and the previous case's spot, so the one painted pixel is the only
        // possible match.
        paint(0, 0, kScreenW, kScreenH, kGrey);
        const Region region{c.region_x1, 40, c.region_x1 + 40, 80};
        paint(region.x1 + c.dx, region.y1 + c.dy, 1, 1, c.pixel);
        auto w = looker(region);
        EXPECT_EQ(w->recognize_color(looking_for(kTarget, c.tolerance)), c.found);
        EXPECT_EQ(has_log("✅ 识别到目标颜色，匹配像素: 1"), c.found);

        // The "测试" look of the same setting finds the same pixel and runs nothing.
        model.settings.color_recognition_region.set(region);
        model.settings.target_color.set(kTarget);
        model.settings.tolerance_var->set(std::to_string(c.tolerance));
        const GroupPreviewResult p = preview.color(model.settings);
        EXPECT_TRUE(p.error.empty()) << p.error;
        EXPECT_EQ(p.matched, c.found);
        if (c.found) {
            // The preview's point counts from the region's corner. With the left edge at 41 the
            // spot is at screen column 45, yet x is still 4.
            EXPECT_EQ(p.point, (PixelPos{c.dx, c.dy}));
        }
        EXPECT_TRUE(platform.events().empty());
    }
}

TEST_F(ColorRecognitionTest, FailedLooksSayWhy) {
    int guides = 0;
    ColorRecognition::Options denied;
    denied.screen_recording_allowed = [] { return false; };
    denied.show_screen_recording_guide = [&guides] { ++guides; };
    struct Case {
        const char* line;
        std::optional<Region> region;
        bool capture_fails;
        ColorRecognition::Options opts;
    };
    // The second region has equal left and right edges, so its width is zero and the screenshot is
    // empty.
    const Case cases[] = {
        {"颜色识别失败: 未设置识别区域", std::nullopt, false, {}},
        {"颜色识别失败: 截图为空", Region{60, 50, 60, 90}, false, {}},
        {"颜色识别失败: 无法获取截图", kRegion, true, {}},
        {"颜色识别失败: 缺少屏幕录制权限", kRegion, false, denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        clear_logs();
        platform.set_capture_fails(c.capture_fails);
        // A frame still in the cache could answer the look and hide the failing capture.
        screenshots.clear_cache();
        auto w = looker(c.region, c.opts);
        EXPECT_FALSE(w->recognize_color(looking_for(kTarget, 10)));
        EXPECT_EQ(logs(), std::vector<std::string>{c.line});
    }
    // The guide is expected through the dispatcher's queue, so the count is read only after
    // pumping it.
    dispatcher.pump();
    EXPECT_EQ(guides, 1);
}

TEST_F(ColorRecognitionTest, StartRefusalsComeInOrderAndStartNothing) {
    struct Case {
        const char* name;
        std::function<void(Settings&)> spoil;
        const char* box;
    };
    // Cases with several faults pin the order of the checks: colour first, then the number
    // formats, then the region. The first case breaks all three and must name only the colour.
    const Case cases[] = {
        {"no colour, bad tolerance, no region",
         [](Settings& s) {
             s.target_color.set(std::nullopt);
             s.tolerance_var->set("x");
             s.color_recognition_region.set(std::nullopt);
         },
         "请先选择目标颜色！"},
        {"tolerance letters", [](Settings& s) { s.tolerance_var->set("abc"); },
         "颜色设置参数格式错误，请检查！"},
        {"tolerance with fraction", [](Settings& s) { s.tolerance_var->set("2.5"); },
         "颜色设置参数格式错误，请检查！"},
        {"interval letters, no region",
         [](Settings& s) {
             s.interval_var->set("soon");
             s.color_recognition_region.set(std::nullopt);
         },
         "颜色设置参数格式错误，请检查！"},
        {"no region", [](Settings& s) { s.color_recognition_region.set(std::nullopt); },
         "请先选择颜色识别区域！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        Settings& s = model.settings;
        // Every field is made valid again before `spoil`, so no fault carries over from the case
        // before.
        s.target_color.set(kTarget);
        s.tolerance_var->set("10");
        s.interval_var->set("5");
        s.color_recognition_region.set(kRegion);
        c.spoil(s);
        EXPECT_EQ(manager->start_color_recognition(), 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], std::make_pair(std::string("警告"), std::string(c.box)));
        ASSERT_TRUE(manager->color_recognition());  // created before the checks
        EXPECT_FALSE(manager->color_recognition()->is_alive());
    }
    // Blanks around the numbers and a fractional interval are fine.
    model.settings.color_recognition_region.set(kRegion);
    model.settings.tolerance_var->set(" 12 ");
    model.settings.interval_var->set("2.5");
    ASSERT_EQ(manager->start_color_recognition(), 1);
    EXPECT_EQ(manager->color_recognition()->settings()->tolerance, 12);
    EXPECT_DOUBLE_EQ(manager->color_recognition()->settings()->interval, 2.5);
    // The script page's start goes around the module starter: no start line.
    EXPECT_TRUE(started_modules.empty());
    EXPECT_EQ(count_log("开始颜色识别"), 0);
}

TEST_F(ColorRecognitionTest, ElevenDigitIntervalWaitsInsteadOfLookingInALoop) {
    // As nanoseconds 1e10 s overflows a 64-bit count into a negative wait.
    model.settings.interval_var->set("10000000000");
    ASSERT_EQ(manager->start_color_recognition(), 1);
    // Waits in real time for the worker to park on the virtual clock. One caught in a loop would
    // never count as a sleeper.
    ASSERT_TRUE(clock.wait_for_sleepers(1, std::chrono::milliseconds(500)));
    run_for(120);
    EXPECT_EQ(platform.capture_count(), 0);
    EXPECT_EQ(runs("StopScript\nStartScript\n"), 0);
}

// Interval 0 on a screen without the colour: every pass looks at the frame the screenshot
// manager keeps for 0.1 s. Without a least rest between passes the worker would spin a
// processor core scanning the same frame.
TEST_F(ColorRecognitionTest, IntervalZeroRestsBetweenPasses) {
    // Hides the spot, since a find would run the commands and change the spacing of the passes.
    paint(60, 50, 10, 10, kGrey);
    model.settings.interval_var->set("0");
    ASSERT_EQ(manager->start_color_recognition(), 1);
    ASSERT_TRUE(clock.wait_for_sleepers(1, std::chrono::milliseconds(500)))
        << "the worker never rests";
    const double t0 = clock.seconds();
    const int captures_before = platform.capture_count();
    run_for(1);
    EXPECT_NEAR(clock.seconds() - t0, 1.0, 0.02);
    // A frame kept for 0.1 s allows about ten captures in one second. The margin of one either way
    // covers where the second starts and ends.
    EXPECT_GE(platform.capture_count() - captures_before, 9);
    EXPECT_LE(platform.capture_count() - captures_before, 11);
    EXPECT_EQ(runs("StopScript\nStartScript\n"), 0);
}

TEST_F(ColorRecognitionTest, RegionAndColourChoicesReachTheSettings) {
    manager->select_color_region();
    EXPECT_TRUE(has_log("开始选择颜色识别区域..."));
    ASSERT_TRUE(region_done);
    // The left edge is negative, as on a monitor left of the primary one, and must arrive
    // unchanged.
    region_done(Region{-30, 10, 90, 70});
    EXPECT_EQ(model.settings.color_recognition_region.get(), (Region{-30, 10, 90, 70}));
    EXPECT_EQ(model.settings.region_var->get(), "-30,10,90,70");
    EXPECT_TRUE(has_log("已选择颜色识别区域: (-30, 10, 90, 70)"));
    ASSERT_TRUE(manager->color_recognition());
    EXPECT_EQ(manager->color_recognition()->region(), (Region{-30, 10, 90, 70}));

    manager->select_color();
    ASSERT_TRUE(color_done);
    color_done(RgbColor{250, 5, 128});
    EXPECT_EQ(model.settings.target_color.get(), kTarget);
    EXPECT_EQ(model.settings.color_var->get(), "RGB(250, 5, 128)");
    // Each channel takes two hex digits: 250 is fa, 5 is padded to 05, and 128 is 80.
    EXPECT_EQ(swatch, "#fa0580");
}

TEST_F(ColorRecognitionTest, QuickStopAndStartOrASecondStartLeaveOneWorker) {
    const std::string text = "StopScript\nStartScript\n";
    ASSERT_EQ(manager->start_color_recognition(), 1);
    run_for(1);
    manager->stop_color_recognition();  // the worker is still asleep
    EXPECT_EQ(model.settings.status_var->get(), "颜色识别已停止");
    ASSERT_EQ(manager->start_color_recognition(), 1);
    ASSERT_EQ(manager->start_color_recognition(), 1);  // while running
    // The restart happened at 1 s, so the surviving worker looks at 6 and next at 16. At 15 s
    // exactly one run is due, and a second live worker would add another.
    run_for(14);
    EXPECT_EQ(runs(text), 1);
    // Retired threads need a moment of real time to leave, so the count is polled.
    EXPECT_TRUE(live_settles_to(1));
}

TEST_F(ColorRecognitionTest, GlobalStopWakesAndJoinsTheWorker) {
    EXPECT_NO_FATAL_FAILURE(manager->stop_for_global_stop());  // nothing created yet
    ASSERT_EQ(manager->start_color_recognition(), 1);
    run_for(1);
    // Holds the worker so that its state can still be read after the stop.
    auto worker = manager->color_recognition();
    const auto before = clock.now();
    manager->stop_for_global_stop();  // the worker sleeps in virtual time nobody moves
    EXPECT_FALSE(worker->is_running());
    EXPECT_FALSE(worker->is_alive());
    // An unchanged clock shows that the stop itself woke the sleeper, not the end of its interval.
    EXPECT_EQ(clock.now(), before);
    manager->stop_for_global_stop();  // again: no harm
    EXPECT_EQ(runs("StopScript\nStartScript\n"), 0);
    // Here the status text is read after pumping the dispatcher, whereas after
    // `stop_color_recognition` the tests read it at once.
    dispatcher.pump();
    EXPECT_EQ(model.settings.status_var->get(), "颜色识别已停止");
}

}  // namespace
}  // namespace zerivo::imgcol_test
