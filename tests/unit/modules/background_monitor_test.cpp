// Background monitoring over the fake platform in virtual time: a target window covered by
// another, text, image and colour groups, the switch in and back around the click and key,
// the rest period, the region that follows a resized window, and the manager's start rules.

#include "modules/background_manager.h"

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <thread>

#include "modules/group_preview.h"
#include "ocr_module_fixture.h"

namespace zerivo::bg_test {
namespace {

using platform::FakeWindow;
using platform::SynthEvent;

constexpr WindowId kTarget = 7, kCover = 9;
// The target's outer rectangle on the screen.
constexpr int kLeft = 100, kTop = 50, kWidth = 400, kHeight = 300;

class BackgroundTest : public module_test::ModuleFixture<ocr_test::ScriptedOcrEngine> {
protected:
    BackgroundTest() {
        content = cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(40, 40, 40));
        put_target(kWidth, kHeight, false);
        FakeWindow cover;
        cover.info.id = kCover;
        cover.info.title = "editor";
        cover.info.outer = {0, 0, 800, 600};
        cover.info.client = cover.info.outer;
        platform.add_window(cover);
        platform.set_foreground(kCover);
        const double t0 = clock.seconds();
        platform.set_time_source([this, t0] { return clock.seconds() - t0; });
        state.set_running(true);
    }
    ~BackgroundTest() override {
        state.set_running(false);
        manager.stop_all_groups();
    }

    int start_module(const std::string&, const std::function<int()>& start) override {
        ++starter_calls;
        return start();
    }
    int starter_calls = 0;

    // The target window over `content` (RGB), `w` x `h` at (kLeft, kTop).
    void put_target(int w, int h, bool minimized) {
        FakeWindow target;
        target.info.id = kTarget;
        target.info.title = "Game Client";
        target.info.outer = {kLeft, kTop, w, h};
        target.info.client = target.info.outer;
        target.info.minimized = minimized;
        cv::Mat shown;
        cv::resize(content, shown, cv::Size(w, h), 0, 0, cv::INTER_NEAREST);
        target.content.width = w;
        target.content.height = h;
        target.content.format = platform::PixelFormat::RGB24;
        target.content.pixels.assign(shown.data, shown.data + shown.total() * 3);
        platform.remove_window(kTarget);
        platform.add_window(target);
    }

    // Drives virtual time until `done` holds (bounded).
    bool drive_until(const std::function<bool()>& done, int max_steps = 2000) {
        for (int i = 0; i < max_steps; ++i) {
            if (done()) {
                return true;
            }
            if (clock.wait_for_sleepers(1, std::chrono::milliseconds(20))) {
                clock.advance_to_next_deadline();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return done();
    }

    std::vector<SynthEvent> of_kind(SynthEvent::Kind kind) const {
        std::vector<SynthEvent> out;
        for (const auto& e : platform.events()) {
            if (e.kind == kind) {
                out.push_back(e);
            }
        }
        return out;
    }

    std::shared_ptr<BackgroundGroup> group(const std::string& type) {
        auto g = model.add_background_group(type);
        g->enabled->set(true);
        g->region.set(WindowRegion{20, 30, 220, 130});
        g->interval->set("2");
        g->pause->set("10");
        g->delay_min->set("10");
        g->delay_max->set("10");
        return g;
    }

    // A red patch at window (60, 50)..(79, 69) in the target, and a colour group that finds it
    // in its region (which starts at (20, 30)), clicks it and presses "f".
    std::shared_ptr<BackgroundGroup> red_patch_group() {
        cv::rectangle(content, cv::Rect(60, 50, 20, 20), cv::Scalar(230, 20, 20), cv::FILLED);
        put_target(kWidth, kHeight, false);
        auto g = group("color");
        g->target_color.set(RgbColor{230, 20, 20});
        g->key->set("f");
        g->click_enabled->set(true);
        return g;
    }

    ScreenshotManager screenshots{platform.screen(), clock};
    ModuleContext ctx = make_context(screenshots, seeded_random(5));
    BackgroundManager manager{ctx, platform};
    GroupPreview preview{{screenshots, engine, platform.windows(), clock}};
    cv::Mat content;
};

TEST_F(BackgroundTest, ColourFindClicksAndTypesInTheCoveredWindowThenHandsTheForegroundBack) {
    auto g = red_patch_group();
    manager.set_target_window(kTarget);

    ASSERT_EQ(manager.start_all_groups(), 1);
    ASSERT_TRUE(drive_until([&] { return !of_kind(SynthEvent::Kind::KeyUp).empty(); }));
    manager.stop_all_groups();

    const auto clicks = of_kind(SynthEvent::Kind::ButtonDown);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_GE(clicks[0].x, kLeft + 60);
    EXPECT_LT(clicks[0].x, kLeft + 80);
    EXPECT_GE(clicks[0].y, kTop + 50);
    EXPECT_LT(clicks[0].y, kTop + 70);
    EXPECT_GE(clicks[0].time, 2.0);  // the first look comes one interval after the start
    const auto keys = of_kind(SynthEvent::Kind::KeyDown);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].name, "f");
    EXPECT_EQ(keys[0].window, kTarget);  // typed into the target
    EXPECT_EQ(clicks[0].window, kTarget);
    EXPECT_NEAR(keys[0].time - clicks[0].time, 0.1, 1e-6);  // a tenth of a second after the click
    EXPECT_EQ(platform.activations(), (std::vector<WindowId>{kTarget, kCover}));
    EXPECT_EQ(platform.windows().foreground(), kCover);
    EXPECT_TRUE(platform.topmost_windows().empty());
    EXPECT_TRUE(platform.held_keys().empty());
    EXPECT_TRUE(log.has("[Linux] 执行鼠标点击: (" + std::to_string(clicks[0].x) + ", " +
                        std::to_string(clicks[0].y) + ")"));
}

// A stop during the tenth of a second between the click and the key in the window ends the act
// there: no key is pressed after it, and the foreground goes back.
TEST_F(BackgroundTest, AStopBetweenTheClickAndTheKeyPressesNoKey) {
    auto g = red_patch_group();
    manager.set_target_window(kTarget);

    ASSERT_EQ(manager.start_all_groups(), 1);
    ASSERT_TRUE(drive_until_parked([&] { return !of_kind(SynthEvent::Kind::ButtonUp).empty(); }));
    manager.stop_all_groups();
    EXPECT_TRUE(of_kind(SynthEvent::Kind::KeyDown).empty());
    EXPECT_TRUE(platform.held_keys().empty());
    EXPECT_EQ(platform.windows().foreground(), kCover);
}

// The game hangs while the program's own window is in front, and the user stops in the middle of
// the act (the key held): neither window's program answers (the GUI thread is joining the
// worker), and nothing the monitor asks of them may wait for an answer. The stop returns at once
// and the foreground goes back to the program's window.
TEST_F(BackgroundTest, AStopDuringTheActOnAHungWindowReturnsAtOnceAndHandsBack) {
    auto g = red_patch_group();
    g->delay_min->set("60000");
    g->delay_max->set("60000");
    manager.set_target_window(kTarget);
    ASSERT_EQ(manager.start_all_groups(), 1);
    platform.set_window_answers(kTarget, false);
    platform.set_window_answers(kCover, false);
    ASSERT_TRUE(drive_until_parked([&] { return !of_kind(SynthEvent::Kind::KeyDown).empty(); }));

    const auto asked = std::chrono::steady_clock::now();
    manager.stop_all_groups();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
    EXPECT_TRUE(platform.held_keys().empty());
    EXPECT_EQ(platform.windows().foreground(), kCover);
}

// The "测试" of a group looks into the covered window as its monitor does: the point it shows
// is where the monitor clicks, and it switches to nothing and presses nothing.
TEST_F(BackgroundTest, TheTestOfAGroupShowsWhereItsMonitorClicksWithoutSwitching) {
    auto g = red_patch_group();
    EXPECT_EQ(preview.background(*g, std::nullopt).error, "请先绑定目标窗口");

    const GroupPreviewResult p = preview.background(*g, kTarget);
    ASSERT_TRUE(p.error.empty()) << p.error;
    ASSERT_TRUE(p.matched);
    ASSERT_TRUE(p.point);
    EXPECT_EQ(p.capture.size(), cv::Size(200, 100));
    const std::string at = "(" + std::to_string(kLeft + 20 + p.point->x) + ", " +
                           std::to_string(kTop + 30 + p.point->y) + ")";
    EXPECT_NE(std::find(p.lines.begin(), p.lines.end(), "点击位置: " + at), p.lines.end());
    EXPECT_TRUE(platform.events().empty());
    EXPECT_TRUE(platform.activations().empty());

    manager.set_target_window(kTarget);
    ASSERT_EQ(manager.start_all_groups(), 1);
    ASSERT_TRUE(drive_until([&] { return !of_kind(SynthEvent::Kind::ButtonDown).empty(); }));
    manager.stop_all_groups();
    const auto click = of_kind(SynthEvent::Kind::ButtonDown).front();
    EXPECT_EQ("(" + std::to_string(click.x) + ", " + std::to_string(click.y) + ")", at);
}

TEST_F(BackgroundTest, TextFindWithoutAWordPositionClicksTheRegionCentreAndRestsAfterwards) {
    engine.set_texts({std::string(" Boss appeared \n")});
    engine.set_words({});  // the keyword cannot be located
    cv::rectangle(content, cv::Rect(60, 70, 80, 12), cv::Scalar(230, 230, 230), cv::FILLED);
    put_target(kWidth, kHeight, false);  // a line of text in the watched part
    auto g = group("ocr");
    g->keywords->set("boss");
    g->click_enabled->set(true);
    manager.set_target_window(kTarget);
    ASSERT_EQ(manager.start_all_groups(), 1);

    ASSERT_TRUE(drive_until([&] { return of_kind(SynthEvent::Kind::ButtonDown).size() >= 2; }));
    manager.stop_all_groups();
    const auto clicks = of_kind(SynthEvent::Kind::ButtonDown);
    // (20 + 220) / 2, (30 + 130) / 2 inside the window.
    EXPECT_EQ(clicks[0].x, kLeft + 120);
    EXPECT_EQ(clicks[0].y, kTop + 80);
    // The rest period (10 s) starts at the look that found the keyword.
    EXPECT_GE(clicks[1].time - clicks[0].time, 10.0);
    EXPECT_LT(clicks[1].time - clicks[0].time, 13.0);
    // The same text is logged once, the find at every trigger.
    EXPECT_EQ(log.count("后台监控组1识别结果: 'Boss appeared'"), 1);
    EXPECT_EQ(log.count("后台监控组1识别到关键词: Boss appeared"), 2);
    EXPECT_EQ(engine.languages().front(), "eng");
}

TEST_F(BackgroundTest, ImageFindClicksTheTemplateCentreInsideTheWindow) {
    cv::Mat patch(16, 24, CV_8UC3);
    cv::RNG(7).fill(patch, cv::RNG::UNIFORM, 0, 256);
    patch.copyTo(content(cv::Rect(150, 90, 24, 16)));
    put_target(kWidth, kHeight, false);
    auto g = group("image");
    cv::Mat bgr;
    cv::cvtColor(patch, bgr, cv::COLOR_RGB2BGR);
    g->template_image.set(bgr);
    g->click_enabled->set(true);
    EXPECT_EQ(g->threshold->get(), "80");
    manager.set_target_window(kTarget);
    ASSERT_EQ(manager.start_all_groups(), 1);
    ASSERT_TRUE(drive_until([&] { return !of_kind(SynthEvent::Kind::ButtonDown).empty(); }));
    manager.stop_all_groups();
    const auto click = of_kind(SynthEvent::Kind::ButtonDown).front();
    EXPECT_EQ(click.x, kLeft + 150 + 12);
    EXPECT_EQ(click.y, kTop + 90 + 8);
    EXPECT_EQ(platform.windows().foreground(), kCover);
}

TEST_F(BackgroundTest, AlarmOnlyGroupSoundsOnEveryFindAndNeverSwitches) {
    cv::rectangle(content, cv::Rect(30, 40, 10, 10), cv::Scalar(0, 250, 0), cv::FILLED);
    put_target(kWidth, kHeight, false);
    auto g = group("color");
    g->target_color.set(RgbColor{0, 250, 0});
    g->alarm->set(true);
    manager.set_target_window(kTarget);
    ASSERT_EQ(manager.start_all_groups(), 1);
    ASSERT_TRUE(drive_until([&] { return log.count(module_test::kAlarmLine) >= 2; }));
    manager.stop_all_groups();
    EXPECT_TRUE(platform.activations().empty());
    EXPECT_TRUE(platform.events().empty());
}

TEST_F(BackgroundTest, AClosedTargetSkipsTheInputAndAStopEndsAWaitingWorkerAtOnce) {
    auto g = group("color");
    g->target_color.set(RgbColor{40, 40, 40});  // the whole window matches
    g->key->set("f");
    manager.set_target_window(kTarget);
    ASSERT_EQ(manager.start_all_groups(), 1);
    BackgroundMonitor* m = manager.monitor(0);
    ASSERT_NE(m, nullptr);
    platform.remove_window(kTarget);
    m->trigger_action(PixelPos{5, 5});
    EXPECT_TRUE(log.has("后台监控组1窗口切换失败，跳过操作"));
    EXPECT_TRUE(platform.events().empty());

    ASSERT_TRUE(clock.wait_for_sleepers(1));  // parked in its first interval
    manager.stop_all_groups();
    EXPECT_FALSE(m->is_alive());
    EXPECT_FALSE(manager.running());
}

// A target the system will not send input to (a more privileged window) must not have the
// foreground taken from the user every few seconds: the refusal starts the rest period and is
// logged once.
TEST_F(BackgroundTest, ARefusedInputStartsTheRestPeriodAndIsLoggedOnce) {
    platform.set_permission(platform::Permission::InputSynthesis,
                            platform::PermissionState::Denied);
    auto g = group("color");  // interval 2 s, rest 10 s
    g->target_color.set(RgbColor{40, 40, 40});
    g->key->set("f");
    manager.set_target_window(kTarget);
    ASSERT_EQ(manager.start_all_groups(), 1);
    clock.run_for(Clock::from_seconds(25));
    manager.stop_all_groups();
    // Switches at about 2, 12 and 22 s (each: to the target and back), not one every 5 s.
    EXPECT_GE(platform.activations().size(), 4u);
    EXPECT_LE(platform.activations().size(), 6u);
    EXPECT_EQ(log.count_containing("拒绝了模拟输入"), 1);
    EXPECT_EQ(platform.windows().foreground(), kCover);
}

TEST_F(BackgroundTest, BadTargetsAndRegionsLookAtNothingAndSendNothing) {
    const struct {
        const char* what;
        bool minimized;
        WindowRegion region;
        int template_size;
    } cases[] = {
        {"minimised window", true, WindowRegion{20, 30, 220, 130}, 8},
        {"region outside the window", false, WindowRegion{500, 400, 700, 500}, 8},
        {"template larger than the window", false, WindowRegion{0, 0, 400, 300}, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform.clear_events();
        put_target(kWidth, kHeight, c.minimized);
        auto g = model.add_background_group("image");
        g->enabled->set(true);
        g->region.set(c.region);
        g->interval->set("1");
        g->template_image.set(
            cv::Mat(c.template_size, c.template_size, CV_8UC3, cv::Scalar(40, 40, 40)));
        g->click_enabled->set(true);
        manager.set_target_window(kTarget);
        ASSERT_EQ(manager.start_all_groups(), 1);
        clock.run_for(Clock::from_seconds(5));
        manager.stop_all_groups();
        EXPECT_TRUE(platform.events().empty());
        EXPECT_TRUE(platform.activations().empty());
        EXPECT_EQ(log.count_containing("错误"), 0);
        ASSERT_TRUE(model.delete_background_group(0));
    }
}

TEST_F(BackgroundTest, TheRatioRegionFollowsAResizedWindow) {
    put_target(800, 600, false);
    auto g = group("color");
    g->region.set(WindowRegion{100, 50, 300, 150});
    BackgroundMonitor m(ctx, platform.windows());
    ASSERT_TRUE(m.start_monitoring(g, kTarget));  // the pixels become a ratio of 800 x 600
    put_target(400, 300, false);
    EXPECT_EQ(m.current_region(), (WindowRegion{50, 25, 150, 75}));
    // Without a window the stored pixels serve.
    platform.remove_window(kTarget);
    EXPECT_EQ(m.current_region(), (WindowRegion{100, 50, 300, 150}));
    m.stop_monitoring();
}

TEST_F(BackgroundTest, ManagerStartRules) {
    auto g = group("color");
    g->target_color.set(RgbColor{1, 2, 3});

    // No bound window: the warning, nothing runs.
    EXPECT_EQ(manager.start_all_groups(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (std::pair<std::string, std::string>{"警告", "请先绑定目标窗口"}));

    // Unreadable numbers fall back in pairs.
    g->interval->set("abc");
    g->pause->set("60");
    g->delay_min->set("x");
    g->delay_max->set("900");
    const auto [found, title] = manager.find_target_window("GAME");
    EXPECT_TRUE(found);
    EXPECT_EQ(title, "Game Client");
    ASSERT_EQ(manager.start_all_groups(), 1);
    BackgroundMonitor* m = manager.monitor(0);
    EXPECT_EQ(m->interval(), 5.0);
    EXPECT_EQ(m->pause(), 180);
    // A start stops nothing and logs nothing: a running monitor counts again.
    EXPECT_EQ(manager.start_all_groups(), 1);
    EXPECT_TRUE(m->is_alive());
    EXPECT_EQ(starter_calls, 0);
    EXPECT_EQ(log.count_containing("开始后台监控"), 0);
    manager.stop_all_groups();

    // A kept monitor takes the kind of the group now at its place, and a group without a
    // region is skipped whatever the monitor held before.
    ASSERT_TRUE(model.delete_background_group(0));
    auto other = model.add_background_group("ocr");
    other->enabled->set(true);
    EXPECT_EQ(manager.start_all_groups(), 0);
    other->region.set(WindowRegion{0, 0, 50, 50});
    EXPECT_EQ(manager.start_all_groups(), 1);
    EXPECT_EQ(manager.monitor(0)->recognition_type(), "ocr");

    EXPECT_EQ(manager.find_target_window(""),
              (std::pair<bool, std::string>{false, "请输入窗口标题关键字"}));
    EXPECT_EQ(manager.find_target_window("nothing like it"),
              (std::pair<bool, std::string>{false, "未找到匹配的窗口"}));
}

TEST_F(BackgroundTest, ASystemThatCannotWatchACoveredWindowRefusesToStart) {
    auto caps = platform.capabilities();
    caps.capture_covered_windows = false;
    platform.set_capabilities(caps);
    group("color")->target_color.set(RgbColor{1, 2, 3});
    manager.set_target_window(kTarget);
    EXPECT_FALSE(manager.supported());
    EXPECT_EQ(manager.start_all_groups(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second, BG_UNSUPPORTED_TEXT);
}

}  // namespace
}  // namespace zerivo::bg_test
