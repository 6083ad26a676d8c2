// What a text read of a busy screen region costs with the engine's options and the picture's
// polarity: a 400x300 region of a game-like screen (noise, a dark panel, four light HUD lines,
// two sprites), prepared and cut to its ink as the program does (dark ink on white), read with
// each way below: as the program reads it; with the cut's light ink on black, as the capture
// shows it; without the engine's second, inverted reading of poor lines; with other page
// segmentations. Prints the mean CPU time per read of each way, its ratio to the program's way,
// and how many of the lines' words each way read.
//
//   bench_read_options [FRAMES]      (WAY=<name> reads only that way, for a profiler)
//
// Run with OMP_THREAD_LIMIT=1 (as the program does).

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "hud_lines.h"
#include "recognition/ocr_engine.h"
#include "recognition/recognizers.h"
#include "support/sprites.h"
#include "vision/image_prep.h"

namespace {

using namespace zerivo;

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Scene {
    cv::Mat rgb;
    std::vector<std::string> words;
};

Scene busy_region(int k) {
    cv::RNG rng(static_cast<std::uint64_t>(k) + 1);
    cv::Mat m(300, 400, CV_8UC3);
    rng.fill(m, cv::RNG::UNIFORM, 40, 120);
    cv::GaussianBlur(m, m, {9, 9}, 0);
    cv::rectangle(m, {8, 8, 300, 150}, cv::Scalar(35, 30, 25), cv::FILLED);
    const auto lines = busy::hud_lines(rng);
    Scene s;
    for (int n = 0; n < 4; ++n) {
        busy::draw_hud_line(m, lines[n], {18, 40}, n);
        std::istringstream in(lines[n]);
        for (std::string w; in >> w;) {
            s.words.push_back(w);
        }
    }
    const auto place = [&](cv::Size size) {
        return cv::Point(10 + rng.uniform(0, 300 - size.width),
                         172 + rng.uniform(0, 120 - size.height));
    };
    const cv::Mat first = test::ui_sprite({44, 44}, 100 + k % 7);
    first.copyTo(m(cv::Rect(place(first.size()), first.size())));
    const cv::Mat second = test::ui_sprite({70, 30}, 200 + k % 5);
    second.copyTo(m(cv::Rect(place(second.size()), second.size())));
    cv::cvtColor(m, s.rgb, cv::COLOR_BGR2RGB);
    return s;
}

struct Way {
    const char* name;
    bool light_on_dark;  // the cut inverted back to the capture's polarity
    OcrOptions options;
};

OcrOptions with(std::initializer_list<std::pair<const char*, const char*>> vars, int psm = 6) {
    OcrOptions o = *parse_ocr_options(OCRRecognizer::TESSERACT_CONFIG);
    o.psm = psm;
    for (const auto& [k, v] : vars) {
        o.variables[k] = v;
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 30;
    auto config = std::make_shared<TesseractEngineConfig>();
    config->set("tesseract", find_tessdata_dir("tesseract"));
    LibraryOcrEngine engine(config);
    const std::vector<Way> ways = {
        {"program", false, with({})},
        {"light-on-dark", true, with({})},
        {"no-invert", false, with({{"tessedit_do_invert", "0"}})},
        {"psm4", false, with({}, 4)},
        {"psm11", false, with({}, 11)},
    };
    std::vector<double> ms(ways.size());
    std::vector<int> right(ways.size());
    int words = 0;
    for (int k = 0; k < frames; ++k) {
        const Scene s = busy_region(k);
        words += static_cast<int>(s.words.size());
        const PreparedImage p = crop_to_ink(prepare_for_reading(s.rgb));
        for (std::size_t w = 0; w < ways.size(); ++w) {
            if (const char* only = std::getenv("WAY"); only && std::string(only) != ways[w].name) {
                continue;
            }
            cv::Mat image = p.image.clone();
            const double start = cpu_ms();
            if (ways[w].light_on_dark) {
                cv::bitwise_not(image, image);
            }
            const auto text = engine.read_text(image, "eng", ways[w].options);
            const double spent = cpu_ms() - start;
            if (k > 0) {  // the first read of each way loads its engine
                ms[w] += spent;
            }
            for (const auto& word : s.words) {
                right[w] += text && text->find(word) != std::string::npos ? 1 : 0;
            }
        }
    }
    std::printf("%d busy regions, %d words\n", frames, words);
    for (std::size_t w = 0; w < ways.size(); ++w) {
        const double per = ms[w] / std::max(1, frames - 1);
        std::printf("  %-16s %7.1f ms/read  x%.2f  words %d/%d\n", ways[w].name, per,
                    per / (ms[0] / std::max(1, frames - 1)), right[w], words);
    }
    return 0;
}
