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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/program.h"
#include "support/test_window.h"
#include "support/text_picture.h"
#include "support/x_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zerivo::desktop;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kGroups = 15;  // of each kind
// The picture's window (client area on the root window) and the groups' regions inside it.
constexpr int kWinX = 100, kWinY = 100, kWinW = 1700, kWinH = 900;
constexpr int kRegionW = 400, kRegionH = 300;

cv::Rect region_in_window(int i) {
    return {(i % 5) * 320, (i / 5) * 300, kRegionW, kRegionH};
}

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

std::string region(int i) {
    const cv::Rect r = region_in_window(i);
    std::ostringstream out;
    out << "[" << kWinX + r.x << ", " << kWinY + r.y << ", " << kWinX + r.x + r.width << ", "
        << kWinY + r.y + r.height << "]";
    return out.str();
}

// The 30 groups, each enabled or not; everything else at its default. Without groups the text
// and image switches of the home page are off too: a start with a switch on but no group
// enabled stops at a warning box, which is not what an idle program does.
enum class Kinds { Both, Text, Image };

std::string configuration(const fs::path& template_png, bool enabled, Kinds kinds) {
    const char* text_on = enabled && kinds != Kinds::Image ? "true" : "false";
    const char* image_on = enabled && kinds != Kinds::Text ? "true" : "false";
    std::ostringstream c;
    c << R"({
  "version": "2.3.0",
  "tesseract": {"path": "/usr/bin/tesseract"},
  "ocr": {"groups": [)";
    for (int i = 0; i < kGroups; ++i) {
        c << (i ? ",\n    " : "\n    ") << R"({"enabled": )" << text_on << R"(, "region": )"
          << region(i) << R"(, "interval": "5", "pause": "180", "key": "f1",
     "delay_min": "300", "delay_max": "500", "alarm": false, "keywords": "dragon",
     "language": "eng", "click": false})";
    }
    c << R"(]},
  "image_detection": {"groups": [)";
    for (int i = 0; i < kGroups; ++i) {
        c << (i ? ",\n    " : "\n    ") << R"({"enabled": )" << image_on << R"(, "region": )"
          << region(i) << R"(, "reference_image": ")" << template_png.string() << R"(",
     "threshold": "80", "interval": "5", "pause": "180", "key": "f2", "delay_min": "300",
     "delay_max": "500", "alarm": false, "click": false})";
    }
    c << R"(]},
  "home_checkboxes": {"ocr": )"
      << text_on << R"(, "timed": false, "number": false, "image": )" << image_on << R"(,
                      "script": false, "background": false}
})";
    return c.str();
}

// utime + stime of a process in seconds (exited threads included); -1 when unreadable.
double cpu_seconds(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    // Field 3 (state) is the first after the name; utime and stime are fields 14 and 15.
    for (int n = 3; n <= 15 && fields >> f; ++n) {
        if (n == 14) {
            utime = std::stoull(f);
        } else if (n == 15) {
            stime = std::stoull(f);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A "Name:   123 kB" line of /proc/<pid>/status in KiB; -1 when absent.
long status_kib(pid_t pid, const std::string& name) {
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            return std::stol(line.substr(name.size() + 1));
        }
    }
    return -1;
}

// The X server when it is a sibling of this program (with_x.sh starts both); -1 otherwise.
pid_t sibling_x_server() {
    const pid_t parent = getppid();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = read_file(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (stat.substr(open + 1, close - open - 1) == "Xvfb" && ppid == parent) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return -1;
}

std::string load_average() {
    std::string l = read_file("/proc/loadavg");
    std::istringstream in(l);
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

int count_lines(const std::string& text, const std::string& piece) {
    int n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

void tap(const std::string& key) {
    user_key(key, true);
    std::this_thread::sleep_for(30ms);
    user_key(key, false);
}

struct Options {
    double minutes = 3;
    int warmup_seconds = 20;
    Kinds kinds = Kinds::Both;
    fs::path program = ZERIVO_PROGRAM;
    fs::path work;
};

bool parse(int argc, char** argv, Options& o) {
    int i = 1;
    if (i < argc && argv[i][0] != '-') {
        o.minutes = std::atof(argv[i++]);
    }
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const std::string v = argv[++i];
        if (a == "--warmup") {
            o.warmup_seconds = std::stoi(v);
        } else if (a == "--only") {
            if (v != "text" && v != "image") {
                return false;
            }
            o.kinds = v == "text" ? Kinds::Text : Kinds::Image;
        } else if (a == "--program") {
            o.program = v;
        } else if (a == "--work") {
            o.work = v;
        } else {
            return false;
        }
    }
    return o.minutes > 0 && o.warmup_seconds >= 0;
}

struct Figures {
    bool ok = false;
    double seconds = 0;
    double cpu = 0;     // program CPU seconds over the span
    double x_cpu = -1;  // X server CPU seconds over the span; -1 when unknown
    long rss_end = -1, rss_max = -1, hwm = -1;  // KiB
    long warmup_max = -1;                       // KiB, highest resident size while warming up
    int log_lines = 0;                          // entries the program logged over the span
    double core_percent() const { return seconds > 0 ? 100.0 * cpu / seconds : 0; }
    double x_percent() const { return seconds > 0 && x_cpu >= 0 ? 100.0 * x_cpu / seconds : -1; }
};

Figures measure(const Options& opt, const fs::path& home, bool groups, std::uint64_t window,
                zerivo::platform::Platform& platform, pid_t x_server) {
    Figures f;
    fs::remove_all(home);
    fs::create_directories(home / "config" / "ZerivoOCR");
    std::ofstream(home / "config" / "ZerivoOCR" / "zerivo_config.json")
        << configuration(opt.work / "template.png", groups, opt.kinds);
    const fs::path log = home / "zerivo.log";
    Program program(opt.program, home);
    if (!program.started() ||
        !wait_until([&] { return read_file(log).find("全局快捷键设置成功") != std::string::npos; },
                    60s)) {
        std::cerr << "program_idle: the program did not start\n" << read_file(log);
        return f;
    }
    // The user works in the game's window and starts from there, as with a game in front.
    (void)platform.windows().activate(window);
    std::this_thread::sleep_for(300ms);
    tap("F10");
    if (!wait_until([&] { return read_file(log).find("开始运行") != std::string::npos; }, 10s)) {
        std::cerr << "program_idle: the start was not logged\n" << read_file(log);
        return f;
    }
    std::ofstream samples(home / "rss.csv");
    samples << "seconds,rss_kib\n";
    const auto started_at = Steady::now();
    auto sample = [&] {
        const long rss = status_kib(program.pid(), "VmRSS");
        samples << std::chrono::duration<double>(Steady::now() - started_at).count() << "," << rss
                << "\n";
        return rss;
    };
    const auto warm = started_at + std::chrono::seconds(opt.warmup_seconds);
    while (Steady::now() < warm) {
        std::this_thread::sleep_for(std::min<Steady::duration>(500ms, warm - Steady::now()));
        f.warmup_max = std::max(f.warmup_max, sample());
    }
    const std::string started = read_file(log);
    if (groups && (started.find("没有启用任何") != std::string::npos ||
                   started.find("启动失败") != std::string::npos)) {
        std::cerr << "program_idle: the groups did not all start\n" << started;
        return f;
    }

    const int lines0 = count_lines(started, "\n[");
    const double cpu0 = cpu_seconds(program.pid());
    const double x0 = x_server > 0 ? cpu_seconds(x_server) : -1;
    const auto t0 = Steady::now();
    const auto end = t0 + std::chrono::duration_cast<Steady::duration>(
                              std::chrono::duration<double>(opt.minutes * 60));
    while (Steady::now() < end) {
        std::this_thread::sleep_for(std::min<Steady::duration>(5s, end - Steady::now()));
        if (program.wait_exit(0ms) >= 0) {
            std::cerr << "program_idle: the program ended by itself\n" << read_file(log);
            return f;
        }
        const long rss = sample();
        f.rss_end = rss;
        f.rss_max = std::max(f.rss_max, rss);
    }
    f.cpu = cpu_seconds(program.pid()) - cpu0;
    f.x_cpu = x0 >= 0 ? cpu_seconds(x_server) - x0 : -1;
    f.seconds = std::chrono::duration<double>(Steady::now() - t0).count();
    f.hwm = status_kib(program.pid(), "VmHWM");
    f.log_lines = count_lines(read_file(log), "\n[") - lines0;
    tap("F12");
    f.ok = program.terminate(30s) == 0;
    if (!f.ok) {
        std::cerr << "program_idle: the program did not end cleanly on SIGTERM\n";
    }
    return f;
}

void print(const char* name, const Figures& f) {
    std::printf(
        "  %-26s CPU %6.2f %% of one core (%.1f s in %.0f s), resident %ld MB at the end, "
        "highest sample %ld MB (warm-up %ld MB), peak (VmHWM) %ld MB, %d log entries",
        name, f.core_percent(), f.cpu, f.seconds, f.rss_end / 1024, f.rss_max / 1024,
        f.warmup_max / 1024, f.hwm / 1024, f.log_lines);
    if (f.x_percent() >= 0) {
        std::printf(", X server %.2f %%", f.x_percent());
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, opt)) {
        std::cerr << "usage: bench_program_idle [MINUTES] [--warmup SECONDS] [--only text|image] "
                     "[--program PATH] [--work DIR]\n";
        return 2;
    }
    if (opt.work.empty()) {
        opt.work = fs::temp_directory_path() / ("zerivo_program_idle_" + std::to_string(getpid()));
    }
    fs::remove_all(opt.work);
    fs::create_directories(opt.work);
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
    const Figures base =
        measure(opt, opt.work / "baseline", false, target.id(), *platform, x_server);
    print("no group enabled", base);
    std::fflush(stdout);
    const Figures busy = measure(opt, opt.work / "groups", true, target.id(), *platform, x_server);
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
