// Full-screen capture cost: MIT-SHM against plain XGetImage as the backend hands them over,
// the program's own path (ScreenshotManager on a fresh capture: a 300x40 region and the whole
// screen in RGB), and a plain copy of the same screen bytes as the floor. Needs an X server
// (run it under xvfb-run or tests/desktop/with_x.sh at 1920x1080x24); prints the ratios after
// the table. The program's region path is meant to stay within 3x of the copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/platform.h"
#include "vision/screenshot_manager.h"

namespace {

using zerivo::platform::Platform;
using zerivo::platform::RgbImage;

// One platform per capture path: ZERIVO_X11_NO_SHM is read when a platform is created.
std::unique_ptr<Platform> make_platform(bool shm) {
    if (shm) {
        unsetenv("ZERIVO_X11_NO_SHM");
    } else {
        setenv("ZERIVO_X11_NO_SHM", "1", 1);
    }
    auto p = zerivo::platform::create_native_platform();
    unsetenv("ZERIVO_X11_NO_SHM");
    return p;
}

void capture(benchmark::State& state, bool shm) {
    auto platform = make_platform(shm);
    RgbImage img;
    int ox = 0, oy = 0;
    if (!platform->screen().capture(img, ox, oy)) {
        state.SkipWithError("capture failed (no X server?)");
        return;
    }
    for (auto _ : state) {
        platform->screen().capture(img, ox, oy);
        benchmark::DoNotOptimize(img.pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(img.pixels.size()));
    state.counters["bpp"] = img.bytes_per_pixel();
    state.counters["width"] = img.width;
    state.counters["height"] = img.height;
}

void BM_CaptureShm(benchmark::State& state) {
    capture(state, true);
}

// Two captures held in turn: the server writes into two screen-sized segments alternately,
// which shows what a cold destination costs against the reused one above.
void BM_CaptureShmTwo(benchmark::State& state) {
    auto platform = make_platform(true);
    RgbImage img[2];
    int ox = 0, oy = 0;
    int i = 0;
    for (auto _ : state) {
        platform->screen().capture(img[i], ox, oy);
        benchmark::DoNotOptimize(img[i].data());
        i ^= 1;
    }
}

void BM_CaptureXGetImage(benchmark::State& state) {
    capture(state, false);
}

// The bytes one capture of this server's screen holds, in the layout the backend hands over.
std::size_t screen_bytes() {
    static const std::size_t bytes = [] {
        auto platform = make_platform(true);
        RgbImage img;
        int ox = 0, oy = 0;
        if (platform->screen().capture(img, ox, oy) && img.consistent()) {
            return img.row_bytes() * static_cast<std::size_t>(img.height);
        }
        return std::size_t{1920u * 1080u * 4u};
    }();
    return bytes;
}

void BM_CopySameBytes(benchmark::State& state) {
    const std::size_t bytes = screen_bytes();
    std::vector<std::uint8_t> src(bytes, 7), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}

// The program's path: cache duration 0, so every request captures afresh, then crops and
// converts what was asked for.
void manager_request(benchmark::State& state, bool full) {
    auto platform = make_platform(true);
    zerivo::ScreenshotManager manager(platform->screen(), zerivo::RealClock::instance(), 0.0);
    auto request = [&] {
        return full ? manager.get_full_screenshot()
                    : manager.get_region_screenshot(400, 300, 700, 340);
    };
    if (!request()) {
        state.SkipWithError("capture failed (no X server?)");
        return;
    }
    for (auto _ : state) {
        auto img = request();
        benchmark::DoNotOptimize(img->data);
    }
}

void BM_ManagerRegion300x40(benchmark::State& state) {
    manager_request(state, false);
}
void BM_ManagerFullScreen(benchmark::State& state) {
    manager_request(state, true);
}

// Wall time matters (the X server copies in its own process), and a shared machine is noisy:
// each path runs five times and the ratios use the medians.
#define ZERIVO_CAPTURE_BENCH(fn)        \
    BENCHMARK(fn)                       \
        ->Unit(benchmark::kMillisecond) \
        ->MinTime(0.5)                  \
        ->Repetitions(5)                \
        ->UseRealTime()                 \
        ->ReportAggregatesOnly(true)
ZERIVO_CAPTURE_BENCH(BM_CaptureShm);
ZERIVO_CAPTURE_BENCH(BM_CaptureShmTwo);
ZERIVO_CAPTURE_BENCH(BM_CaptureXGetImage);
ZERIVO_CAPTURE_BENCH(BM_CopySameBytes);
ZERIVO_CAPTURE_BENCH(BM_ManagerRegion300x40);
ZERIVO_CAPTURE_BENCH(BM_ManagerFullScreen);

// The console table, then each path's median wall time against the copy floor and SHM against
// XGetImage.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            if (!r.error_occurred && (median || single)) {
                ms_[r.run_name.function_name] = r.GetAdjustedRealTime();  // ms
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double copy = get("BM_CopySameBytes"), shm = get("BM_CaptureShm"),
                     plain = get("BM_CaptureXGetImage");
        std::printf("\n%-34s %10s %10s\n", "screen capture", "ms", "x copy");
        const std::pair<const char*, double> rows[] = {
            {"MIT-SHM raw", shm},
            {"MIT-SHM, two held in turn", get("BM_CaptureShmTwo")},
            {"XGetImage raw", plain},
            {"plain copy of the screen bytes", copy},
            {"manager, 300x40 region (fresh)", get("BM_ManagerRegion300x40")},
            {"manager, full screen RGB (fresh)", get("BM_ManagerFullScreen")},
        };
        for (const auto& [name, v] : rows) {
            std::printf("%-34s %10.3f %10.2f\n", name, v, copy > 0 ? v / copy : 0.0);
        }
        std::printf("(copy: %zu bytes)\n", screen_bytes());
        if (shm > 0) {
            std::printf("XGetImage / MIT-SHM: %.1f\n", plain / shm);
        }
    }

private:
    double get(const std::string& name) const {
        auto it = ms_.find(name);
        return it == ms_.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_capture needs an X server: run it under xvfb-run\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
