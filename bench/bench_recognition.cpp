// Cost of one read: the in-process Tesseract library against the executable run per read, on
// the same images (a 300x40 text line and a number readout), plus the keyword-position read,
// template matching (64x64 in 400x300) and colour matching (400x300). Prints medians and the
// executable/library ratio per image.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <opencv2/imgproc.hpp>
#include <string>

#include "recognition/ocr_engine.h"
#include "recognition/recognizers.h"
#include "median_reporter.h"

namespace {

using namespace zerivo;

// The lookup runs once, on the first call, and every engine then shares the same configuration
// object. Main makes that first call before any benchmark starts, so the search for the executable
// is in no timing.
std::shared_ptr<TesseractEngineConfig> engine_config() {
    static const auto config = [] {
        auto c = std::make_shared<TesseractEngineConfig>();
        const std::string exe =
            QStandardPaths::findExecutable(QStringLiteral("tesseract")).toStdString();
        c->set(exe, find_tessdata_dir(exe));
        return c;
    }();
    return config;
}

// A prepared (grey, 0/255) 300x40 line of text.
const cv::Mat& text_region() {
    // Drawn on the first call and kept, so both engines read the same pixels.
    static const cv::Mat img = [] {
        cv::Mat grey(40, 300, CV_8UC1, cv::Scalar(255));
        cv::putText(grey, "open the doors now", {6, 29}, cv::FONT_HERSHEY_SIMPLEX, 0.85,
                    cv::Scalar(0), 2, cv::LINE_AA);
        cv::Mat out;
        // Anti-aliased edge greys are forced to pure values: 128 becomes 0 and 129 becomes 255.
        cv::threshold(grey, out, 128, 255, cv::THRESH_BINARY);
        return out;
    }();
    return img;
}

// A prepared health readout "350/1000": white digits on black.
const cv::Mat& number_region() {
    static const cv::Mat img = [] {
        cv::Mat grey(40, 160, CV_8UC1, cv::Scalar(0));
        cv::putText(grey, "350/1000", {10, 30}, cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(255), 2,
                    cv::LINE_AA);
        cv::Mat out;
        cv::threshold(grey, out, 128, 255, cv::THRESH_BINARY);
        return out;
    }();
    return img;
}

// The fixed seed gives the same picture on every run, so timings stay comparable. The blur ties
// neighbouring pixels together and pulls extreme values towards the middle.
cv::Mat noise(cv::Size size, int seed) {
    cv::Mat m(size, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, {5, 5}, 0);
    return m;
}

// The engine is built before the timed loop, so its constructor is not counted. Google Benchmark
// calls this function again for each repetition, each time with a new engine.
template <class Engine>
void read_text(benchmark::State& state) {
    Engine engine(engine_config());
    OCRRecognizer ocr(engine);
    for (auto _ : state) {
        auto text = ocr.get_text(text_region());
        if (!text) {
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            state.SkipWithError("text read failed");
            break;
        }
        benchmark::DoNotOptimize(text);
    }
}

template <class Engine>
void read_number(benchmark::State& state) {
    Engine engine(engine_config());
    NumberRecognizer numbers(engine);
    for (auto _ : state) {
        auto n = NumberRecognizer::parse_number(numbers.recognize(number_region()));
        // Of the readout "350/1000" only the value before the slash passes, so a misread ends the
        // run instead of being timed as a good read.
        if (n != 350) {
            state.SkipWithError("number read failed");
            break;
        }
        benchmark::DoNotOptimize(n);
    }
}

template <class Engine>
void keyword_position(benchmark::State& state) {
    Engine engine(engine_config());
    OCRRecognizer ocr(engine);
    for (auto _ : state) {
        auto pos = ocr.find_keyword_position(text_region(), {"doors"});
        // Only a missing keyword fails the run; the position found is not compared with where the
        // word was drawn.
        if (!pos) {
            state.SkipWithError("keyword not found");
            break;
        }
        benchmark::DoNotOptimize(pos);
    }
}

void BM_TextRead_Library(benchmark::State& s) {
    read_text<LibraryOcrEngine>(s);
}
void BM_TextRead_Executable(benchmark::State& s) {
    read_text<ExecutableOcrEngine>(s);
}
void BM_NumberRead_Library(benchmark::State& s) {
    read_number<LibraryOcrEngine>(s);
}
void BM_NumberRead_Executable(benchmark::State& s) {
    read_number<ExecutableOcrEngine>(s);
}
void BM_KeywordPosition_Library(benchmark::State& s) {
    keyword_position<LibraryOcrEngine>(s);
}
void BM_KeywordPosition_Executable(benchmark::State& s) {
    keyword_position<ExecutableOcrEngine>(s);
}

void BM_TemplateMatch_64in400x300(benchmark::State& state) {
    const cv::Mat capture = noise({400, 300}, 1);
    cv::Mat templ;
    // The patch covers x 200 to 263 and y 150 to 213 of the capture itself. The conversion swaps
    // its channel order against the capture's and gives the template its own pixels instead of a
    // view into the capture.
    cv::cvtColor(capture(cv::Rect(200, 150, 64, 64)), templ, cv::COLOR_RGB2BGR);
    for (auto _ : state) {
        auto m = ImageRecognizer::match_template(capture, templ);
        benchmark::DoNotOptimize(m);
    }
}

void BM_ColorMatch_400x300(benchmark::State& state) {
    const cv::Mat capture = noise({400, 300}, 2);
    for (auto _ : state) {
        // A colour that is rare in the blurred noise, so every sample is examined.
        auto m = ColorRecognizer::match_color(capture, RgbColor{250, 5, 250}, 10);
        benchmark::DoNotOptimize(m);
    }
}

constexpr int kRepetitions = 5;

BENCHMARK(BM_TextRead_Library)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
// The count is fixed at 3 reads per repetition, 15 in all. Left to itself, the benchmark library
// sizes a run by this process's CPU time, which leaves out the work of a child process, and could
// run far more reads.
BENCHMARK(BM_TextRead_Executable)
    ->Iterations(3)
    ->Repetitions(kRepetitions)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberRead_Library)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberRead_Executable)
    ->Iterations(3)
    ->Repetitions(kRepetitions)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordPosition_Library)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordPosition_Executable)
    ->Iterations(3)
    ->Repetitions(kRepetitions)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TemplateMatch_64in400x300)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorMatch_400x300)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The library must see OMP_THREAD_LIMIT=1 before it loads, so restart with it.
    if (!ocr_thread_limit_in_effect()) {
        // The last argument replaces a value that is already set; execv passes the changed
        // environment on.
        setenv(OMP_THREAD_LIMIT_VARIABLE, "1", 1);
        // On success this does not return, so the lines below run only when the restart failed. It
        // comes before Initialize, which removes the flags it recognises from argv, so the new
        // process still gets them all.
        execv("/proc/self/exe", argv);
        std::perror("re-exec with OMP_THREAD_LIMIT=1");
        return 1;
    }
    if (engine_config()->executable().empty()) {
        std::fprintf(stderr, "bench_recognition: Tesseract is not installed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    zerivo::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& m = reporter.median_ms;
    std::printf("\nMedians per read (ms) and executable/library ratio:\n");
    // The names are put together to match the registered functions: "TextRead" gives
    // BM_TextRead_Library. After a rename on one side only, the row is silently left out.
    for (const char* what : {"TextRead", "NumberRead", "KeywordPosition"}) {
        const std::string lib = std::string("BM_") + what + "_Library";
        const std::string exe = std::string("BM_") + what + "_Executable";
        // Checking count first skips benchmarks that were filtered out and keeps operator[] from
        // adding zero entries; the last test prevents a division by zero.
        if (m.count(lib) && m.count(exe) && m[lib] > 0) {
            // With a library median of 10 ms, an executable median of 150 ms gives 15.0 and no
            // mark, while 149 ms gives 14.9 and is marked.
            std::printf("  %-16s library %8.2f  executable %8.2f  ratio %6.1fx%s\n", what, m[lib],
                        m[exe], m[exe] / m[lib], m[exe] / m[lib] >= 15.0 ? "" : "  (below 15x)");
        }
    }
    for (const char* other : {"BM_TemplateMatch_64in400x300", "BM_ColorMatch_400x300"}) {
        if (m.count(other)) {
            // Adding 3 skips the "BM_" prefix in the printed name.
            std::printf("  %-30s %8.3f ms\n", other + 3, m[other]);
        }
    }
    // A ratio below 15 is only marked in the table; the exit status stays 0.
    return 0;
}
