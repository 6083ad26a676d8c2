#pragma once
// Everything an OCRModule needs, driven in virtual time: the shared module services, a scripted
// OCR engine, and the fake screen seen through a recorder of capture times.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "module_fixture.h"
#include "modules/group_preview.h"
#include "modules/ocr_module.h"
#include "vision/image_prep.h"

namespace zerivo::ocr_test {

// Gives canned answers: texts in turn (the last one repeats), one word table for every read.
class ScriptedOcrEngine final : public OcrEngine {
public:
    void set_texts(std::vector<std::optional<std::string>> texts) {
        std::lock_guard lock(mutex_);
        texts_ = std::move(texts);
        next_ = 0;
    }
    void set_words(std::vector<OcrWord> words) {
        std::lock_guard lock(mutex_);
        words_ = std::move(words);
    }
    // Runs on the worker at every text read (before the answer is given).
    void on_read(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        on_read_ = std::move(fn);
    }
    int text_reads() const {
        std::lock_guard lock(mutex_);
        return text_reads_;
    }
    int word_reads() const {
        std::lock_guard lock(mutex_);
        return word_reads_;
    }
    std::vector<std::string> languages() const {
        std::lock_guard lock(mutex_);
        return languages_;
    }

    std::optional<std::string> read_text(const cv::Mat& image, const std::string& lang,
                                         const OcrOptions&, std::string*) override {
        std::function<void()> hook;
        std::optional<std::string> answer;
        {
            std::lock_guard lock(mutex_);
            EXPECT_EQ(image.type(), CV_8UC1);  // always the prepared image
            ++text_reads_;
            languages_.push_back(lang);
            if (!texts_.empty()) {
                answer = texts_[std::min(next_, texts_.size() - 1)];
                ++next_;
            }
            hook = on_read_;
        }
        if (hook) {
            hook();
        }
        return answer;
    }
    std::optional<std::vector<OcrWord>> read_words(const cv::Mat&, const std::string&,
                                                   const OcrOptions&, std::string*) override {
        std::lock_guard lock(mutex_);
        ++word_reads_;
        return words_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::optional<std::string>> texts_{std::string()};
    std::size_t next_ = 0;
    std::vector<OcrWord> words_;
    std::function<void()> on_read_;
    int text_reads_ = 0;
    int word_reads_ = 0;
    std::vector<std::string> languages_;
};

// The fake screen seen through a recorder of capture times. With `alternate` on, the watched
// area shows a different picture at every capture, so frame skipping never holds a read back.
class RecordingScreen final : public platform::Screen {
public:
    RecordingScreen(platform::FakePlatform& fake, Clock& clock) : fake_(fake), clock_(clock) {}

    // Two different pictures of the area (10, 10)-(70, 40): dark marks on white, one in each
    // corner of the area (so the read, cut to the ink, holds the whole area with the margin
    // around it) and a block on the left or on the right.
    static void paint(platform::FakePlatform& fake, bool variant) {
        fake.fill_rect(10, 10, 60, 30, 255, 255, 255);
        fake.fill_rect(10, 10, 1, 1, 0, 0, 0);
        fake.fill_rect(69, 39, 1, 1, 0, 0, 0);
        fake.fill_rect(variant ? 45 : 20, 15, 10, 10, 0, 0, 0);
    }

    void set_alternate(bool on) {
        std::lock_guard lock(mutex_);
        alternate_ = on;
    }
    std::vector<double> times() const {
        std::lock_guard lock(mutex_);
        return times_;
    }
    std::size_t count() const { return times().size(); }

    std::vector<platform::Monitor> monitors() override { return fake_.screen().monitors(); }
    platform::Status capture(platform::RgbImage& out, int& x, int& y) override {
        {
            std::lock_guard lock(mutex_);
            times_.push_back(clock_.seconds());
            if (alternate_) {
                variant_ = !variant_;
                paint(fake_, variant_);
            }
        }
        return fake_.screen().capture(out, x, y);
    }

private:
    platform::FakePlatform& fake_;
    Clock& clock_;
    mutable std::mutex mutex_;
    std::vector<double> times_;
    bool alternate_ = false;
    bool variant_ = false;
};

class OcrModuleTest : public module_test::ModuleFixture<ScriptedOcrEngine> {
protected:
    static constexpr Region kRegion{10, 10, 70, 40};  // centre (40, 25)

    // A word of the engine's table placed in the enlarged region's pixels: the engine's
    // picture is the enlarged region cut to its ink, with the margin around it.
    static OcrWord region_word(int left, int top, int width, int height, std::string text,
                               int level = 5) {
        return {level, left + INK_MARGIN, top + INK_MARGIN, width, height, std::move(text)};
    }

    OcrModuleTest() {
        fake.set_monitors({{0, 0, 200, 100, true}});
        fake.fill_screen(0, 0, 0);
        RecordingScreen::paint(fake, false);
        fake.set_time_source([this] { return clock.seconds() - t0; });
        module = std::make_unique<OCRModule>(make_context(screenshots, seeded_random(7)));
    }

    ~OcrModuleTest() override {
        finish_run();
        module.reset();
    }

    // Stops the run and lets every worker end; the clock is back in manual mode afterwards.
    void finish_run() {
        module->stop_monitoring();
        clock.set_auto_advance(true);  // parked workers wake and see the stop
        EXPECT_TRUE(module->wait_for_workers(std::chrono::seconds(2)));
        clock.set_auto_advance(false);
    }

    void clear_log() { log.clear(); }

    // What the application's module starter does: stop, log, start.
    int start_module(const std::string& name, const std::function<int()>& start) override {
        EXPECT_EQ(name, "ocr");
        module->stop_monitoring();
        log_fn("开始文字识别");
        return start();
    }

    // An enabled group over kRegion, read every second, that only logs what it reads.
    std::shared_ptr<OcrGroup> add_group(std::optional<Region> region = kRegion) {
        auto g = model.add_ocr_group();
        g->enabled->set(true);
        g->region.set(region);
        g->interval->set("1");
        g->keywords->set("");
        g->key->set("");
        g->click->set(false);
        g->alarm->set(false);
        return g;
    }

    int start() {
        const int n = module->start_monitoring();
        t0 = clock.seconds();
        return n;
    }

    // Virtual seconds since start().
    double elapsed() const { return clock.seconds() - t0; }

    // Lets the worker run `seconds` of virtual time; it is parked in a sleep afterwards.
    void run(double seconds) { clock.run_for(Clock::from_seconds(seconds)); }

    // Runs in small steps until `done` holds (at most `limit` virtual seconds).
    bool run_until(const std::function<bool()>& done, double limit = 120) {
        while (!done()) {
            if (elapsed() > limit) {
                return false;
            }
            run(0.5);
        }
        return true;
    }

    std::vector<std::string> lines() const { return log.lines(); }
    // Lines holding `part`.
    int count(const std::string& part) const { return log.count_containing(part); }
    // Position of the first line holding `part`, or -1.
    int position(const std::string& part) const { return log.position(part); }
    int events(platform::SynthEvent::Kind kind) const {
        const auto all = fake.events();
        return static_cast<int>(std::count_if(
            all.begin(), all.end(), [&](const platform::SynthEvent& e) { return e.kind == kind; }));
    }

    platform::FakePlatform& fake = platform;
    RecordingScreen screen{fake, clock};
    ScreenshotManager screenshots{screen, clock};
    GroupPreview preview{{screenshots, engine, fake.windows(), clock}};
    double t0 = 0;
    std::unique_ptr<OCRModule> module;
};

}  // namespace zerivo::ocr_test
