// Full-screen capture cost: MIT-SHM against plain XGetImage, with a plain copy of the same
// number of bytes as the floor. Needs an X server (run it under xvfb-run or
// tests/desktop/with_x.sh at 1920x1080x24); prints the ratios after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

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
    state.counters["width"] = img.width;
    state.counters["height"] = img.height;
}

void BM_CaptureShm(benchmark::State& state) {
    capture(state, true);
}
void BM_CaptureXGetImage(benchmark::State& state) {
    capture(state, false);
}

void BM_CopySameBytes(benchmark::State& state) {
    const std::size_t bytes = 1920u * 1080u * 3u;
    std::vector<std::uint8_t> src(bytes, 7), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_CaptureShm)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CaptureXGetImage)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The console table, then each path's time against the copy floor and SHM against XGetImage.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (!r.error_occurred && r.iterations > 0) {
                ms_[r.run_name.function_name] = r.GetAdjustedRealTime();  // ms
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double shm = get("BM_CaptureShm"), plain = get("BM_CaptureXGetImage"),
               copy = get("BM_CopySameBytes");
        std::printf("\n%-22s %10s %12s\n", "1920x1080 capture", "ms", "x copy");
        for (auto [name, v] : {std::pair{"MIT-SHM", shm}, {"XGetImage", plain}, {"memcpy", copy}}) {
            std::printf("%-22s %10.3f %12.1f\n", name, v, copy > 0 ? v / copy : 0.0);
        }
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
