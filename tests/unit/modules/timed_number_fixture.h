#pragma once
// Everything a ModuleContext refers to, for the timed and number module tests: virtual time, a
// hand-pumped dispatcher, the fake platform, the real input controller and screenshot manager,
// a scripted OCR engine and the alarm on SDL's dummy audio driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "modules/module_context.h"
#include "modules/number_module.h"
#include "modules/timed_module.h"
#include "platform/fake/fake_platform.h"

namespace zerivo::test {

using platform::SynthEvent;

// Log lines from any thread.
class LogRecorder {
public:
    void add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    int count(const std::string& line) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
    }
    // The lines that are not the input controller's own (down, up, move, button).
    std::vector<std::string> module_lines() const {
        std::vector<std::string> out;
        for (const auto& l : lines()) {
            if (l.rfind("执行: ", 0) != 0) {
                out.push_back(l);
            }
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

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

// What the alarm logs when a group's switch is on: the tests leave the alarm file unset, so a
// played alarm is seen in the log without making a sound.
inline const std::string kAlarmLine = "未设置有效的全局报警声音文件";

class TimedNumberFixture : public ::testing::Test {
protected:
    TimedNumberFixture() {
        platform.set_time_source([this] { return clock.seconds(); });
        ctx.random = [](int lo, int) { return lo; };  // holds last their minimum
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
    int start_module(const std::string& name, const std::function<int()>& start) {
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

    // SDL's silent driver for this fixture's alarm; the previous setting comes back afterwards.
    struct DummyAudio {
        DummyAudio() {
            if (const char* old = std::getenv("SDL_AUDIODRIVER")) {
                previous = old;
            }
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        }
        ~DummyAudio() {
            if (previous) {
                ::setenv("SDL_AUDIODRIVER", previous->c_str(), 1);
            } else {
                ::unsetenv("SDL_AUDIODRIVER");
            }
        }
        std::optional<std::string> previous;
    };

    DummyAudio dummy_audio_;
    VirtualClock clock;
    ManualDispatcher dispatcher{clock};
    platform::FakePlatform platform;
    LogRecorder log;
    LogFn log_fn = [this](const std::string& l) { log.add(l); };
    SettingsModel model{dispatcher};
    AppState state;
    AtomicBool system_stopped;
    InputController input{platform, clock, InputController::Hooks{log_fn, {}}};
    ClickHandler clicks{input, state, system_stopped, log_fn};
    ScreenshotManager screenshots{platform.screen(), clock};
    ScriptedOcrEngine ocr;
    NumberCache number_cache;
    AlarmModule alarm{
        AlarmContext{"", model.settings.alarm_sound_path, model.settings.alarm_volume, log_fn}};
    ModuleContext ctx{clock,
                      dispatcher,
                      log_fn,
                      state,
                      system_stopped,
                      model,
                      input,
                      clicks,
                      screenshots,
                      ocr,
                      number_cache,
                      alarm,
                      [] { return true; },
                      {},
                      [this](const std::string& name, const std::function<int()>& start) {
                          return start_module(name, start);
                      },
                      {}};
    double t0 = 0;
    std::unique_ptr<TimedModule> timed = std::make_unique<TimedModule>(ctx);
    std::unique_ptr<NumberModule> number = std::make_unique<NumberModule>(ctx);
};

}  // namespace zerivo::test
