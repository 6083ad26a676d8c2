#pragma once
// The image-detection and colour-recognition tests: the shared module services, the fake
// platform with a small noisy screen, and recorders for message boxes and one-shot script runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "module_fixture.h"
#include "modules/group_preview.h"

namespace zerivo::imgcol_test {

// Reads nothing: these modules never ask for text.
class NoOcrEngine final : public OcrEngine {
public:
    std::optional<std::string> read_text(const cv::Mat&, const std::string&, const OcrOptions&,
                                         std::string* = nullptr) override {
        return std::nullopt;
    }
    std::optional<std::vector<OcrWord>> read_words(const cv::Mat&, const std::string&,
                                                   const OcrOptions&,
                                                   std::string* = nullptr) override {
        return std::nullopt;
    }
};

class ImageColorFixture : public module_test::ModuleFixture<NoOcrEngine> {
protected:
    static constexpr int kScreenW = 320;
    static constexpr int kScreenH = 240;

    ImageColorFixture() {
        ctx.run_script_once = [this](const std::string& commands) { add_log("RUN:" + commands); };
        const double t0 = clock.seconds();
        platform.set_time_source([this, t0] { return clock.seconds() - t0; });
        set_noise_screen({{0, 0, kScreenW, kScreenH, true}});
        start_time = clock.seconds();
    }

    ~ImageColorFixture() override { release_workers(); }

    // Lets every parked worker run out: flags are expected to be cleared already.
    void release_workers() {
        clock.set_auto_advance(true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end && live_workers && live_workers() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (live_workers && live_workers() > 0) {
            ADD_FAILURE() << live_workers() << " worker(s) did not end after their stop";
        }
    }

    // Retired workers end as soon as they get to run; waits (real time, bounded) for that.
    bool live_settles_to(int n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (live_workers() != n && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return live_workers() == n;
    }

    // A screen of seeded noise over the given monitors; `screen_mat` keeps it as RGB.
    void set_noise_screen(std::vector<platform::Monitor> monitors) {
        const platform::Rect box = platform::bounding_box(monitors);
        origin_x = box.x;
        origin_y = box.y;
        screen_mat = cv::Mat(box.height, box.width, CV_8UC3);
        cv::RNG rng(12345);
        rng.fill(screen_mat, cv::RNG::UNIFORM, 0, 256);
        platform.set_monitors(std::move(monitors));
        push_screen();
    }

    // Paints a rectangle (virtual-screen coordinates) on the screen and in `screen_mat`.
    void paint(int x, int y, int w, int h, RgbColor c) {
        cv::rectangle(screen_mat, cv::Rect(x - origin_x, y - origin_y, w, h),
                      cv::Scalar(c.r, c.g, c.b), cv::FILLED);
        push_screen();
    }

    void push_screen() {
        platform::RgbImage img;
        img.width = screen_mat.cols;
        img.height = screen_mat.rows;
        img.format = platform::PixelFormat::RGB24;
        img.pixels.assign(screen_mat.data, screen_mat.data + screen_mat.total() * 3);
        platform.set_screen(std::move(img));
        screenshots.clear_cache();
    }

    // A BGR template cut from the screen at virtual (x, y).
    cv::Mat cut_template(int x, int y, int w, int h) const {
        cv::Mat bgr;
        cv::cvtColor(screen_mat(cv::Rect(x - origin_x, y - origin_y, w, h)), bgr,
                     cv::COLOR_RGB2BGR);
        return bgr;
    }

    int start_module(const std::string& module, const std::function<int()>& start) override {
        started_modules.push_back(module);
        if (module_stop) {
            module_stop();
        }
        add_log("开始图像检测");
        const int n = start();
        if (n == 0) {
            add_log("没有启用任何图像检测");
        }
        return n;
    }

    void add_log(const std::string& line) { log.add(line); }
    std::vector<std::string> logs() { return log.lines(); }
    int count_log(const std::string& line) { return log.count(line); }
    bool has_log(const std::string& line) { return count_log(line) > 0; }
    void clear_logs() { log.clear(); }
    static bool is_alarm_line(const std::string& line) {
        return line == module_test::kAlarmLine || line == "报警声音已播放" ||
               line.find("无法播放报警声音") != std::string::npos;
    }

    std::vector<platform::SynthEvent> button_downs() const {
        std::vector<platform::SynthEvent> out;
        for (const auto& e : platform.events()) {
            if (e.kind == platform::SynthEvent::Kind::ButtonDown) {
                out.push_back(e);
            }
        }
        return out;
    }

    // Runs the workers for `seconds` of virtual time.
    void run_for(double seconds, int sleepers = 1) {
        clock.run_for(Clock::from_seconds(seconds), sleepers);
    }

    std::vector<std::string> started_modules;
    std::function<void()> module_stop;  // what start_module stops first
    std::function<int()> live_workers;  // set by the test: workers still alive
    ScreenshotManager screenshots{platform.screen(), clock};
    ModuleContext ctx = make_context(screenshots, seeded_random(3));
    // The group's "测试" look over the same screen.
    GroupPreview preview{{screenshots, engine, platform.windows(), clock}};

    cv::Mat screen_mat;  // RGB copy of the fake screen
    int origin_x = 0;
    int origin_y = 0;
    double start_time = 0;
};

}  // namespace zerivo::imgcol_test
