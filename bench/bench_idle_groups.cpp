// Idle load through the module code: 15 text-monitoring groups and 15 image-detection groups,
// each over a 400x300 region, at the default 5 s interval, on a screen that shows none of their
// keywords or templates. Time is virtual (the workers sleep in it); the real OCR engine and
// template matching do the work. Prints the process CPU time per virtual minute and the
// resident size for three screens:
//   still     - the screen never changes: unchanged frames reuse the last result;
//   touched   - eight pixels of every region carry the capture's number in their lowest bits:
//               to the average hash the screen is still (the text groups' one-in-five rule acts
//               as before) but no two captures are byte-identical, so nothing is reused: the
//               cost without the reuse;
//   changing  - every region shows another picture at every capture.
// CPU is counted after a warm-up of 12 virtual seconds (every group's first two looks). Run with
// OMP_THREAD_LIMIT=1 and SDL_AUDIODRIVER=dummy; the argument is the virtual seconds per screen
// (default 300: shorter runs are dominated by the first looks' one-time costs). The resident
// size is the process's after each screen's run. The memory pools are limited as the program
// limits them; a child process started first runs the still screen with the C library's
// default pools, for the ratio of the two resident sizes.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStandardPaths>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "config/settings_model.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "input/click_handler.h"
#include "input/input_controller.h"
#include "modules/alarm_module.h"
#include "modules/image_detection.h"
#include "modules/module_context.h"
#include "modules/ocr_module.h"
#include "platform/fake/fake_platform.h"
#include "platform/process_env.h"
#include "recognition/ocr_engine.h"
#include "vision/screenshot_manager.h"

namespace {

using namespace zerivo;

constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;
constexpr int kGroups = 15;

enum class Mode { Still, Touched, Changing };

Region region_of(int i) {
    const int x = (i % 5) * 380;
    const int y = (i / 5) * 260;
    return Region{x, y, x + 400, y + 300};
}

// A game-like picture: soft noise with a few lines of text, `variant` moving it all.
cv::Mat picture(int variant) {
    cv::Mat m(kScreenH, kScreenW, CV_8UC3);
    cv::RNG rng(1000 + variant);
    rng.fill(m, cv::RNG::UNIFORM, 40, 120);
    cv::GaussianBlur(m, m, {9, 9}, 0);
    for (int y = 40 + variant * 7; y < kScreenH; y += 70) {
        for (int x = 20 + variant * 11; x < kScreenW; x += 330) {
            cv::putText(m, "Level 12  Gold 3400", {x, y}, cv::FONT_HERSHEY_SIMPLEX, 0.7,
                        cv::Scalar(230, 230, 230), 2, cv::LINE_AA);
        }
    }
    return m;
}

platform::RgbImage to_rgb_image(const cv::Mat& m) {
    platform::RgbImage img;
    img.width = m.cols;
    img.height = m.rows;
    img.format = platform::PixelFormat::RGB24;
    img.pixels.assign(m.data, m.data + m.total() * 3);
    return img;
}

class BenchScreen final : public platform::Screen {
public:
    BenchScreen(platform::FakePlatform& fake, Mode mode) : fake_(fake), mode_(mode) {
        pictures_[0] = to_rgb_image(picture(0));
        pictures_[1] = to_rgb_image(picture(1));
        fake_.set_screen(pictures_[0]);
    }
    std::vector<platform::Monitor> monitors() override { return fake_.screen().monitors(); }
    platform::Status capture(platform::RgbImage& out, int& x, int& y) override {
        std::lock_guard lock(mutex_);
        ++captures_;
        if (mode_ == Mode::Changing) {
            fake_.set_screen(pictures_[captures_ % 2]);
        }
        const platform::Status s = fake_.screen().capture(out, x, y);
        if (mode_ == Mode::Touched && s) {
            // The capture's number in the lowest bits of eight pixels of each region: every
            // capture differs from the ones before it (for 256 captures), by no more than one
            // step of one colour in a pixel. (A fixed flip would give the same bytes every time,
            // and the fake screen's rows are packed: its stride is 0.)
            for (int i = 0; i < kGroups; ++i) {
                const Region r = region_of(i);
                for (int bit = 0; bit < 8; ++bit) {
                    const std::size_t at =
                        (static_cast<std::size_t>(r.y1 + 150) * out.row_bytes()) +
                        static_cast<std::size_t>(r.x1 + 200 + bit) * out.bytes_per_pixel();
                    out.pixels[at] = static_cast<std::uint8_t>((out.pixels[at] & ~1u) |
                                                               ((captures_ >> bit) & 1));
                }
            }
        }
        return s;
    }
    int captures() const {
        std::lock_guard lock(mutex_);
        return captures_;
    }

private:
    platform::FakePlatform& fake_;
    Mode mode_;
    mutable std::mutex mutex_;
    platform::RgbImage pictures_[2];
    int captures_ = 0;
};

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long resident_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

struct Figures {
    double cpu_per_minute = 0;
    long rss_kb = 0;
    int captures = 0;
    long lines = 0;
};

Figures run(Mode mode, double virtual_seconds, OcrEngine& engine) {
    VirtualClock clock;
    ManualDispatcher dispatcher{clock};
    platform::FakePlatform fake;
    fake.set_monitors({{0, 0, kScreenW, kScreenH, true}});
    SettingsModel model{dispatcher};
    AppState state;
    AtomicBool system_stopped;
    std::atomic<long> lines{0};
    LogFn log = [&](const std::string&) { ++lines; };
    InputController input{fake, clock, InputController::Hooks{log, {}}};
    ClickHandler clicks{input, state, system_stopped, log};
    NumberCache cache;
    AlarmModule alarm{AlarmContext{"/nonexistent", model.settings.alarm_sound_path,
                                   model.settings.alarm_volume, log}};
    BenchScreen screen(fake, mode);
    ScreenshotManager screenshots{screen, clock};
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
                      cache,
                      alarm,
                      [] { return true; },
                      [](const std::string&, const std::string&) {},
                      [](const std::string&, const std::function<int()>& start) { return start(); },
                      {},
                      default_random()};

    cv::Mat templ(64, 64, CV_8UC3);
    cv::RNG(7).fill(templ, cv::RNG::UNIFORM, 0, 256);
    for (int i = 0; i < kGroups; ++i) {
        auto t = model.add_ocr_group();
        t->enabled->set(true);
        t->region.set(region_of(i));
        t->interval->set("5");
        t->keywords->set("dragon");
        t->key->set("f1");
        auto g = model.add_image_group();
        g->enabled->set(true);
        g->region.set(region_of(i));
        g->template_image.set(templ);
        g->threshold->set("80");
        g->interval->set("5");
        g->key->set("f2");
    }

    auto ocr = std::make_unique<OCRModule>(ctx);
    auto images = std::make_unique<ImageDetectionManager>(ctx);
    state.set_running(true);
    if (ocr->start_monitoring() != 1 || images->start_all_detection() != kGroups) {
        std::fprintf(stderr, "the groups did not start\n");
        std::exit(1);
    }
    auto run_until = [&](double until) {
        while (clock.seconds() < until) {
            clock.wait_for_sleepers(1 + kGroups, std::chrono::seconds(30));
            if (!clock.advance_to_next_deadline()) {
                break;
            }
        }
        clock.wait_for_sleepers(1 + kGroups, std::chrono::seconds(30));
    };
    // The first looks of every group read (and load the engine): not part of the idle cost.
    run_until(clock.seconds() + 12.0);
    const double cpu0 = cpu_seconds();
    const double t0 = clock.seconds();
    const int captures0 = screen.captures();
    run_until(t0 + virtual_seconds);
    Figures f;
    f.cpu_per_minute = (cpu_seconds() - cpu0) * 60.0 / (clock.seconds() - t0);
    f.rss_kb = resident_kb();
    f.captures = screen.captures() - captures0;
    f.lines = lines.load();

    state.set_running(false);
    ocr->stop_monitoring();
    images->stop_all_detection();
    clock.set_auto_advance(true);
    ocr->wait_for_workers(std::chrono::seconds(5));
    ocr.reset();
    images.reset();
    return f;
}

}  // namespace

std::shared_ptr<TesseractEngineConfig> engine_config() {
    auto config = std::make_shared<TesseractEngineConfig>();
    const std::string exe =
        QStandardPaths::findExecutable(QStringLiteral("tesseract")).toStdString();
    config->set(exe, find_tessdata_dir(exe));
    return config;
}

// The still screen's resident size (KB) with the default memory pools, from a child process
// forked before any thread exists; 0 when it could not be had.
long default_pools_resident_kb(double seconds) {
    int fds[2];
    if (pipe(fds) != 0) {
        return 0;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        DefaultOcrEngine engine(engine_config());
        const long kb = run(Mode::Still, seconds, engine).rss_kb;
        const ssize_t written = write(fds[1], &kb, sizeof kb);
        _exit(written == static_cast<ssize_t>(sizeof kb) ? 0 : 1);
    }
    close(fds[1]);
    long kb = 0;
    if (pid < 0 || read(fds[0], &kb, sizeof kb) != static_cast<ssize_t>(sizeof kb)) {
        kb = 0;
    }
    close(fds[0]);
    if (pid > 0) {
        waitpid(pid, nullptr, 0);
    }
    return kb;
}

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 300.0;
    if (!ocr_thread_limit_in_effect()) {
        std::printf("note: OMP_THREAD_LIMIT is not set; costs include OpenMP threads\n");
    }
    const long default_pools_kb = default_pools_resident_kb(seconds);
    zerivo::platform::limit_memory_pools();
    DefaultOcrEngine engine(engine_config());

    std::printf("%d text + %d image groups, 400x300 regions, 5 s interval, %.0f virtual s each\n",
                kGroups, kGroups, seconds);
    const struct {
        const char* name;
        Mode mode;
    } modes[] = {{"still (reuse)", Mode::Still},
                 {"touched (no reuse)", Mode::Touched},
                 {"changing", Mode::Changing}};
    Figures f[3];
    for (int i = 0; i < 3; ++i) {
        f[i] = run(modes[i].mode, seconds, engine);
        std::printf(
            "  %-20s CPU %7.2f s per minute (%5.1f %% of one core), %d captures, "
            "%ld log lines, resident %ld MB\n",
            modes[i].name, f[i].cpu_per_minute, f[i].cpu_per_minute / 60.0 * 100.0, f[i].captures,
            f[i].lines, f[i].rss_kb / 1024);
    }
    std::printf("CPU ratio still/touched (with/without reuse): %.3f\n",
                f[0].cpu_per_minute / f[1].cpu_per_minute);
    std::printf("CPU ratio changing/still: %.1f\n", f[2].cpu_per_minute / f[0].cpu_per_minute);
    if (default_pools_kb > 0) {
        std::printf(
            "still screen with the default memory pools: resident %ld MB; ratio "
            "limited/default %.3f\n",
            default_pools_kb / 1024,
            static_cast<double>(f[0].rss_kb) / static_cast<double>(default_pools_kb));
    }
    return 0;
}
