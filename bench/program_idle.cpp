// The real program's idle cost: 15 text groups and 15 image groups at the default 5 s interval,
// each over a 400x300 region of a still, game-like picture that shows none of their keywords or
// templates, on the X server named by DISPLAY (scripts/program-idle.sh gives it a private one).
// The same program with the same groups all switched off is measured in the same run, so the
// cost of the groups themselves shows as a ratio.
//
// Each pass starts the program, starts it with the F10 hot key from the picture's window, waits
// a warm-up (every group's first look, the OCR engines loading), then samples the program's CPU
// time (utime + stime of /proc/<pid>/stat) and resident size (VmRSS, VmHWM) every five seconds
// for the chosen time (every half second during the warm-up; all samples go to rss.csv beside
// the pass's log). The X server's own CPU time over the same span is printed beside it when the
// server is this program's sibling (as with tests/desktop/with_x.sh): every capture makes the
// server copy the screen. The peak (VmHWM) also catches what lasts less than a sample.
//
//   bench_program_idle [MINUTES] [--warmup SECONDS] [--only text|image] [--program PATH]
//                      [--work DIR]
//
// MINUTES per pass (default 3), warm-up 20 s; --only keeps one kind of group, to see which kind
// a cost comes from. Run it as the user runs the program: a RelWithDebInfo or Release build;
// the program sets OMP_THREAD_LIMIT=1 for itself. Exits non-zero when a pass failed or the
// program did not end cleanly on SIGTERM.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/platform.h"
#include "program_run.h"
#include "support/test_window.h"
#include "support/text_picture.h"

namespace fs = std::filesystem;
using namespace zerivo::desktop;
using namespace zerivo::desktop::bench;

namespace {

// Soft noise, a few panels and lines of status text: busy like a game's screen, but without the
// keyword or anything like the template.
cv::Mat still_picture() {
    cv::Mat m(kWinH, kWinW, CV_8UC3);
    cv::RNG rng(1000);
    rng.fill(m, cv::RNG::UNIFORM, 40, 120);
    cv::GaussianBlur(m, m, {9, 9}, 0);
    for (int i = 0; i < 6; ++i) {
        const cv::Rect panel(60 + i * 270, 40 + (i % 3) * 280, 200, 120);
        cv::rectangle(m, panel, cv::Scalar(30, 60 + i * 20, 90), cv::FILLED);
        cv::rectangle(m, panel, cv::Scalar(200, 200, 200), 2);
    }
    for (int y = 40; y < kWinH; y += 70) {
        for (int x = 20; x < kWinW; x += 330) {
            cv::putText(m, "Level 12  Gold 3400", {x, y}, cv::FONT_HERSHEY_SIMPLEX, 0.7,
                        cv::Scalar(230, 230, 230), 2, cv::LINE_AA);
        }
    }
    return m;
}

// A template the picture never shows: coloured noise.
cv::Mat template_picture() {
    cv::Mat t(64, 64, CV_8UC3);
    cv::RNG(7).fill(t, cv::RNG::UNIFORM, 0, 256);
    return t;
}

void print(const char* name, const Figures& f) {
    print_figures(name, f);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    RunOptions opt;
    if (!parse(argc, argv, opt)) {
        std::cerr << "usage: bench_program_idle [MINUTES] [--warmup SECONDS] [--only text|image] "
                     "[--program PATH] [--work DIR]\n";
        return 2;
    }
    prepare_work(opt, "program_idle");
    cv::imwrite((opt.work / "template.png").string(), template_picture());

    const cv::Mat picture = still_picture();
    cv::Mat rgb;
    cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB);
    TestWindow target(picture_window("Idle target", kWinX, kWinY, rgb));
    if (!target.ok() || !target.wait_mapped()) {
        std::cerr << "program_idle: the picture's window did not appear (is DISPLAY set?)\n";
        return 1;
    }
    auto platform = zerivo::platform::create_native_platform();
    const pid_t x_server = sibling_x_server();

    std::printf(
        "%d text + %d image groups, %dx%d regions, 5 s interval, still screen; "
        "%.1f min per pass after a %d s warm-up\n",
        opt.kinds == Kinds::Image ? 0 : kGroups, opt.kinds == Kinds::Text ? 0 : kGroups, kRegionW,
        kRegionH, opt.minutes, opt.warmup_seconds);
    std::printf("load average before: %s\n", load_average().c_str());
    std::fflush(stdout);
    auto pass = [&](const char* folder, bool groups) {
        PassSetup p;
        p.bench = "program_idle";
        p.program = opt.programs.empty() ? fs::path(ZERIVO_PROGRAM) : opt.programs.back().second;
        p.home = opt.work / folder;
        p.config = configuration({opt.work / "template.png", groups, opt.kinds});
        p.groups = groups;
        p.warmup_seconds = opt.warmup_seconds;
        p.minutes = opt.minutes;
        return measure(p, target.id(), *platform, x_server);
    };
    const Figures base = pass("baseline", false);
    print("no group enabled", base);
    std::fflush(stdout);
    const Figures busy = pass("groups", true);
    print("with the groups", busy);
    std::printf("load average after: %s\n", load_average().c_str());
    if (!base.ok || !busy.ok) {
        std::printf("program_idle: FAILED (see above); work folder %s\n", opt.work.c_str());
        return 1;
    }
    if (base.cpu > 0) {
        std::printf(
            "CPU ratio groups/baseline: %.2f; cost of the groups alone: %.2f %% of one core\n",
            busy.cpu / base.cpu, busy.core_percent() - base.core_percent());
    }
    if (base.rss_end > 0) {
        std::printf("resident ratio groups/baseline: %.2f (at the end), peak ratio %.2f\n",
                    static_cast<double>(busy.rss_end) / static_cast<double>(base.rss_end),
                    static_cast<double>(busy.hwm) / static_cast<double>(base.hwm));
    }
    std::printf("logs: %s, %s\n", (opt.work / "baseline" / "zerivo.log").c_str(),
                (opt.work / "groups" / "zerivo.log").c_str());
    return 0;
}
