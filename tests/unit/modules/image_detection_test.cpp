// Image detection in virtual time over the fake screen: rest period and the sleep after a find,
// the threshold as a percentage, the trigger's order, start refusals and restarts.

#include "modules/image_detection.h"

#include <opencv2/imgproc.hpp>

#include "image_color_fixture.h"

namespace zerivo::imgcol_test {
namespace {

constexpr int kTplX = 100, kTplY = 60, kTplW = 24, kTplH = 16;

class ImageDetectionTest : public ImageColorFixture {
protected:
    ImageDetectionTest() {
        live_workers = [] { return ImageDetection::live_workers(); };
        manager = std::make_unique<ImageDetectionManager>(ctx, options);
        module_stop = [this] { manager->stop_all_detection(); };
        state.set_running(true);
    }

    void TearDown() override {
        state.set_running(false);
        manager->stop_all_detection();
        for (auto& d : raw) {
            d->request_stop();
        }
    }

    // An enabled group that finds its template at (kTplX, kTplY) inside (50, 40)-(200, 140).
    std::shared_ptr<ImageGroup> usable_group() {
        auto g = model.add_image_group();
        g->enabled->set(true);
        g->region.set(Region{50, 40, 200, 140});
        g->template_image.set(cut_template(kTplX, kTplY, kTplW, kTplH));
        g->reference_image.set("/nonexistent/deleted_template.png");
        g->threshold->set("80");
        g->key->set("a");
        g->delay_min->set("10");
        g->delay_max->set("10");
        return g;
    }

    std::shared_ptr<ImageDetection> raw_detection(ImageDetection::Options opts = {}) {
        auto d = ImageDetection::create(ctx, 0, opts);
        raw.push_back(d);
        return d;
    }

    // A start's settings: threshold in percent as the group stores it.
    static ImageDetectionSettings settings_of(std::optional<Region> region, cv::Mat templ,
                                              double percent = 80, double interval = 5,
                                              int pause = 180, std::string commands = "") {
        ImageDetectionSettings s;
        s.region = region;
        s.template_image = std::move(templ);
        s.template_path = "t.png";
        s.threshold = percent / 100;
        s.interval = interval;
        s.pause = pause;
        s.commands = std::move(commands);
        return s;
    }

    // Drives virtual time until `done` holds (bounded), for workers that may end meanwhile.
    bool drive_until(const std::function<bool()>& done, int max_steps = 500) {
        for (int i = 0; i < max_steps; ++i) {
            if (done()) {
                return true;
            }
            if (clock.wait_for_sleepers(1, std::chrono::milliseconds(20))) {
                clock.advance_to_next_deadline();
                // Give the woken worker a moment to leave its sleep before the next round.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return done();
    }

    // Trigger steps in log order: click, key, alarm, run.
    std::vector<std::string> trigger_steps() {
        std::vector<std::string> out;
        for (const auto& l : logs()) {
            if (l.find("检测组1执行鼠标点击") != std::string::npos) {
                out.push_back("click");
            } else if (l.find("检测组1按下了") != std::string::npos) {
                out.push_back("key");
            } else if (is_alarm_line(l)) {
                out.push_back("alarm");
            } else if (l.rfind("RUN:", 0) == 0) {
                out.push_back("run");
            }
        }
        return out;
    }

    ImageDetection::Options options;
    std::unique_ptr<ImageDetectionManager> manager;
    std::vector<std::shared_ptr<ImageDetection>> raw;
};

TEST_F(ImageDetectionTest, RestPeriodAndSleepAfterFindSpaceTheTriggers) {
    // A find triggers (click 0.1 + 0.5 s, key 10 ms), then sleeps 5 s; looks inside the rest
    // period are skipped without a capture.
    struct Case {
        const char* interval;
        const char* pause;
        double run_seconds;
        int triggers;
        double gap_min, gap_max;
    };
    const Case cases[] = {
        {"5", "0", 40, 4, 10.6, 10.62},       // 5 + 0.61 + 5 between looks
        {"2.5", "0", 20, 3, 8.1, 8.12},       // a fractional interval
        {"5", "180", 400, 3, 180.6, 180.62},  // first wake-up >= 180 s after the finding look
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("interval ") + c.interval + ", pause " + c.pause);
        auto d = raw_detection();
        model.image_groups.clear();
        usable_group();
        platform.clear_events();
        const int captures_before = platform.capture_count();
        const double t0 = clock.seconds() - start_time;

        ASSERT_TRUE(d->start_detection(settings_of(Region{50, 40, 200, 140},
                                                   cut_template(kTplX, kTplY, kTplW, kTplH), 80,
                                                   std::stod(c.interval), std::stoi(c.pause))));
        run_for(c.run_seconds);

        const auto downs = button_downs();
        ASSERT_EQ(static_cast<int>(downs.size()), c.triggers);
        EXPECT_NEAR(downs[0].time - t0, std::stod(c.interval), 1e-6);
        for (std::size_t i = 1; i < downs.size(); ++i) {
            const double gap = downs[i].time - downs[i - 1].time;
            EXPECT_GE(gap, c.gap_min);
            EXPECT_LT(gap, c.gap_max);
        }
        EXPECT_EQ(platform.capture_count() - captures_before, c.triggers);
        d->request_stop();
        release_workers();
        clock.set_auto_advance(false);
    }
}

TEST_F(ImageDetectionTest, FindIsTheTemplateCentreInVirtualScreenPixels) {
    // A monitor left of the primary one: its pixels have negative x.
    set_noise_screen({{-320, 0, 320, 240, false}, {0, 0, 320, 240, true}});
    const cv::Mat templ = cut_template(-150, 50, 30, 20);
    struct Case {
        const char* name;
        std::optional<Region> region;
        std::optional<ImageFind> expected;
    };
    const Case cases[] = {
        {"top-left first", Region{-200, 10, 100, 200}, ImageFind{-135, 60, 1.0}},
        {"corners reversed", Region{100, 200, -200, 10}, ImageFind{-135, 60, 1.0}},
        {"template larger than region", Region{-160, 45, -140, 60}, std::nullopt},
        {"region off every screen", Region{5000, 5000, 5100, 5100}, std::nullopt},
        {"zero width", Region{-150, 50, -150, 90}, std::nullopt},
        {"no region", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = raw_detection();
        const auto find = d->detect_image(settings_of(c.region, templ));
        ASSERT_EQ(find.has_value(), c.expected.has_value());
        if (find) {
            EXPECT_EQ(find->x, c.expected->x);
            EXPECT_EQ(find->y, c.expected->y);
            EXPECT_NEAR(find->score, 1.0, 1e-4);
            EXPECT_EQ(d->last_match_pos()->x, c.expected->x);
        }

        // The group's "测试" sees the same find, from a disabled group, and presses nothing.
        auto g = model.add_image_group();
        g->region.set(c.region);
        g->template_image.set(templ);
        g->threshold->set("80");
        const GroupPreviewResult p = preview.image(*g);
        EXPECT_EQ(p.matched, find.has_value());
        if (find) {
            ASSERT_TRUE(p.point);
            EXPECT_EQ(std::min(c.region->x1, c.region->x2) + p.point->x, find->x);
            EXPECT_EQ(std::min(c.region->y1, c.region->y2) + p.point->y, find->y);
            ASSERT_TRUE(p.box);
            EXPECT_EQ(p.box->size(), cv::Size(30, 20));
            EXPECT_EQ(p.capture.size(), cv::Size(300, 190));
            EXPECT_EQ(p.lines.front(), "最高匹配度: 1.000（阈值: 0.800）");
        }
        if (!c.region) {
            EXPECT_EQ(p.error, "未设置检测区域");
        }
        EXPECT_TRUE(platform.events().empty());
    }
    EXPECT_TRUE(has_log("检测组1图像匹配成功: 100.00%"));
}

TEST_F(ImageDetectionTest, ThresholdIsAPercentageOfTheBestScore) {
    // A template from other noise matches only weakly; its best score decides around it.
    cv::Mat other(kTplH, kTplW, CV_8UC3);
    cv::RNG rng(999);
    rng.fill(other, cv::RNG::UNIFORM, 0, 256);
    const Region region{50, 40, 200, 140};
    cv::Mat capture_bgr, scores;
    cv::cvtColor(screen_mat(cv::Rect(50, 40, 150, 100)), capture_bgr, cv::COLOR_RGB2BGR);
    cv::matchTemplate(capture_bgr, other, scores, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::minMaxLoc(scores, nullptr, &best);
    ASSERT_GT(best, 0.02);
    ASSERT_LT(best, 0.9);

    struct Case {
        double percent;
        bool found;
    };
    const Case cases[] = {{best * 100 - 0.5, true}, {best * 100 + 0.5, false}, {80, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        auto d = raw_detection();
        const auto find = d->detect_image(settings_of(region, other, c.percent));
        EXPECT_EQ(find.has_value(), c.found);
        if (find) {
            EXPECT_NEAR(find->score, best, 1e-4);
        }
    }
}

TEST_F(ImageDetectionTest, WithoutScreenPermissionTheLookIsEmptyAndTheGuideIsPosted) {
    int guides = 0;
    ImageDetection::Options opts;
    opts.screen_recording_allowed = [] { return false; };
    opts.show_screen_recording_guide = [&guides] { ++guides; };
    auto d = raw_detection(opts);
    EXPECT_FALSE(d->detect_image(
        settings_of(Region{50, 40, 200, 140}, cut_template(kTplX, kTplY, kTplW, kTplH))));
    EXPECT_EQ(platform.capture_count(), 0);
    dispatcher.pump();
    EXPECT_EQ(guides, 1);
}

TEST_F(ImageDetectionTest, TriggerRunsClickKeyAlarmCommandsInOrderWithTheGroupsCurrentValues) {
    struct Case {
        bool click;
        const char* key;
        bool alarm;
        const char* commands;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {true, "a", true, "StopScript\n", {"click", "key", "alarm", "run"}},
        {false, "", true, "StopScript\n", {"alarm", "run"}},
        {true, "", false, "", {"click"}},
        {false, "", false, "", {}},
    };
    auto g = usable_group();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.steps));
        clear_logs();
        platform.clear_events();
        g->click->set(c.click);
        g->key->set(c.key);
        g->alarm->set(c.alarm);
        auto d = raw_detection();
        d->start_detection(
            settings_of(Region{50, 40, 200, 140}, g->template_image.get(), 80, 5, 180, c.commands));
        d->request_stop();
        clock.set_auto_advance(true);
        EXPECT_TRUE(d->execute_commands(ImageFind{112, 68, 0.9}));
        clock.set_auto_advance(false);
        EXPECT_EQ(trigger_steps(), c.steps);
        if (c.click) {
            ASSERT_EQ(button_downs().size(), 1u);
            EXPECT_EQ(button_downs()[0].x, 112);
            EXPECT_EQ(button_downs()[0].y, 68);
        }
    }
    // The key is read when the trigger runs.
    clear_logs();
    g->key->set("b");
    auto d = raw_detection();
    clock.set_auto_advance(true);
    d->execute_commands(ImageFind{112, 68, 0.9});
    EXPECT_TRUE(has_log("检测组1按下了 b 键"));
}

TEST_F(ImageDetectionTest, FindAfterTheGlobalStopDoesNothing) {
    auto g = usable_group();
    g->alarm->set(true);
    struct Case {
        bool running;
        bool stopped;
    };
    for (const auto& c : {Case{false, false}, Case{true, true}}) {
        state.set_running(c.running);
        system_stopped.set(c.stopped);
        auto d = raw_detection();
        d->start_detection(settings_of(Region{50, 40, 200, 140}, g->template_image.get(), 80, 5,
                                       180, "StopScript\n"));
        d->request_stop();
        EXPECT_TRUE(d->execute_commands(ImageFind{112, 68, 0.9}));
    }
    EXPECT_TRUE(trigger_steps().empty());
    EXPECT_TRUE(platform.events().empty());
}

// A stop that comes during the pause after the click ends the trigger there: the key is not
// pressed afterwards, not even down and up at once.
TEST_F(ImageDetectionTest, AStopDuringTheClicksPauseLeavesTheKeyUnpressed) {
    auto g = usable_group();
    g->click->set(true);
    auto d = raw_detection();
    d->start_detection(settings_of(Region{50, 40, 200, 140}, g->template_image.get()));
    // The click's line is written just before its pause.
    ASSERT_TRUE(drive_until_parked([&] {
        return std::ranges::any_of(logs(), [](const std::string& l) {
            return l.find("检测组1执行鼠标点击") != std::string::npos;
        });
    }));
    d->stop_detection();
    EXPECT_TRUE(live_settles_to(0));
    for (const auto& e : platform.events()) {
        EXPECT_NE(e.kind, platform::SynthEvent::Kind::KeyDown) << e.name;
    }
    EXPECT_TRUE(platform.held_keys().empty());
}

TEST_F(ImageDetectionTest, FailingKeyPressEndsTheWorkerQuietly) {
    auto g = usable_group();
    g->key->set("nosuchkey");
    ASSERT_EQ(manager->start_all_detection(), 1);
    dispatcher.pump();
    auto d = manager->detection(0);
    ASSERT_TRUE(d);
    ASSERT_TRUE(drive_until([&] { return !d->is_alive(); }));
    EXPECT_FALSE(d->is_running());
    EXPECT_EQ(button_downs().size(), 1u);  // the click came before the key
    dispatcher.pump();
    EXPECT_EQ(model.settings.status_var->get(), "图像检测组1运行中...");
    EXPECT_FALSE(has_log("检测组1按下了 nosuchkey 键"));
}

TEST_F(ImageDetectionTest, StartRefusalsAndSkips) {
    // No enabled group at all.
    usable_group()->enabled->set(false);
    EXPECT_EQ(manager->start_all_detection(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(std::string("警告"), std::string("请至少启用一个检测组")));
    EXPECT_TRUE(started_modules.empty());

    // An enabled group without a template is skipped by the global start without a box.
    boxes.clear();
    model.image_groups.at(0)->enabled->set(true);
    model.image_groups.at(0)->template_image.set(cv::Mat());
    EXPECT_EQ(manager->start_all_detection(), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(has_log("没有启用任何图像检测"));

    // Starting one group directly says what is missing or malformed.
    struct Case {
        const char* name;
        std::function<void(ImageGroup&)> spoil;
        const char* box;  // nullptr: refused silently
    };
    const Case cases[] = {
        {"no template", [](ImageGroup& g) { g.template_image.set(cv::Mat()); },
         "检测组1未设置参考图像！"},
        {"no region", [](ImageGroup& g) { g.region.set(std::nullopt); }, "检测组1未设置检测区域！"},
        {"threshold letters", [](ImageGroup& g) { g.threshold->set("abc"); },
         "检测组1参数格式错误，请检查！"},
        {"interval empty", [](ImageGroup& g) { g.interval->set(""); },
         "检测组1参数格式错误，请检查！"},
        {"pause with fraction", [](ImageGroup& g) { g.pause->set("1.5"); },
         "检测组1参数格式错误，请检查！"},
        {"disabled", [](ImageGroup& g) { g.enabled->set(false); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.image_groups.clear();
        boxes.clear();
        c.spoil(*usable_group());
        EXPECT_FALSE(manager->start_detection(0));
        EXPECT_FALSE(manager->detection(0));
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].first, "警告");
            EXPECT_EQ(boxes[0].second, c.box);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
    EXPECT_FALSE(manager->start_detection(7));
}

TEST_F(ImageDetectionTest, ElevenDigitIntervalWaitsInsteadOfCapturingInALoop) {
    // As nanoseconds 1e10 s overflows a 64-bit count into a negative wait.
    usable_group()->interval->set("10000000000");
    ASSERT_TRUE(manager->start_detection(0));
    ASSERT_TRUE(clock.wait_for_sleepers(1, std::chrono::milliseconds(500)));
    run_for(120);
    EXPECT_EQ(platform.capture_count(), 0);
    EXPECT_TRUE(button_downs().empty());
}

// Interval 0 with a rest period running: a pass only compares times. Without a least rest
// between passes the worker would spin a processor core for the whole rest.
TEST_F(ImageDetectionTest, IntervalZeroRestsBetweenPassesDuringTheRestPeriod) {
    auto d = raw_detection();
    usable_group();
    const double t0 = clock.seconds();
    ASSERT_TRUE(d->start_detection(settings_of(
        Region{50, 40, 200, 140}, cut_template(kTplX, kTplY, kTplW, kTplH), 80, 0.0, 10)));
    run_for(6);  // the find at once, its click and key (0.61 s), the 5 s sleep after it
    ASSERT_TRUE(clock.wait_for_sleepers(1, std::chrono::milliseconds(500)))
        << "the worker never rests";
    run_for(3);
    EXPECT_NEAR(clock.seconds() - t0, 9.0, 0.02);
    EXPECT_EQ(button_downs().size(), 1u);
    EXPECT_EQ(platform.capture_count(), 1);  // nothing captured inside the rest
    run_for(2);  // the rest ends 10 s after the finding look: it finds again
    EXPECT_EQ(button_downs().size(), 2u);
    d->request_stop();
}

TEST_F(ImageDetectionTest, GlobalStartStartsUsableEnabledGroupsAndStopEndsThem) {
    usable_group();                                 // 1: started
    usable_group()->template_image.set(cv::Mat());  // 2: skipped
    usable_group()->enabled->set(false);            // 3: not enabled
    auto fourth = usable_group();                   // 4: started
    fourth->threshold->set("95");

    EXPECT_EQ(manager->start_all_detection(), 2);
    EXPECT_EQ(started_modules, std::vector<std::string>{"image"});
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(manager->detection(0));
    ASSERT_TRUE(manager->detection(3));
    EXPECT_FALSE(manager->detection(1));
    EXPECT_NEAR(manager->detection(3)->settings()->threshold, 0.95, 1e-12);
    EXPECT_EQ(manager->detection(0)->settings()->template_path,
              "/nonexistent/deleted_template.png");
    dispatcher.pump();
    EXPECT_EQ(model.settings.status_var->get(), "图像检测组4运行中...");

    // The template file is gone, but the loaded image keeps working.
    run_for(6, 2);
    EXPECT_EQ(button_downs().size(), 2u);

    auto first = manager->detection(0);
    manager->stop_all_detection();
    EXPECT_EQ(manager->started_count(), 0u);
    EXPECT_FALSE(first->is_running());
    dispatcher.pump();
    EXPECT_EQ(model.settings.status_var->get(), "图像检测已停止");
}

TEST_F(ImageDetectionTest, QuickStopAndStartLeavesOneWorkerPerGroup) {
    usable_group();
    ASSERT_EQ(manager->start_all_detection(), 1);
    run_for(1);
    // The old worker is still asleep when the new one starts.
    ASSERT_EQ(manager->start_all_detection(), 1);
    // And a direct second start of the same running group.
    ASSERT_TRUE(manager->start_detection(0));
    run_for(100);
    EXPECT_EQ(button_downs().size(), 1u);  // pause 180: one worker triggers once
    EXPECT_EQ(count_log("检测组1按下了 a 键"), 1);
    EXPECT_TRUE(live_settles_to(1));
}

}  // namespace
}  // namespace zerivo::imgcol_test
