// The "测试" of a text group, pressed again and again: each press as a look on a thread of its
// own (every press loads Tesseract, as one thread per press did) against the looks queued on one
// lasting thread (the first press loads, later ones reuse). Prints the median time of a press
// each way and the ratios.
//
// Run with OMP_THREAD_LIMIT=1 (as the program does). An optional argument: presses per way (9).

#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/job_thread.h"
#include "recognition/looks.h"
#include "recognition/ocr_engine.h"

namespace {

using namespace zerivo;
using Ms = std::chrono::duration<double, std::milli>;

// A game-like line: light text on a dark bar, as a text group's region shows it.
cv::Mat screen_line() {
    cv::Mat rgb(48, 380, CV_8UC3, cv::Scalar(30, 30, 40));
    cv::putText(rgb, "The DOOR is open now", {8, 34}, cv::FONT_HERSHEY_SIMPLEX, 1.0,
                cv::Scalar(235, 235, 235), 2, cv::LINE_AA);
    return rgb;
}

// One press: a fresh looker, as the preview makes for each press.
double press(OcrEngine& engine, const cv::Mat& picture) {
    const auto t0 = std::chrono::steady_clock::now();
    TextLooker looker(engine);
    const TextLook seen = looker.look({picture, {0, 0}}, {"door", "eng", true});
    const double ms = Ms(std::chrono::steady_clock::now() - t0).count();
    if (!seen.found) {
        std::fprintf(stderr, "the look did not find the keyword\n");
        std::exit(1);
    }
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::max(2, std::atoi(argv[1])) : 9;
    const std::string exe = QStandardPaths::findExecutable("tesseract").toStdString();
    auto config = std::make_shared<TesseractEngineConfig>();
    config->set(exe, find_tessdata_dir(exe));
    LibraryOcrEngine engine(config);
    const cv::Mat picture = screen_line();

    // A thread per press: each loads its engine.
    std::vector<double> own_thread;
    for (int i = 0; i < presses; ++i) {
        std::thread([&] { own_thread.push_back(press(engine, picture)); }).join();
    }

    // One lasting thread: the first press loads, the others reuse.
    const long long loads_before = LibraryOcrEngine::loads();
    std::vector<double> lasting;
    {
        JobThread worker;
        for (int i = 0; i < presses; ++i) {
            std::promise<double> done;
            worker.post([&] { done.set_value(press(engine, picture)); });
            lasting.push_back(done.get_future().get());
        }
    }
    const long long lasting_loads = LibraryOcrEngine::loads() - loads_before;
    const std::vector<double> later(lasting.begin() + 1, lasting.end());

    std::printf("presses per way: %d (OMP_THREAD_LIMIT=%s)\n", presses,
                std::getenv("OMP_THREAD_LIMIT") ? std::getenv("OMP_THREAD_LIMIT") : "unset");
    std::printf("thread per press:  median %.1f ms a press\n", median(own_thread));
    std::printf("lasting thread:    first %.1f ms, later median %.1f ms (%lld engine load)\n",
                lasting.front(), median(later), lasting_loads);
    std::printf("second press / first press (lasting thread): %.3f\n", lasting[1] / lasting[0]);
    std::printf("later press (lasting) / press (thread per press): %.3f\n",
                median(later) / median(own_thread));
    return 0;
}
