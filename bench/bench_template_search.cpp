// Template search: scoring every placement against the reduced-first search, on UI-like sprites
// placed in textured captures of realistic sizes, and on a capture without the sprite (where the
// reduced search gives up and runs the full one as well); and the search the workers make, which
// only needs a find at the default threshold of 0.8 ("find"). Prints medians and the ratios of
// the full search to each.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "recognition/template_search.h"
#include "support/sprites.h"
#include "median_reporter.h"

namespace {

using namespace zerivo;

// Builds a fixed set of synthetic captures, runs three searches on each, and stops with an error
// if they disagree before anything is timed. Scenes that pass are registered as Full, Find and
// Reduced benchmarks whose names share the scene's name. The reporter stores medians under those
// same names, and the closing loop uses them to put the three times of a scene on one line.
constexpr double kThreshold = 0.8;

struct Scene {
    std::string name;
    cv::Mat image;  // BGR
    cv::Mat templ;
};

// The sprite of seed 1 is pasted into the capture even when `present` is false; only the returned
// template then differs (seed 2), so an absent scene still holds a similar distractor. `templ`
// must fit at the paste point: for a 400x300 capture that is (134, 153), so a 64x64 sprite ends at
// (198, 217).
Scene scene(const std::string& name, cv::Size capture, cv::Size templ, bool present) {
    cv::Mat image(capture, CV_8UC3);
    // The fixed seed gives the same pixels on every run.
    cv::RNG rng(3);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(image, image, {7, 7}, 0);
    const cv::Mat shown = test::ui_sprite(templ, 1);
    shown.copyTo(image(cv::Rect({capture.width / 3 + 1, capture.height / 2 + 3}, templ)));
    // Noise goes on after the sprite, so the template never matches by plain equality. The sum is
    // made in floats because the noise has negative values; converting back to 8 bits clamps to
    // 0..255.
    cv::Mat noisy;
    image.convertTo(noisy, CV_32FC3);
    cv::Mat noise(capture, CV_32FC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 6);
    cv::Mat(noisy + noise).convertTo(image, CV_8UC3);
    return {name, image, present ? shown : test::ui_sprite(templ, 2)};
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Scene> scenes{
        scene("64x64_in_400x300", {400, 300}, {64, 64}, true),
        scene("32x32_in_400x300", {400, 300}, {32, 32}, true),
        scene("120x80_in_800x600", {800, 600}, {120, 80}, true),
        scene("absent_64x64_in_400x300", {400, 300}, {64, 64}, false),
    };
    for (const auto& s : scenes) {
        const auto full = template_search::full_search(s.image, s.templ);
        const auto reduced = template_search::coarse_to_fine_search(s.image, s.templ);
        const auto find = template_search::search_at_least(s.image, s.templ, kThreshold);
        // A find must exist exactly when the full score reaches the threshold: 0.79 requires none,
        // 0.80 requires one at the same place.
        if (full.top_left != reduced.top_left ||
            (full.score >= kThreshold) != find.has_value() ||
            (find && find->top_left != full.top_left)) {
            std::fprintf(stderr, "%s: the searches disagree\n", s.name.c_str());
            return 1;
        }
        benchmark::RegisterBenchmark(
            ("Full/" + s.name).c_str(),
            [&s](benchmark::State& state) {
                for (auto _ : state) {
                    benchmark::DoNotOptimize(template_search::full_search(s.image, s.templ));
                }
            })
            ->Repetitions(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            ("Find/" + s.name).c_str(),
            [&s](benchmark::State& state) {
                for (auto _ : state) {
                    benchmark::DoNotOptimize(
                        template_search::search_at_least(s.image, s.templ, kThreshold));
                }
            })
            ->Repetitions(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            ("Reduced/" + s.name).c_str(),
            [&s](benchmark::State& state) {
                for (auto _ : state) {
                    benchmark::DoNotOptimize(
                        template_search::coarse_to_fine_search(s.image, s.templ));
                }
            })
            ->Repetitions(5)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    zerivo::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& m = reporter.median_ms;
    std::printf("\nMedians per search (ms) and the full search's ratio to each:\n");
    for (const auto& s : scenes) {
        const std::string full = "Full/" + s.name;
        const std::string reduced = "Reduced/" + s.name;
        const std::string find = "Find/" + s.name;
        // The counts come first because a benchmark left out by a filter has no median, and
        // `m[...]` would insert a zero. The checks above zero guard the divisions.
        if (m.count(full) && m.count(reduced) && m.count(find) && m[reduced] > 0 && m[find] > 0) {
            std::printf("  %-26s full %8.3f  reduced %8.3f (%5.1fx)  find %8.3f (%5.1fx)\n",
                        s.name.c_str(), m[full], m[reduced], m[full] / m[reduced], m[find],
                        m[full] / m[find]);
        }
    }
    return 0;
}
