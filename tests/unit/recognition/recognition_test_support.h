#pragma once
// Helpers for the recognition tests: images rendered by the tests themselves, a local copy of
// the OCR image preparation, the installed Tesseract, and an engine with canned answers.

#include <unistd.h>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <vector>

#include "recognition/ocr_engine.h"

namespace zerivo::test {

// Grey, contrast 1.5 about the mean, 3x3 sharpen (32 centre, -2 around, /16), threshold at 128.
// Same steps as the program's preparation; kept here until the recognizers are wired to it.
inline cv::Mat prepare_for_ocr(const cv::Mat& rgb) {
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    const double mean = std::round(cv::mean(grey)[0]);
    cv::Mat contrast;
    grey.convertTo(contrast, CV_8U, 1.5, mean - 1.5 * mean);
    cv::Mat sharp = contrast.clone();
    for (int y = 1; y + 1 < contrast.rows; ++y) {
        for (int x = 1; x + 1 < contrast.cols; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int w = (dx == 0 && dy == 0) ? 32 : -2;
                    sum += w * contrast.at<uchar>(y + dy, x + dx);
                }
            }
            sharp.at<uchar>(y, x) = cv::saturate_cast<uchar>(sum / 16);
        }
    }
    cv::Mat out;
    cv::threshold(sharp, out, 128, 255, cv::THRESH_BINARY);
    return out;
}

// Black text on white, RGB, one line starting at (x, baseline).
inline cv::Mat render_line(const std::string& text, cv::Size size, int x, int baseline,
                           double scale = 1.0, int thickness = 2) {
    cv::Mat img(size, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::putText(img, text, {x, baseline}, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(0, 0, 0),
                thickness, cv::LINE_AA);
    return img;
}

// Black text on white, grey: `lines` lines of plain English words across `width` pixels. A page
// of 60 lines 1200 pixels wide takes the library some seconds to read whole.
inline cv::Mat render_page(int lines, int width) {
    static const char* const words[] = {"open", "the",   "doors", "now",  "quick", "brown",
                                        "fox",  "jumps", "over",  "lazy", "dog",   "river"};
    cv::Mat page(lines * 40 + 20, width, CV_8UC1, cv::Scalar(255));
    for (int l = 0; l < lines; ++l) {
        std::string text;
        for (int i = 0; text.size() < static_cast<std::size_t>(width / 18); ++i) {
            text += words[(l * 7 + i * 3) % 12];
            text += ' ';
        }
        cv::putText(page, text, {10, 35 + l * 40}, cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(0), 2,
                    cv::LINE_AA);
    }
    return page;
}

// The installed Tesseract executable, or empty.
inline std::string installed_tesseract() {
    return QStandardPaths::findExecutable(QStringLiteral("tesseract")).toStdString();
}

inline std::shared_ptr<TesseractEngineConfig> installed_engine_config() {
    auto config = std::make_shared<TesseractEngineConfig>();
    const std::string exe = installed_tesseract();
    config->set(exe, find_tessdata_dir(exe));
    return config;
}

// An engine that answers from tables and remembers what it was asked.
class CannedOcrEngine final : public OcrEngine {
public:
    std::optional<std::string> text;
    std::optional<std::vector<OcrWord>> words;
    std::string error = "canned failure";
    int text_reads = 0;
    int word_reads = 0;
    std::vector<OcrOptions> options_seen;
    std::vector<std::string> languages_seen;

    std::optional<std::string> read_text(const cv::Mat&, const std::string& lang,
                                         const OcrOptions& options, std::string* err) override {
        ++text_reads;
        options_seen.push_back(options);
        languages_seen.push_back(lang);
        if (!text && err) {
            *err = error;
        }
        return text;
    }
    std::optional<std::vector<OcrWord>> read_words(const cv::Mat&, const std::string& lang,
                                                   const OcrOptions& options,
                                                   std::string* err) override {
        ++word_reads;
        options_seen.push_back(options);
        languages_seen.push_back(lang);
        if (!words && err) {
            *err = error;
        }
        return words;
    }
};

// A fresh temporary folder, removed at the end of the test.
class TempDir {
public:
    TempDir() {
        const auto base = std::filesystem::temp_directory_path();
        for (int i = 0;; ++i) {
            path_ = base / ("zerivo_recog_" + std::to_string(QCoreApplication::applicationPid()) +
                            "_" + std::to_string(counter()++) + "_" + std::to_string(i));
            if (std::filesystem::create_directory(path_)) {
                break;
            }
        }
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string str(const std::string& name = {}) const {
        return name.empty() ? path_.string() : (path_ / name).string();
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path path_;
};

}  // namespace zerivo::test
