#pragma once
// The timed and number module tests: the shared module services, an OCR engine that gives the
// number module the reading a test sets, and helpers that move virtual time from deadline to
// deadline while the workers park in between.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "module_fixture.h"
#include "modules/number_module.h"
#include "modules/timed_module.h"

namespace zerivo::test {

using platform::SynthEvent;

// Answers every read with the text it was last given; remembers what it was shown.
class ScriptedOcrEngine final : public OcrEngine {
public:
    void answer(std::optional<std::string> text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }
    int reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    cv::Mat last_image() const {
        std::lock_guard lock(mutex_);
        return last_image_.clone();
    }
    OcrOptions last_options() const {
        std::lock_guard lock(mutex_);
        return last_options_;
    }

    std::optional<std::string> read_text(const cv::Mat& image, const std::string&,
                                         const OcrOptions& options, std::string* error) override {
        std::lock_guard lock(mutex_);
        ++reads_;
        last_image_ = image.clone();
        last_options_ = options;
        if (!text_ && error) {
            *error = "scripted failure";
        }
        return text_;
    }
    std::optional<std::vector<OcrWord>> read_words(const cv::Mat&, const std::string&,
                                                   const OcrOptions&, std::string*) override {
        return std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    int reads_ = 0;
    cv::Mat last_image_;
    OcrOptions last_options_;
};

using module_test::kAlarmLine;

// The fake screen, by default showing a different picture at every capture (a white run on a
// black row from (100, 100), inside the number tests' region, a pixel longer at each capture:
// a change of the marks' shape, which the preparation and the cut to the ink keep), as a live
// readout does: every cycle then reads its frame. Turned off, the screen stays as painted.
class LiveScreen final : public platform::Screen {
public:
    explicit LiveScreen(platform::FakePlatform& fake) : fake_(fake) {}
    void set_live(bool on) {
        std::lock_guard lock(mutex_);
        live_ = on;
    }
    std::vector<platform::Monitor> monitors() override { return fake_.screen().monitors(); }
    platform::Status capture(platform::RgbImage& out, int& x, int& y) override {
        {
            std::lock_guard lock(mutex_);
            if (live_) {
                fake_.fill_rect(100, 100, 64, 1, 0, 0, 0);
                fake_.fill_rect(100, 100, 1 + ++frames_ % 64, 1, 255, 255, 255);
            }
        }
        return fake_.screen().capture(out, x, y);
    }

private:
    platform::FakePlatform& fake_;
    std::mutex mutex_;
    bool live_ = true;
    int frames_ = 0;
};

class TimedNumberFixture : public module_test::ModuleFixture<ScriptedOcrEngine> {
protected:
    TimedNumberFixture() {
        platform.set_time_source([this] { return clock.seconds(); });
        t0 = clock.seconds();
        log.clear();  // the input controller's start-up line
    }

    ~TimedNumberFixture() override {
        state.set_running(false);
        timed->stop_timed_tasks();
        number->stop_number_recognition();
        drain();
        timed.reset();
        number.reset();
    }

    // Moves time on until every stopped worker has reached its next check and ended.
    bool drain() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (live() > 0 && std::chrono::steady_clock::now() < limit) {
            clock.advance(std::chrono::seconds(1));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return live() == 0;
    }

    int live() const { return timed->live_workers() + number->live_workers(); }

    // Waits (real time, bounded) until `n` workers sleep in virtual time; n < 0: every live one.
    bool park(int n = -1) {
        // A sleeper whose deadline has passed still counts as sleeping until it wakes: let
        // every such one wake first (a zero-length run waits for exactly that).
        clock.run_for(Clock::Duration::zero(), 0);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < limit) {
            const int want = n < 0 ? live() : n;
            if (clock.sleepers() >= want) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }

    // Seconds of virtual time since the fixture was built.
    double elapsed() const { return clock.seconds() - t0; }

    // Moves virtual time from deadline to deadline until `seconds` (since the fixture was
    // built) are reached, letting every worker park in between. Ends parked.
    void run_until(double seconds) {
        while (elapsed() < seconds - 1e-9) {
            ASSERT_TRUE(park()) << "workers did not settle at " << elapsed();
            if (!clock.advance_to_next_deadline()) {
                break;
            }
        }
        ASSERT_TRUE(park()) << "workers did not settle at " << elapsed();
    }

    // Times (since the fixture was built) of the synthesiser's events of one kind and name.
    std::vector<double> times_of(SynthEvent::Kind kind, const std::string& name = "") const {
        std::vector<double> out;
        for (const auto& e : platform.events()) {
            if (e.kind == kind && (name.empty() || e.name == name)) {
                out.push_back(e.time - t0);
            }
        }
        return out;
    }

    std::shared_ptr<TimedGroup> add_timed(const std::string& interval, const std::string& key,
                                          const std::string& hold = "50") {
        auto g = model.add_timed_group();
        g->enabled->set(true);
        g->interval->set(interval);
        g->key->set(key);
        g->delay_min->set(hold);
        g->delay_max->set(hold);
        return g;
    }

    std::shared_ptr<NumberRegion> add_number(const std::optional<Region>& region,
                                             const std::string& threshold, const std::string& key,
                                             const std::string& hold = "50") {
        auto r = model.add_number_region();
        r->enabled->set(true);
        r->region.set(region);
        r->threshold->set(threshold);
        r->key->set(key);
        r->delay_min->set(hold);
        r->delay_max->set(hold);
        return r;
    }

    // The application's module starter: stop, "开始{label}", start, "没有启用任何{label}".
    int start_module(const std::string& name, const std::function<int()>& start) override {
        const std::string label = name == "timed" ? "定时功能" : "数字识别";
        if (name == "timed") {
            timed->stop_timed_tasks();
        } else {
            number->stop_number_recognition();
        }
        log.add("开始" + label);
        const int started = start();
        if (started == 0) {
            log.add("没有启用任何" + label);
        }
        return started;
    }

    ScriptedOcrEngine& ocr = engine;
    LiveScreen screen{platform};
    ScreenshotManager screenshots{screen, clock};
    // Every key hold lasts its minimum.
    ModuleContext ctx = make_context(screenshots, [](int lo, int) { return lo; });
    double t0 = 0;
    std::unique_ptr<TimedModule> timed = std::make_unique<TimedModule>(ctx);
    std::unique_ptr<NumberModule> number = std::make_unique<NumberModule>(ctx);
};

}  // namespace zerivo::test
