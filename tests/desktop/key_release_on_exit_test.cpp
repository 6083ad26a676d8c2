// The real program under a real X server holds a key for ten minutes (a timed group, or a
// script between its key-down and key-up) and is then ended: by the stop hot key, by its
// window's close button, or by SIGTERM. The X server itself is asked afterwards which keys are
// down: none may be. An end request during the start-up closes the program normally too.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/platform.h"
#include "support/program.h"
#include "support/test_window.h"
#include "support/x_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zerivo::desktop;

namespace {

bool server_holds(const std::string& key) {
    const auto down = keys_down_on_server();
    return std::find(down.begin(), down.end(), key) != down.end();
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        out += (out.empty() ? "" : " ") + n;
    }
    return out.empty() ? "(none)" : out;
}

void tap(const std::string& key) {
    ASSERT_TRUE(user_key(key, true));
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(user_key(key, false));
}

enum class Ending { StopHotKey, WindowClose, Terminate };

struct Case {
    const char* name;
    const char* module;   // home switch
    const char* section;  // its configuration, holding "a" for ten minutes
    Ending ending;
};

constexpr const char* kTimed =
    R"("timed_key_press": {"groups": [{"enabled": true, "interval": "1", "key": "a",
        "delay_min": "600000", "delay_max": "600000", "alarm": false, "click_enabled": false}]})";
constexpr const char* kScript =
    R"("script": {"script_content": "KeyDown \"a\", 1\nDelay 600000\nKeyUp \"a\", 1\n"})";

class KeyReleaseOnExit : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(KeyReleaseOnExit, NoKeyIsLeftDownOnTheServer) {
    const Case& c = GetParam();
    TestWindowOptions options;
    options.title = "Hold target";
    TestWindow target(options);
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(target.wait_mapped());

    const fs::path home =
        fs::temp_directory_path() / ("zerivo_release_" + std::to_string(getpid()) + c.name);
    fs::remove_all(home);
    fs::create_directories(home / "config" / "ZerivoOCR");
    std::ofstream(home / "config" / "ZerivoOCR" / "zerivo_config.json")
        << R"({"version": "2.3.0", "tesseract": {"path": "/usr/bin/tesseract"},
  "home_checkboxes": {"ocr": false, "timed": false, "number": false, "image": false,
                      "script": false, "background": false, ")"
        << c.module << R"(": true},
  )" << c.section
        << "}";

    auto platform = zerivo::platform::create_native_platform();
    Program program(ZERIVO_PROGRAM, home);
    ASSERT_TRUE(program.started());
    const fs::path log = home / "zerivo.log";
    ASSERT_TRUE(wait_until(
        [&] { return read_file(log).find("全局快捷键设置成功") != std::string::npos; }, 30s))
        << read_file(log);
    std::optional<zerivo::platform::WindowId> main_window;
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& w : platform->windows().list()) {
                if (w.title == "Zerivo OCR v2.3.0") {
                    main_window = w.id;
                }
            }
            return main_window.has_value();
        },
        10s));

    ASSERT_TRUE(platform->windows().activate(target.id()));
    target.clear_events();
    tap("F10");
    ASSERT_TRUE(wait_until([] { return server_holds("a"); }, 20s)) << read_file(log);

    switch (c.ending) {
        case Ending::StopHotKey:
            tap("F12");
            EXPECT_TRUE(wait_until([] { return !server_holds("a"); }, 10s)) << read_file(log);
            EXPECT_EQ(program.terminate(15s), 0);
            break;
        case Ending::WindowClose:
            ASSERT_TRUE(request_window_close(*main_window));
            EXPECT_EQ(program.wait_exit(15s), 0) << read_file(log);
            break;
        case Ending::Terminate:
            EXPECT_EQ(program.terminate(15s), 0) << read_file(log);
            break;
    }
    EXPECT_TRUE(keys_down_on_server().empty()) << joined(keys_down_on_server());
    EXPECT_TRUE(buttons_down_on_server().empty()) << joined(buttons_down_on_server());
    EXPECT_TRUE(target.wait_for(
        [](const std::vector<WindowEvent>& events) {
            return std::any_of(events.begin(), events.end(), [](const WindowEvent& e) {
                return e.kind == WindowEvent::Kind::KeyUp && e.keysym == "a";
            });
        },
        3000));
    const std::string text = read_file(log);
    EXPECT_NE(text.find("程序正在退出..."), std::string::npos) << text;
    fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(
    TimedAndScript, KeyReleaseOnExit,
    ::testing::Values(Case{"TimedStopHotKey", "timed", kTimed, Ending::StopHotKey},
                      Case{"TimedWindowClose", "timed", kTimed, Ending::WindowClose},
                      Case{"TimedTerminate", "timed", kTimed, Ending::Terminate},
                      Case{"ScriptStopHotKey", "script", kScript, Ending::StopHotKey},
                      Case{"ScriptWindowClose", "script", kScript, Ending::WindowClose},
                      Case{"ScriptTerminate", "script", kScript, Ending::Terminate}),
    [](const auto& info) { return std::string(info.param.name); });

// An end request that comes while the program is still starting (its log has begun, its window
// and modules are being built) ends it the usual way once it runs, not half built.
TEST(EndRequestDuringStartUp, TheProgramClosesNormallyOnceItRuns) {
    const fs::path home =
        fs::temp_directory_path() / ("zerivo_early_end_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "config" / "ZerivoOCR");
    Program program(ZERIVO_PROGRAM, home);
    ASSERT_TRUE(program.started());
    const fs::path log = home / "zerivo.log";
    ASSERT_TRUE(wait_until([&] { return !read_file(log).empty(); }, 30s));
    ASSERT_TRUE(program.signal(SIGTERM));
    EXPECT_EQ(program.wait_exit(20s), 0) << read_file(log);
    EXPECT_NE(read_file(log).find("程序正在退出..."), std::string::npos) << read_file(log);
    fs::remove_all(home);
}

// Started without OMP_THREAD_LIMIT, as a user starts it, the program starts itself again with
// the variable set. It keeps its process and its name: through the link /proc/self/exe it was
// called "exe", so ps, top and pkill did not find "zerivo".
TEST(StartWithoutThreadLimit, TheProgramStartsAgainUnderItsOwnName) {
    const fs::path home =
        fs::temp_directory_path() / ("zerivo_own_name_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "config" / "ZerivoOCR");
    Program program(ZERIVO_PROGRAM, home, {"OMP_THREAD_LIMIT"});
    ASSERT_TRUE(program.started());
    const fs::path log = home / "zerivo.log";
    ASSERT_TRUE(wait_until(
        [&] { return read_file(log).find("全局快捷键设置成功") != std::string::npos; }, 60s))
        << read_file(log);
    const fs::path proc = fs::path("/proc") / std::to_string(program.pid());
    std::string name = read_file(proc / "comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) {
        name.pop_back();
    }
    EXPECT_EQ(name, "zerivo");
    const std::string environment = read_file(proc / "environ");
    EXPECT_NE(environment.find(std::string("OMP_THREAD_LIMIT=1") + '\0'), std::string::npos);
    EXPECT_EQ(program.terminate(20s), 0) << read_file(log);
    fs::remove_all(home);
}
