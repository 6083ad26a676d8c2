// Background monitoring on a real X server with real Tesseract: the test's own window shows a
// line of text and is covered by another window that has the focus; a text group bound to the
// covered window by a title keyword reads the line through the window, clicks the word and
// types its key inside that window, and the focus goes back to the covering window. The group's
// "测试" beforehand shows that same click and sends nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "input/click_handler.h"
#include "input/input_controller.h"
#include "modules/alarm_module.h"
#include "modules/background_manager.h"
#include "modules/group_preview.h"
#include "platform/platform.h"
#include "recognition/ocr_engine.h"
#include "support/test_window.h"
#include "support/text_picture.h"
#include "vision/screenshot_manager.h"

using namespace std::chrono_literals;
using zerivo::desktop::TestWindow;
using zerivo::desktop::TestWindowOptions;
using zerivo::desktop::WindowEvent;

namespace zerivo {
namespace {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

TEST(BackgroundOnX11, AKeywordInACoveredWindowIsAnsweredThereAndTheFocusGoesBack) {
    Clock& clock = RealClock::instance();
    auto platform = platform::create_native_platform();
    ASSERT_TRUE(platform);

    // The watched window: a line of text at a known place of its client area.
    const int width = 560, height = 140;
    cv::Mat text = desktop::blank_picture(width, height);
    const cv::Rect boss_box = desktop::put_line(text, "The BOSS is here", {24, 85}, "The ", "BOSS");
    TestWindow target(desktop::picture_window("Quest Client 7", 200, 200, text));
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(target.wait_mapped());

    // The window the user works in, over the whole watched window.
    TestWindowOptions cover_opts;
    cover_opts.title = "Notes";
    cover_opts.x = 150;
    cover_opts.y = 150;
    cover_opts.width = 700;
    cover_opts.height = 300;
    TestWindow cover(cover_opts);
    ASSERT_TRUE(cover.ok());
    ASSERT_TRUE(cover.wait_mapped());
    ASSERT_TRUE(platform->windows().activate(cover.id()));

    // The application's services around one background text group.
    ManualDispatcher dispatcher(clock);
    SettingsModel model(dispatcher);
    AppState state;
    AtomicBool system_stopped;
    std::vector<std::string> lines;
    std::mutex lines_mutex;
    LogFn log = [&](const std::string& line) {
        std::lock_guard lock(lines_mutex);
        lines.push_back(line);
    };
    InputController input(*platform, clock, InputController::Hooks{log, {}});
    ClickHandler clicks(input, state, system_stopped, log);
    ScreenshotManager screenshots(platform->screen(), clock);
    auto engine_config = std::make_shared<TesseractEngineConfig>();
    LibraryOcrEngine engine(engine_config);
    NumberCache numbers;
    AlarmModule alarm(AlarmContext{std::filesystem::temp_directory_path().string(),
                                   model.settings.alarm_sound_path, model.settings.alarm_volume,
                                   log});
    std::vector<std::string> boxes;
    ModuleContext ctx{clock,
                      dispatcher,
                      log,
                      state,
                      system_stopped,
                      model,
                      input,
                      clicks,
                      screenshots,
                      engine,
                      numbers,
                      alarm,
                      [] { return true; },
                      [&](const std::string&, const std::string& t) { boxes.push_back(t); },
                      [](const std::string&, const std::function<int()>& start) { return start(); },
                      {}};
    BackgroundManager manager(ctx, *platform);
    ASSERT_TRUE(manager.supported());

    // The region: the text line, relative to the window's outer rectangle.
    const auto info = platform->windows().info(target.id());
    ASSERT_TRUE(info);
    const int dx = info->client.x - info->outer.x, dy = info->client.y - info->outer.y;
    auto g = model.add_background_group("ocr");
    g->enabled->set(true);
    g->region.set(WindowRegion{dx + 10, dy + 30, dx + width - 10, dy + 110});
    g->interval->set("1");
    g->pause->set("60");
    g->keywords->set("boss");
    g->key->set("b");
    g->delay_min->set("80");
    g->delay_max->set("120");
    g->click_enabled->set(true);

    const auto [found, title] = manager.find_target_window("quest client");
    ASSERT_TRUE(found);
    EXPECT_EQ(title, "Quest Client 7");

    // The group's "测试" reads the covered window the same way, shows the click the monitor
    // will make, and switches to nothing and sends nothing.
    cover.clear_events();
    target.clear_events();
    const GroupPreview preview({screenshots, engine, platform->windows(), clock});
    const GroupPreviewResult tried = preview.background(*g, target.id());
    ASSERT_TRUE(tried.error.empty()) << tried.error;
    EXPECT_TRUE(tried.matched);
    ASSERT_TRUE(tried.point);
    const cv::Point tried_at(10 + tried.point->x, 30 + tried.point->y);  // client pixels
    EXPECT_TRUE(boss_box.contains(tried_at)) << "test shows " << tried_at;
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(target.events().empty());
    EXPECT_TRUE(cover.events().empty());
    EXPECT_EQ(platform->windows().foreground(), cover.id());

    state.set_running(true);
    cover.clear_events();
    target.clear_events();
    ASSERT_EQ(manager.start_all_groups(), 1);

    auto typed = [](const std::vector<WindowEvent>& events) {
        for (const auto& e : events) {
            if (e.kind == WindowEvent::Kind::KeyUp && e.keysym == "b") {
                return true;
            }
        }
        return false;
    };
    const bool answered = target.wait_for(typed, 30000);
    std::string all;
    {
        std::lock_guard lock(lines_mutex);
        for (const auto& l : lines) {
            all += l + "\n";
        }
    }
    ASSERT_TRUE(answered) << all;
    const auto events = target.events();
    const WindowEvent* click = nullptr;
    for (const auto& e : events) {
        if (e.kind == WindowEvent::Kind::ButtonDown && e.button == 1) {
            click = &e;
            break;
        }
    }
    ASSERT_NE(click, nullptr) << all;
    EXPECT_TRUE(boss_box.contains(cv::Point(click->x, click->y)))
        << "click at " << click->x << "," << click->y;
    // Where the test said (the word's centre, to the pixel rounding of the enlarged read).
    EXPECT_LE(std::abs(click->x - tried_at.x), 1);
    EXPECT_LE(std::abs(click->y - tried_at.y), 1);
    EXPECT_TRUE(wait_until([&] { return platform->windows().foreground() == cover.id(); }, 5s))
        << "the focus stayed with " << platform->windows().foreground().value_or(0);
    EXPECT_FALSE(typed(cover.events()));  // nothing typed into the user's window
    EXPECT_NE(all.find("后台监控组1识别到关键词: The BOSS is here"), std::string::npos) << all;

    manager.stop_all_groups();
    state.set_running(false);
    EXPECT_FALSE(manager.running());
    EXPECT_TRUE(input.held().held_keys().empty());
}

}  // namespace
}  // namespace zerivo
