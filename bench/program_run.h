#pragma once
// What the benchmarks of the real program share (bench_program_idle, bench_program_busy): 15 text
// and 15 image groups over 400x300 regions of a picture's window, their configuration, and one
// measured pass: start the program, start it with F10 from the picture's window, warm up, then
// sample its CPU time (utime + stime of /proc/<pid>/stat) and resident size (VmRSS, VmHWM).
// Header only; the benchmarks link OpenCV and the desktop support themselves.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/core.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/program.h"
#include "support/x_server.h"

namespace zerivo::desktop::bench {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kGroups = 15;  // of each kind
constexpr int kIntervalS = 5;
// The picture's window (client area on the root window) and the groups' regions inside it.
constexpr int kWinX = 100, kWinY = 100, kWinW = 1700, kWinH = 900;
constexpr int kRegionW = 400, kRegionH = 300;

inline cv::Rect region_in_window(int i) {
    return {(i % 5) * 320, (i / 5) * 300, kRegionW, kRegionH};
}

inline std::string region(int i) {
    const cv::Rect r = region_in_window(i);
    std::ostringstream out;
    out << "[" << kWinX + r.x << ", " << kWinY + r.y << ", " << kWinX + r.x + r.width << ", "
        << kWinY + r.y + r.height << "]";
    return out.str();
}

enum class Kinds { Both, Text, Image };

struct GroupSetup {
    fs::path template_png;
    bool enabled = true;
    Kinds kinds = Kinds::Both;
    std::string keywords = "dragon";
    int pause_s = 180;  // the rest after a find
};

// The 30 groups, each enabled or not; everything else at its default. Without groups the text
// and image switches of the home page are off too: a start with a switch on but no group
// enabled stops at a warning box, which is not what an idle program does.
inline std::string configuration(const GroupSetup& g) {
    const char* text_on = g.enabled && g.kinds != Kinds::Image ? "true" : "false";
    const char* image_on = g.enabled && g.kinds != Kinds::Text ? "true" : "false";
    const std::string timing = R"("interval": ")" + std::to_string(kIntervalS) +
                               R"(", "pause": ")" + std::to_string(g.pause_s) + "\"";
    std::ostringstream c;
    c << R"({
  "version": "2.3.0",
  "tesseract": {"path": "/usr/bin/tesseract"},
  "ocr": {"groups": [)";
    for (int i = 0; i < kGroups; ++i) {
        c << (i ? ",\n    " : "\n    ") << R"({"enabled": )" << text_on << R"(, "region": )"
          << region(i) << ", " << timing << R"(, "key": "f1",
     "delay_min": "300", "delay_max": "500", "alarm": false, "keywords": ")"
          << g.keywords << R"(",
     "language": "eng", "click": false})";
    }
    c << R"(]},
  "image_detection": {"groups": [)";
    for (int i = 0; i < kGroups; ++i) {
        c << (i ? ",\n    " : "\n    ") << R"({"enabled": )" << image_on << R"(, "region": )"
          << region(i) << R"(, "reference_image": ")" << g.template_png.string() << R"(",
     "threshold": "80", )"
          << timing << R"(, "key": "f2", "delay_min": "300",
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
inline double cpu_seconds(pid_t pid) {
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
inline long status_kib(pid_t pid, const std::string& name) {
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
inline pid_t sibling_x_server() {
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

inline std::string load_average() {
    std::istringstream in(read_file("/proc/loadavg"));
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

inline int count_lines(const std::string& text, const std::string& piece) {
    int n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

inline void tap(const std::string& key) {
    user_key(key, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    user_key(key, false);
}

// The benchmarks' command line: [MINUTES] [--warmup SECONDS] [--only text|image]
// [--program [NAME=]PATH]... [--work DIR].
struct RunOptions {
    double minutes = 3;
    int warmup_seconds = 20;
    Kinds kinds = Kinds::Both;
    std::string scene = "hud";  // program_busy: what the changing window shows
    // In the order given, each with its name (the path when none is given).
    std::vector<std::pair<std::string, fs::path>> programs;
    fs::path work;
};

inline bool parse(int argc, char** argv, RunOptions& o) {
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
        } else if (a == "--scene") {
            if (v != "hud" && v != "line") {
                return false;
            }
            o.scene = v;
        } else if (a == "--program") {
            // A name is what comes before an '=' that precedes the path's first '/'.
            const auto eq = v.find('=');
            if (eq != std::string::npos && eq < v.find('/')) {
                o.programs.emplace_back(v.substr(0, eq), v.substr(eq + 1));
            } else {
                o.programs.emplace_back(v, v);
            }
        } else if (a == "--work") {
            o.work = v;
        } else {
            return false;
        }
    }
    return o.minutes > 0 && o.warmup_seconds >= 0;
}

// An empty work folder: the one given, or one of its own in the temporary folder.
inline void prepare_work(RunOptions& o, const std::string& bench) {
    if (o.work.empty()) {
        o.work = fs::temp_directory_path() / ("zerivo_" + bench + "_" + std::to_string(getpid()));
    }
    fs::remove_all(o.work);
    fs::create_directories(o.work);
}

// One pass: which program, its folder (configuration, log, samples), how long.
struct PassSetup {
    std::string bench;  // the benchmark's name, for its messages
    fs::path program;
    fs::path home;
    std::string config;  // the configuration file's text
    bool groups = true;  // the configuration enables groups: each must start
    int warmup_seconds = 20;
    double minutes = 3;
};

struct Figures {
    bool ok = false;
    double seconds = 0;
    double cpu = 0;     // program CPU seconds over the span
    double x_cpu = -1;  // X server CPU seconds over the span; -1 when unknown
    long rss_end = -1, rss_max = -1, hwm = -1;  // KiB
    long warmup_max = -1;                       // KiB, highest resident size while warming up
    int log_lines = 0;                          // entries the program logged over the span
    std::string span_log;                       // what the program logged over the span
    double core_percent() const { return seconds > 0 ? 100.0 * cpu / seconds : 0; }
    double x_percent() const { return seconds > 0 && x_cpu >= 0 ? 100.0 * x_cpu / seconds : -1; }
};

// Starts the program in `p.home` over the window `window`, lets it warm up and measures it for
// the pass's time; the samples of the resident size go to rss.csv beside its log.
inline Figures measure(const PassSetup& p, std::uint64_t window,
                       zerivo::platform::Platform& platform, pid_t x_server) {
    using namespace std::chrono_literals;
    Figures f;
    fs::remove_all(p.home);
    fs::create_directories(p.home / "config" / "ZerivoOCR");
    std::ofstream(p.home / "config" / "ZerivoOCR" / "zerivo_config.json") << p.config;
    const fs::path log = p.home / "zerivo.log";
    Program program(p.program, p.home);
    if (!program.started() ||
        !wait_until([&] { return read_file(log).find("全局快捷键设置成功") != std::string::npos; },
                    60s)) {
        std::cerr << p.bench << ": the program did not start\n" << read_file(log);
        return f;
    }
    // The user works in the game's window and starts from there, as with a game in front.
    (void)platform.windows().activate(window);
    std::this_thread::sleep_for(300ms);
    tap("F10");
    if (!wait_until([&] { return read_file(log).find("开始运行") != std::string::npos; }, 10s)) {
        std::cerr << p.bench << ": the start was not logged\n" << read_file(log);
        return f;
    }
    std::ofstream samples(p.home / "rss.csv");
    samples << "seconds,rss_kib\n";
    const auto started_at = Steady::now();
    auto sample = [&] {
        const long rss = status_kib(program.pid(), "VmRSS");
        samples << std::chrono::duration<double>(Steady::now() - started_at).count() << "," << rss
                << "\n";
        return rss;
    };
    const auto warm = started_at + std::chrono::seconds(p.warmup_seconds);
    while (Steady::now() < warm) {
        std::this_thread::sleep_for(std::min<Steady::duration>(500ms, warm - Steady::now()));
        f.warmup_max = std::max(f.warmup_max, sample());
    }
    const std::string started = read_file(log);
    if (p.groups && (started.find("没有启用任何") != std::string::npos ||
                     started.find("启动失败") != std::string::npos)) {
        std::cerr << p.bench << ": the groups did not all start\n" << started;
        return f;
    }

    const int lines0 = count_lines(started, "\n[");
    const double cpu0 = cpu_seconds(program.pid());
    const double x0 = x_server > 0 ? cpu_seconds(x_server) : -1;
    const auto t0 = Steady::now();
    const auto end = t0 + std::chrono::duration_cast<Steady::duration>(
                              std::chrono::duration<double>(p.minutes * 60));
    while (Steady::now() < end) {
        std::this_thread::sleep_for(std::min<Steady::duration>(5s, end - Steady::now()));
        if (program.wait_exit(0ms) >= 0) {
            std::cerr << p.bench << ": the program ended by itself\n" << read_file(log);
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
    const std::string ended = read_file(log);
    f.log_lines = count_lines(ended, "\n[") - lines0;
    f.span_log = ended.substr(std::min(started.size(), ended.size()));
    tap("F12");
    f.ok = program.terminate(30s) == 0;
    if (!f.ok) {
        std::cerr << p.bench << ": the program did not end cleanly on SIGTERM\n";
    }
    return f;
}

// The figures every pass prints, without the line's end.
inline void print_figures(const char* name, const Figures& f) {
    std::printf(
        "  %-26s CPU %6.2f %% of one core (%.1f s in %.0f s), resident %ld MB at the end, "
        "highest sample %ld MB (warm-up %ld MB), peak (VmHWM) %ld MB, %d log entries",
        name, f.core_percent(), f.cpu, f.seconds, f.rss_end / 1024, f.rss_max / 1024,
        f.warmup_max / 1024, f.hwm / 1024, f.log_lines);
    if (f.x_percent() >= 0) {
        std::printf(", X server %.2f %%", f.x_percent());
    }
}

}  // namespace zerivo::desktop::bench
