// The real program on a changing, game-like screen: 15 text groups and 15 image groups at the
// default 5 s interval, each over a 400x300 region of a window whose HUD and moving sprites are
// redrawn every 0.7 s, on the X server named by DISPLAY (scripts/program-busy.sh gives it a
// private one and passes the program as of an older commit and the current one). The HUD is
// four lines ("gold 60/3118", "HP 412/980", a changing word, "MP 40/380  XP 5120") on a dark
// panel (--scene hud), or one such line on the game's backdrop (--scene line). No line shows a
// text group's keyword; the image groups' template is one of the sprites in about one frame of
// five, and a find presses F2 into the benchmark's own window, which only records it.
//
// Each pass is one program (--program, in the order given): it starts the program, starts it
// with F10 from the window, waits a warm-up, then measures the program's CPU time, resident size
// (VmRSS, VmHWM) and the reads it logged over the chosen time (program_run.h). A text read is
// logged ("识别组N识别结果: '...' (耗时: Es, 延迟: Ws)") whenever its text differs from the
// group's last, which on this screen is every read that gave text; an image read is logged only
// when it finds ("检测组N图像匹配成功"), so image reads are counted as due minus finds (a find
// adds a wait of one interval). Image reads due are groups x time / interval. The text groups
// are read in turn by one worker in passes: it waits the interval, then reads each due group,
// each read taking its OCR time topped up to 0.1 s (E + W). So the passes that fit in the time
// are (time - the sum of E + W) / interval, and the text reads due are groups x passes: a
// program that reads every due frame reads as many.
//
//   bench_program_busy [MINUTES] [--warmup SECONDS] [--only text|image] [--scene hud|line]
//                      [--program [NAME=]PATH]... [--work DIR]
//
// MINUTES per pass (default 3), warm-up 20 s. With two or more programs, the ratios of each to
// the first are printed. Exits non-zero when a pass failed or a program did not end cleanly.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "hud_lines.h"
#include "platform/platform.h"
#include "program_run.h"
#include "support/sprites.h"
#include "support/test_window.h"
#include "support/text_picture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zerivo::desktop;
using namespace zerivo::desktop::bench;

namespace {

constexpr auto kFrame = 700ms;
constexpr int kTemplateEvery = 5;  // frames: the template shows in a region once in so many

cv::Mat sprite_template() {
    return zerivo::test::ui_sprite({56, 40}, 5);
}

enum class Scene { Hud, Line };

// Soft noise with, for the HUD scene, a dark panel behind each region's lines, as a game's
// screen behind its overlay.
cv::Mat backdrop(Scene scene) {
    cv::Mat m(kWinH, kWinW, CV_8UC3);
    cv::RNG rng(2000);
    rng.fill(m, cv::RNG::UNIFORM, 40, 120);
    cv::GaussianBlur(m, m, {9, 9}, 0);
    for (int i = 0; i < kGroups && scene == Scene::Hud; ++i) {
        const cv::Rect panel = region_in_window(i);
        cv::rectangle(m, {panel.x + 8, panel.y + 8, 300, 150}, cv::Scalar(35, 30, 25), cv::FILLED);
    }
    return m;
}

// Frame `k` in RGB: every region's HUD lines with new numbers and words, and its sprites at new
// places; the template among them in one frame of kTemplateEvery, at a different frame for each
// region.
cv::Mat frame(Scene scene, const cv::Mat& back, const cv::Mat& templ, int k) {
    cv::Mat m = back.clone();
    for (int i = 0; i < kGroups; ++i) {
        cv::RNG rng(static_cast<std::uint64_t>(k) * 100 + static_cast<std::uint64_t>(i) + 1);
        const cv::Point o = region_in_window(i).tl();
        const auto lines = zerivo::busy::hud_lines(rng);
        for (int n = 0; n < (scene == Scene::Hud ? 4 : 1); ++n) {
            zerivo::busy::draw_hud_line(m, lines[n], {o.x + 18, o.y + 40}, n);
        }
        // Sprites below the HUD, inside the region's own 320 px (the next region overlaps the
        // rest).
        const auto place = [&](cv::Size size) {
            return cv::Point(o.x + 10 + rng.uniform(0, 300 - size.width),
                             o.y + 172 + rng.uniform(0, 120 - size.height));
        };
        const bool shown = (k + 3 * i) % kTemplateEvery == 0;
        const cv::Mat first = shown ? templ : zerivo::test::ui_sprite({44, 44}, 100 + (k + i) % 7);
        first.copyTo(m(cv::Rect(place(first.size()), first.size())));
        const cv::Mat second = zerivo::test::ui_sprite({70, 30}, 200 + (k * 3 + i) % 5);
        second.copyTo(m(cv::Rect(place(second.size()), second.size())));
    }
    cv::Mat rgb;
    cv::cvtColor(m, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

// Redraws the window every kFrame until stopped.
class Animation {
public:
    Animation(TestWindow& window, Scene scene, cv::Mat templ)
        : window_(window), scene_(scene), templ_(std::move(templ)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Animation() {
        stop_ = true;
        thread_.join();
    }
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

private:
    void run() {
        const cv::Mat back = backdrop(scene_);
        auto next = Steady::now();
        for (int k = 1; !stop_; ++k) {
            const cv::Mat rgb = frame(scene_, back, templ_, k);
            window_.set_pattern([rgb](int x, int y) {
                const auto& p = rgb.at<cv::Vec3b>(y, x);
                return Rgb{p[0], p[1], p[2]};
            });
            next += kFrame;
            std::this_thread::sleep_until(next);
        }
    }

    TestWindow& window_;
    Scene scene_;
    cv::Mat templ_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Reads {
    double text_due = 0, image_due = 0;
    int text = 0;   // text reads logged
    int finds = 0;  // image reads that found
    double image() const { return std::max(0.0, image_due - finds); }
    double total() const { return text + image(); }
};

// The seconds each logged text read took: its OCR time and the top-up to 0.1 s.
double text_read_seconds(const std::string& log) {
    double sum = 0;
    const std::string mark = "(耗时: ";
    for (auto at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const char* p = log.c_str() + at + mark.size();
        char* end = nullptr;
        sum += std::strtod(p, &end);
        if (const char* w = std::strstr(end, "延迟: "); w && w - end < 8) {
            sum += std::strtod(w + std::strlen("延迟: "), nullptr);
        }
    }
    return sum;
}

Reads reads(const Figures& f, Kinds kinds) {
    Reads r;
    const double passes = std::max(0.0, (f.seconds - text_read_seconds(f.span_log)) / kIntervalS);
    r.text_due = kinds == Kinds::Image ? 0 : kGroups * passes;
    r.image_due = kinds == Kinds::Text ? 0 : kGroups * f.seconds / kIntervalS;
    r.text = count_lines(f.span_log, "识别结果: '");
    r.finds = count_lines(f.span_log, "图像匹配成功");
    return r;
}

double cpu_per_read_ms(const Figures& f, const Reads& r) {
    return r.total() > 0 ? 1000.0 * f.cpu / r.total() : 0;
}

void print(const std::string& name, const Figures& f, const Reads& r) {
    print_figures(name.c_str(), f);
    std::printf("\n    ");
    if (r.text_due > 0) {
        std::printf("text reads %d of %.0f due (%.0f %%, a group read every %.1f s); ", r.text,
                    r.text_due, 100.0 * r.text / r.text_due,
                    r.text > 0 ? kGroups * f.seconds / r.text : 0.0);
    }
    if (r.image_due > 0) {
        std::printf("image finds %d, image reads taken as %.0f of %.0f due; ", r.finds, r.image(),
                    r.image_due);
    }
    std::printf("CPU per read %.1f ms\n", cpu_per_read_ms(f, r));
}

}  // namespace

int main(int argc, char** argv) {
    RunOptions opt;
    if (!parse(argc, argv, opt)) {
        std::cerr << "usage: bench_program_busy [MINUTES] [--warmup SECONDS] [--only text|image] "
                     "[--program [NAME=]PATH]... [--work DIR]\n";
        return 2;
    }
    if (opt.programs.empty()) {
        opt.programs.emplace_back("program", ZERIVO_PROGRAM);
    }
    prepare_work(opt, "program_busy");
    const cv::Mat templ = sprite_template();
    cv::imwrite((opt.work / "template.png").string(), templ);

    const Scene scene = opt.scene == "line" ? Scene::Line : Scene::Hud;
    TestWindow target(
        picture_window("Busy target", kWinX, kWinY, frame(scene, backdrop(scene), templ, 0)));
    if (!target.ok() || !target.wait_mapped()) {
        std::cerr << "program_busy: the picture's window did not appear (is DISPLAY set?)\n";
        return 1;
    }
    Animation animation(target, scene, templ);
    auto platform = zerivo::platform::create_native_platform();
    const pid_t x_server = sibling_x_server();

    std::printf(
        "%d text + %d image groups, %dx%d regions (%s), %d s interval, screen redrawn every %lld "
        "ms; %.1f min per pass after a %d s warm-up\n",
        opt.kinds == Kinds::Image ? 0 : kGroups, opt.kinds == Kinds::Text ? 0 : kGroups, kRegionW,
        kRegionH, scene == Scene::Hud ? "four HUD lines" : "one HUD line", kIntervalS,
        static_cast<long long>(kFrame.count()), opt.minutes, opt.warmup_seconds);
    std::printf("load average before: %s\n", load_average().c_str());
    std::fflush(stdout);

    std::vector<Figures> figures;
    std::vector<Reads> counted;
    bool ok = true;
    for (std::size_t n = 0; n < opt.programs.size(); ++n) {
        const auto& [name, program] = opt.programs[n];
        PassSetup p;
        p.bench = "program_busy";
        p.program = program;
        p.home = opt.work / ("pass" + std::to_string(n + 1));
        // No rest after a find: the image groups keep reading at their interval.
        GroupSetup groups{opt.work / "template.png", true, opt.kinds};
        groups.pause_s = 0;
        p.config = configuration(groups);
        p.warmup_seconds = opt.warmup_seconds;
        p.minutes = opt.minutes;
        figures.push_back(measure(p, target.id(), *platform, x_server));
        counted.push_back(reads(figures.back(), opt.kinds));
        print(name, figures.back(), counted.back());
        std::printf("    program %s, log %s\n", program.c_str(), (p.home / "zerivo.log").c_str());
        std::fflush(stdout);
        ok &= figures.back().ok;
    }
    std::printf("load average after: %s\n", load_average().c_str());
    if (!ok) {
        std::printf("program_busy: FAILED (see above); work folder %s\n", opt.work.c_str());
        return 1;
    }
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    for (std::size_t n = 1; n < figures.size(); ++n) {
        const Figures &a = figures[n], &b = figures[0];
        const Reads &ra = counted[n], &rb = counted[0];
        std::printf("%s/%s: CPU per read %.2f, CPU share %.2f", opt.programs[n].first.c_str(),
                    opt.programs[0].first.c_str(),
                    ratio(cpu_per_read_ms(a, ra), cpu_per_read_ms(b, rb)),
                    ratio(a.core_percent(), b.core_percent()));
        if (ra.text_due > 0) {
            std::printf(", text reads done/due %.2f",
                        ratio(ra.text / ra.text_due, rb.text / rb.text_due));
        }
        if (ra.image_due > 0) {
            std::printf(", image finds %.2f", ratio(ra.finds, rb.finds));
        }
        std::printf(", resident at the end %.2f, peak %.2f\n",
                    ratio(static_cast<double>(a.rss_end), static_cast<double>(b.rss_end)),
                    ratio(static_cast<double>(a.hwm), static_cast<double>(b.hwm)));
    }
    return 0;
}
