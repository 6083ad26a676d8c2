// Background monitoring on Windows (under wine) with the real modules, the Win32 backend and
// the in-process Tesseract of the Windows build: the test's window shows a line of text and is
// covered by another window that has the focus; a text group bound to the covered window by a
// title keyword reads the line through PrintWindow, clicks the word and types its key inside
// that window, and the foreground goes back to the covering window.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "input/click_handler.h"
#include "input/input_controller.h"
#include "modules/alarm_module.h"
#include "modules/background_manager.h"
#include "platform/platform.h"
#include "recognition/ocr_engine.h"
#include "support/test_window.h"
#include "vision/screenshot_manager.h"

using namespace std::chrono_literals;
using zerivo::win32test::TestWindow;
using zerivo::win32test::TestWindowOptions;
using zerivo::win32test::WindowEvent;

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

TEST(BackgroundOnWindows, AKeywordInACoveredWindowIsAnsweredThereAndTheForegroundGoesBack) {
    Clock& clock = RealClock::instance();
    auto platform = platform::create_native_platform();
    ASSERT_TRUE(platform);

    TestWindowOptions target_opts;
    target_opts.title = "Quest Client 7";
    target_opts.x = 200;
    target_opts.y = 200;
    target_opts.width = 560;
    target_opts.height = 140;
    target_opts.fill = {255, 255, 255};
    target_opts.text = "The BOSS is here";
    target_opts.word = "BOSS";
    // Without a frame: wine's PrintWindow draws a framed window's client area at the corner of
    // the window's picture, over the title bar, where Windows draws it at its place.
    target_opts.popup = true;
    TestWindow target(target_opts);
    ASSERT_TRUE(target.ok());

    // The window the user works in, over the whole watched window.
    TestWindowOptions cover_opts;
    cover_opts.title = "Notes";
    cover_opts.x = 150;
    cover_opts.y = 150;
    cover_opts.width = 700;
    cover_opts.height = 300;
    TestWindow cover(cover_opts);
    ASSERT_TRUE(cover.ok());
    ASSERT_TRUE(platform->windows().activate(cover.id()).ok);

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
    engine_config->set("", ZERIVO_TESSDATA);
    LibraryOcrEngine engine(engine_config);
    NumberCache numbers;
    AlarmModule alarm(AlarmContext{std::filesystem::temp_directory_path().string(),
                                   model.settings.alarm_sound_path, model.settings.alarm_volume,
                                   log});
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
                      [](const std::string&, const std::string&) {},
                      [](const std::string&, const std::function<int()>& start) { return start(); },
                      {}};
    BackgroundManager manager(ctx, *platform);
    ASSERT_TRUE(manager.supported());

    const auto info = platform->windows().info(target.id());
    ASSERT_TRUE(info);
    const int dx = info->client.x - info->outer.x, dy = info->client.y - info->outer.y;
    auto g = model.add_background_group("ocr");
    g->enabled->set(true);
    g->region.set(WindowRegion{dx + 10, dy + 10, dx + target_opts.width - 10, dy + 120});
    g->interval->set("1");
    g->pause->set("60");
    g->keywords->set("boss");
    g->key->set("b");
    g->delay_min->set("80");
    g->delay_max->set("120");
    g->click_enabled->set(true);

    // Bound by its handle: a title search passes over this process's own windows, and the
    // test's windows are this process's.
    manager.set_target_window(target.id());
    EXPECT_EQ(manager.target_title(), "Quest Client 7");

    state.set_running(true);
    ASSERT_EQ(manager.start_all_groups(), 1);
    auto typed = [](const std::vector<WindowEvent>& events) {
        for (const auto& e : events) {
            if (e.kind == WindowEvent::Kind::KeyUp && e.vk == 'B') {
                return true;
            }
        }
        return false;
    };
    const bool answered = target.wait_for(typed, 60000);
    std::string all;
    {
        std::lock_guard lock(lines_mutex);
        for (const auto& l : lines) {
            all += l + "\n";
        }
    }
    ASSERT_TRUE(answered) << all;
    const WindowEvent* click = nullptr;
    const auto events = target.events();
    for (const auto& e : events) {
        if (e.kind == WindowEvent::Kind::ButtonDown) {
            click = &e;
            break;
        }
    }
    ASSERT_NE(click, nullptr) << all;
    EXPECT_TRUE(target.word_box().contains(click->x, click->y))
        << "click at " << click->x << "," << click->y;
    EXPECT_TRUE(wait_until([&] { return platform->windows().foreground() == cover.id(); }, 5s))
        << "the foreground stayed with " << platform->windows().foreground().value_or(0);
    EXPECT_FALSE(typed(cover.events()));  // nothing typed into the user's window
    EXPECT_NE(all.find("后台监控组1识别到关键词: The BOSS is here"), std::string::npos) << all;

    manager.stop_all_groups();
    state.set_running(false);
    EXPECT_FALSE(manager.running());
    EXPECT_TRUE(input.held().held_keys().empty());
}

}  // namespace
}  // namespace zerivo
