// The real program under a real X server: a window of the test shows a keyword, the program
// watches that place with one text group, F10 starts it, and the window receives the click on
// the word and the key held for the group's time; F12 stops it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "platform/platform.h"
#include "support/program.h"
#include "support/test_window.h"
#include "support/text_picture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zerivo::desktop::blank_picture;
using zerivo::desktop::picture_window;
using zerivo::desktop::Program;
using zerivo::desktop::put_line;
using zerivo::desktop::read_file;
using zerivo::desktop::TestWindow;
using zerivo::desktop::wait_until;
using zerivo::desktop::WindowEvent;

namespace {

void tap(zerivo::platform::InputSynth& input, const std::string& key) {
    ASSERT_TRUE(input.key_down(key).ok);
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(input.key_up(key).ok);
}

}  // namespace

TEST(TextMonitoringEndToEnd, KeywordOnScreenGetsClickedAndTheKeyHeld) {
    // A line of text at a known place in the test's own window.
    const int win_x = 1200, win_y = 820, win_w = 640, win_h = 120;
    cv::Mat text = blank_picture(win_w, win_h);
    const cv::Rect door_box = put_line(text, "The DOOR is open", {20, 75}, "The ", "DOOR");
    TestWindow target(picture_window("Door target", win_x, win_y, text));
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(target.wait_mapped());

    // One enabled text group over the line, keyword "door", key "a", text switch on.
    const fs::path home = fs::temp_directory_path() / ("zerivo_e2e_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "config" / "ZerivoOCR");
    std::ofstream(home / "config" / "ZerivoOCR" / "zerivo_config.json")
        << R"({
  "version": "2.3.0",
  "ocr": {"groups": [{"enabled": true, "region": [)"
        << win_x << ", " << win_y << ", " << win_x + win_w << ", " << win_y + win_h << R"(],
    "interval": "1", "pause": "180", "key": "a", "delay_min": "300", "delay_max": "500",
    "alarm": true, "keywords": "door", "language": "eng", "click": true}]},
  "tesseract": {"path": "/usr/bin/tesseract"},
  "home_checkboxes": {"ocr": true, "timed": false, "number": false, "image": false,
                      "script": false, "background": false}
})";

    auto platform = zerivo::platform::create_native_platform();
    Program program(ZERIVO_PROGRAM, home);
    ASSERT_TRUE(program.started());
    const fs::path log = home / "zerivo.log";
    ASSERT_TRUE(wait_until(
        [&] { return read_file(log).find("全局快捷键设置成功") != std::string::npos; }, 30s))
        << read_file(log);
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& w : platform->windows().list()) {
                if (w.title == "Zerivo OCR v2.3.0") {
                    return true;
                }
            }
            return false;
        },
        10s));

    // The user works in the target window and presses the start key there.
    ASSERT_TRUE(platform->windows().activate(target.id()));
    target.clear_events();
    tap(platform->input(), "f10");

    auto saw_key_up = [](const std::vector<WindowEvent>& events) {
        for (const auto& e : events) {
            if (e.kind == WindowEvent::Kind::KeyUp && e.keysym == "a") {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(target.wait_for(saw_key_up, 30000)) << read_file(log);

    const auto events = target.events();
    const WindowEvent* click = nullptr;
    const WindowEvent* down = nullptr;
    const WindowEvent* up = nullptr;
    for (const auto& e : events) {
        if (!click && e.kind == WindowEvent::Kind::ButtonDown && e.button == 1) {
            click = &e;
        } else if (!down && e.kind == WindowEvent::Kind::KeyDown && e.keysym == "a") {
            down = &e;
        } else if (down && !up && e.kind == WindowEvent::Kind::KeyUp && e.keysym == "a") {
            up = &e;
        }
    }
    ASSERT_NE(click, nullptr);
    ASSERT_NE(down, nullptr);
    ASSERT_NE(up, nullptr);
    // The click lands on the word, and comes before the key.
    EXPECT_TRUE(door_box.contains(cv::Point(click->x, click->y)))
        << "click at " << click->x << "," << click->y;
    EXPECT_LT(click->time, down->time);
    // Held for a time in the group's range (with slack for a loaded machine).
    const double held = up->time - down->time;
    EXPECT_GE(held, 0.28);
    EXPECT_LE(held, 0.5 + 0.4);

    tap(platform->input(), "f12");
    ASSERT_TRUE(
        wait_until([&] { return read_file(log).find("停止运行") != std::string::npos; }, 10s));
    const std::string text_log = read_file(log);
    for (const char* line : {"开始运行", "开始文字识别", "停止运行"}) {
        EXPECT_NE(text_log.find(line), std::string::npos) << line << "\n" << text_log;
    }

    // Ended from outside, it closes as through its window: a clean exit with its last line.
    EXPECT_EQ(program.terminate(10s), 0);
    EXPECT_NE(read_file(log).find("程序正在退出..."), std::string::npos) << read_file(log);
    fs::remove_all(home);
}
