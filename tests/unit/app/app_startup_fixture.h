/*
 * Gives start-up tests an application environment with no real desktop, network or waiting behind
 * it. SetUp makes an empty folder tree, environment fills an AppEnvironment with fakes, and the
 * test builds its application from that. The fixture lends the clock and dispatcher and keeps
 * plain pointers to the UI and platform it hands over; through these a test advances time,
 * triggers a close and reads what was recorded. The pointers are null until environment is called
 * and are good only while their objects live.
 */
#pragma once
// The application object as the start-up tests build it: the fake platform (or another one put
// in its place), a recording UI and virtual time, in a scratch home of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/zerivo_ocr.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "platform/fake/fake_platform.h"

namespace zerivo::testing_app {

// The release service is never asked from these tests.
struct OfflineReleaseService final : update::ReleaseFetcher {
    // The callback is dropped without being called, so a check for updates stays without a result.
    void fetch(const std::string&, int, std::function<void(update::FetchResult)>) override {}
};

struct RecordingUi : UiShell {
    std::vector<std::string> calls;
    std::vector<std::string> questions;  // the titles of the yes/no boxes, answered "no"
    std::vector<std::pair<std::string, std::string>> messages;
    // The callback the application gave for closing its window; a test calls it to play the user's
    // click.
    std::function<void()> close_request;
    std::string title;
    int width = 0, height = 0, min_width = 0, min_height = 0;

    void init_theme() override { calls.push_back("init_theme"); }
    void create_main_window(const std::string& t, int w, int h, int mw, int mh,
                            std::function<void()> on_close) override {
        calls.push_back("create_main_window");
        title = t;
        width = w;
        height = h;
        min_width = mw;
        min_height = mh;
        close_request = std::move(on_close);
    }
    bool set_window_icon(const std::string&) override {
        calls.push_back("set_window_icon");
        return true;
    }
    void create_layout(ZerivoOCR&) override { calls.push_back("create_layout"); }
    void show_message(const std::string& t, const std::string& text) override {
        messages.emplace_back(t, text);
    }
    bool ask_yes_no(const std::string& t, const std::string&, const std::string&,
                    const std::string&) override {
        questions.push_back(t);
        return false;
    }
    void process_events() override {}
    // Returns at once, so control comes back to the test, which then moves the application on with
    // the clock and the dispatcher.
    int run_event_loop() override { return 0; }
    void quit_event_loop() override { calls.push_back("quit_event_loop"); }
    void destroy_window() override { calls.push_back("destroy_window"); }
};

// A file that cannot be opened reads as an empty string, so a failed search may mean that the file
// is absent.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AppStartup : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("zerivo_app_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same seed and test name may have left.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "home");
        std::filesystem::create_directories(root / "cwd");
        // No xdg folder is made: the first-run test needs it missing.
        std::filesystem::create_directories(root / "prog");
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // os "Plan9": an unknown system, whose engine candidate list is empty: no engine is found.
    AppEnvironment environment(const std::string& os = "Linux") {
        AppEnvironment env;
        auto fake = std::make_unique<platform::FakePlatform>();
        fake->set_os_name(os);
        // Taken before the move, which leaves the unique_ptr empty.
        fake_platform = fake.get();
        env.platform = std::move(fake);
        auto ui_ptr = std::make_unique<RecordingUi>();
        ui = ui_ptr.get();
        env.ui = std::move(ui_ptr);
        env.clock = &clock;
        env.release_fetcher = std::make_unique<OfflineReleaseService>();
        env.dispatcher = &dispatcher;
        env.program_dir = root / "prog";
        platform::PlatformEnvironment p;
        p.os_name = os;
        p.home_dir = root / "home";
        p.current_dir = root / "cwd";
        p.program_dir = root / "prog";
        auto xdg = (root / "xdg").string();
        // Answers from the scratch tree and not from the host's variables. The path is captured by
        // value because the function outlives this call.
        p.getenv = [xdg](const std::string& name) -> std::optional<std::string> {
            if (name == "XDG_CONFIG_HOME") {
                return xdg;
            }
            return std::nullopt;
        };
        env.platform_environment = p;
        return env;
    }

    std::filesystem::path root;
    // Must stay ahead of dispatcher, which is built from it.
    VirtualClock clock{true};
    ManualDispatcher dispatcher{clock};
    RecordingUi* ui = nullptr;
    platform::FakePlatform* fake_platform = nullptr;
};

}  // namespace zerivo::testing_app
