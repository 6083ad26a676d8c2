// Every way the program ends, or a worker fails, while a module holds a key down: the key-up
// goes out before the end. The whole application runs on the fake platform in virtual time that
// only the test moves; each module is given an hour-long hold, so a key that comes up at all
// came up because of the ending, not because its hold ran out.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "app/zerivo_ocr.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "platform/fake/fake_platform.h"
#include "platform/process_env.h"

namespace fs = std::filesystem;
using namespace zerivo;
using namespace std::chrono_literals;
using platform::SynthEvent;

namespace {

// The release service is never asked from these tests.
struct OfflineReleaseService final : update::ReleaseFetcher {
    void fetch(const std::string&, int, std::function<void(update::FetchResult)>) override {}
};

constexpr const char* kHour = "3600000";  // ms: a hold no test waits out

struct SilentUi final : UiShell {
    std::function<void()> close_request;
    void init_theme() override {}
    void create_main_window(const std::string&, int, int, int, int,
                            std::function<void()> on_close) override {
        close_request = std::move(on_close);
    }
    bool set_window_icon(const std::string&) override { return true; }
    void create_layout(ZerivoOCR&) override {}
    void show_message(const std::string&, const std::string&) override {}
    bool ask_yes_no(const std::string&, const std::string&, const std::string&,
                    const std::string&) override {
        return false;
    }
    void process_events() override {}
    int run_event_loop() override { return 0; }
    void quit_event_loop() override {}
    void destroy_window() override {}
};

// Reads "20/100 door" for every look: a keyword for the text groups, a low number for the
// number groups.
struct FixedReader final : OcrEngine {
    std::optional<std::string> read_text(const cv::Mat&, const std::string&, const OcrOptions&,
                                         std::string*) override {
        return std::string("20/100 door");
    }
    std::optional<std::vector<OcrWord>> read_words(const cv::Mat&, const std::string&,
                                                   const OcrOptions&, std::string*) override {
        return std::nullopt;
    }
};

// The fake platform, noting which thread holds each key down.
class HolderPlatform final : public platform::Platform {
public:
    explicit HolderPlatform(platform::FakePlatform& fake) : fake_(fake), input_(*this) {}

    bool holds_a_key_on_this_thread() const {
        std::lock_guard lock(mutex_);
        for (const auto& [key, thread] : holders_) {
            if (thread == std::this_thread::get_id()) {
                return true;
            }
        }
        return false;
    }

    std::string os_name() const override { return fake_.os_name(); }
    platform::Capabilities capabilities() const override { return fake_.capabilities(); }
    platform::Screen& screen() override { return fake_.screen(); }
    platform::InputSynth& input() override { return input_; }
    platform::Windows& windows() override { return fake_.windows(); }
    platform::Permissions& permissions() override { return fake_.permissions(); }
    std::unique_ptr<platform::GlobalListener> make_keyboard_listener(
        platform::KeyCallback on_press, platform::KeyCallback on_release) override {
        return fake_.make_keyboard_listener(std::move(on_press), std::move(on_release));
    }
    std::unique_ptr<platform::GlobalListener> make_mouse_listener(
        platform::MouseCallback on_event) override {
        return fake_.make_mouse_listener(std::move(on_event));
    }

private:
    struct Input final : platform::InputSynth {
        explicit Input(HolderPlatform& p) : p(p) {}
        bool has_key(const std::string& name) const override {
            return p.fake_.input().has_key(name);
        }
        platform::Status key_down(const std::string& name) override {
            auto s = p.fake_.input().key_down(name);
            if (s) {
                std::lock_guard lock(p.mutex_);
                p.holders_[name] = std::this_thread::get_id();
            }
            return s;
        }
        platform::Status key_up(const std::string& name) override {
            auto s = p.fake_.input().key_up(name);
            std::lock_guard lock(p.mutex_);
            p.holders_.erase(name);
            return s;
        }
        platform::Status move_pointer(int x, int y) override {
            return p.fake_.input().move_pointer(x, y);
        }
        platform::Status button_down(const std::string& b) override {
            return p.fake_.input().button_down(b);
        }
        platform::Status button_up(const std::string& b) override {
            return p.fake_.input().button_up(b);
        }
        std::optional<std::pair<int, int>> pointer_position() override {
            return p.fake_.input().pointer_position();
        }
        HolderPlatform& p;
    };

    platform::FakePlatform& fake_;
    Input input_;
    mutable std::mutex mutex_;
    std::map<std::string, std::thread::id> holders_;
};

// Virtual time in which, once armed, the next wait that wakes on a thread holding a key fails
// with an exception: an error in the middle of that worker's hold.
class FailingClock final : public Clock {
public:
    FailingClock(VirtualClock& inner, HolderPlatform& holders) : inner_(inner), holders_(holders) {}
    void fail_holders_next_wake() { armed_ = true; }
    bool failed() const { return failed_; }

    TimePoint now() const override { return inner_.now(); }
    WallTime wall_now() const override { return inner_.wall_now(); }
    bool wait_for(Duration d) override {
        fail_if_armed();  // armed before the holder had parked in this wait
        const bool full = inner_.wait_for(d);
        fail_if_armed();
        return full;
    }

private:
    void fail_if_armed() {
        if (armed_ && holders_.holds_a_key_on_this_thread() && armed_.exchange(false)) {
            failed_ = true;
            throw std::runtime_error("时钟故障");
        }
    }

    VirtualClock& inner_;
    HolderPlatform& holders_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> failed_{false};
};

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

const Region kRegion{10, 10, 60, 40};

enum class Ending { StopHotKey, WindowClose, TerminationSignal, WorkerError };

const char* ending_name(Ending e) {
    switch (e) {
        case Ending::StopHotKey:
            return "StopHotKey";
        case Ending::WindowClose:
            return "WindowClose";
        case Ending::TerminationSignal:
            return "TerminationSignal";
        case Ending::WorkerError:
            break;
    }
    return "WorkerError";
}

class KeyReleaseOnExit : public ::testing::TestWithParam<std::tuple<const char*, Ending>> {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        root = fs::temp_directory_path() /
               ("zerivo_release_" + std::to_string(::getpid()) + "_" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::remove_all(root);
        for (const char* d : {"home", "cwd", "prog"}) {
            fs::create_directories(root / d);
        }
        fake.set_time_source([this] { return virtual_clock.seconds(); });
        // A red square with a green core inside the watched region (image groups find it),
        // on a colour the colour watch looks for.
        fake.fill_rect(kRegion.x1, kRegion.y1, 50, 30, 200, 30, 40);
        fake.fill_rect(20, 18, 12, 12, 250, 250, 250);
        fake.fill_rect(24, 22, 4, 4, 0, 160, 0);
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(root);
    }

    void make_app() {
        AppEnvironment env;
        auto wrapped = std::make_unique<HolderPlatform>(fake);
        holders = wrapped.get();
        clock = std::make_unique<FailingClock>(virtual_clock, *holders);
        env.platform = std::move(wrapped);
        auto shell = std::make_unique<SilentUi>();
        ui = shell.get();
        env.ui = std::move(shell);
        env.clock = clock.get();
        env.release_fetcher = std::make_unique<OfflineReleaseService>();
        env.dispatcher = &dispatcher;
        env.program_dir = root / "prog";
        env.ocr_engine = std::make_unique<FixedReader>();
        platform::PlatformEnvironment p;
        p.os_name = "Plan9";  // finds no engine of its own: the reader above stands in
        p.home_dir = root / "home";
        p.current_dir = root / "cwd";
        p.program_dir = root / "prog";
        auto xdg = (root / "xdg").string();
        p.getenv = [xdg](const std::string& name) -> std::optional<std::string> {
            return name == "XDG_CONFIG_HOME" ? std::optional<std::string>(xdg) : std::nullopt;
        };
        env.platform_environment = p;
        virtual_clock.set_auto_advance(true);  // start-up may wait; no worker runs yet
        app = std::make_unique<ZerivoOCR>(std::move(env));
        virtual_clock.set_auto_advance(false);
        app->run();
        app->tesseract_available = true;
    }

    // One group (or setting) of `module` that presses "a" for an hour, its switch the only one.
    void configure(const std::string& module) {
        Settings& s = app->settings();
        for (auto& [name, var] : s.module_check_vars) {
            var->set(false);
        }
        const std::string row = module == "color" ? "script" : module;
        s.module_check_vars.at(row)->set(true);
        auto hold = [](auto& group) {
            group->key->set("a");
            group->delay_min->set(kHour);
            group->delay_max->set(kHour);
        };
        SettingsModel& m = app->model();
        if (module == "ocr") {
            auto g = m.ocr_groups.at(0);
            g->enabled->set(true);
            g->region.set(kRegion);
            g->interval->set("1");
            g->keywords->set("door");
            g->click->set(false);
            hold(g);
        } else if (module == "timed") {
            auto g = m.timed_groups.at(0);
            g->enabled->set(true);
            g->interval->set("1");
            hold(g);
        } else if (module == "number") {
            auto g = m.number_regions.at(0);
            g->enabled->set(true);
            g->region.set(kRegion);
            g->threshold->set("50");
            hold(g);
        } else if (module == "image") {
            auto g = m.image_groups.at(0);
            g->enabled->set(true);
            g->region.set(kRegion);
            cv::Mat templ(12, 12, CV_8UC3, cv::Scalar(250, 250, 250));
            cv::rectangle(templ, cv::Rect(4, 4, 4, 4), cv::Scalar(0, 160, 0), cv::FILLED);
            g->template_image.set(templ);
            g->threshold->set("80");
            g->interval->set("1");
            g->pause->set("0");
            g->click->set(false);
            hold(g);
        } else if (module == "background") {
            // A window of its own, covered by nothing here, showing the text the reader gives.
            platform::FakeWindow w;
            w.info.id = 77;
            w.info.title = "covered game";
            w.info.outer = {300, 200, 120, 80};
            w.info.client = w.info.outer;
            w.content.width = 120;
            w.content.height = 80;
            w.content.pixels.assign(120 * 80 * 3, 128);
            for (int y = 30; y < 40; ++y) {  // a line of text in the watched part
                std::fill_n(w.content.pixels.begin() + (y * 120 + 30) * 3, 50 * 3, 250);
            }
            fake.add_window(w);
            app->background_manager().set_target_window(77);
            auto g = m.add_background_group("ocr");
            g->enabled->set(true);
            g->region.set(WindowRegion{10, 10, 110, 70});
            g->interval->set("1");
            g->keywords->set("door");
            hold(g);
        } else if (module == "script") {
            s.script_text->set("KeyDown \"a\", 1\nDelay 3600000\nKeyUp \"a\", 1\n");
        } else if (module == "color") {
            // The script switch brings the colour watch along; its own script holds nothing.
            s.script_text->set("Delay 3600000\n");
            s.color_enabled->set(true);
            s.target_color.set(RgbColor{200, 30, 40});
            s.tolerance_var->set("10");
            s.interval_var->set("1");
            s.color_recognition_region.set(kRegion);
            s.color_commands->set("KeyDown \"a\", 1\nDelay 3600000\nKeyUp \"a\", 1\n");
        }
    }

    void hot_key(const std::string& name) {
        fake.feed_key(platform::KeyEvent{true, "", name, 0});
        fake.feed_key(platform::KeyEvent{false, "", name, 0});
        dispatcher.pump();
    }

    // Starts with the start hot key and moves time on in short steps until "a" is down.
    bool start_until_held() {
        hot_key("f10");
        return eventually([&] {
            if (fake.held_keys().count("a") == 1) {
                return true;
            }
            if (virtual_clock.sleepers() > 0) {
                virtual_clock.advance(100ms);
            }
            return false;
        });
    }

    // The last event of key "a" is its key-up.
    bool a_came_up() const {
        std::optional<SynthEvent::Kind> last;
        for (const auto& e : fake.events()) {
            if (e.name == "a") {
                last = e.kind;
            }
        }
        return last == SynthEvent::Kind::KeyUp;
    }

    fs::path root;
    platform::FakePlatform fake;
    VirtualClock virtual_clock;
    ManualDispatcher dispatcher{virtual_clock};
    HolderPlatform* holders = nullptr;    // owned by the application
    std::unique_ptr<FailingClock> clock;  // outlives the application
    SilentUi* ui = nullptr;
    std::unique_ptr<ZerivoOCR> app;
};

}  // namespace

TEST_P(KeyReleaseOnExit, TheHeldKeyComesUpBeforeTheEnd) {
    const std::string module = std::get<0>(GetParam());
    const Ending ending = std::get<1>(GetParam());
    make_app();
    configure(module);
    ASSERT_TRUE(start_until_held());
    const auto held_since = virtual_clock.now();

    switch (ending) {
        case Ending::StopHotKey:
            hot_key("f12");
            EXPECT_TRUE(app->system_stopped().get());
            break;
        case Ending::WindowClose:
            ui->close_request();
            EXPECT_EQ(app->stage(), ZerivoOCR::Stage::ShutDown);
            break;
        case Ending::TerminationSignal: {
            // The request arrives as the signal handler leaves it; the window's handler of it
            // runs the same shutdown as the close button.
            const int fd = platform::termination_request_fd();
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::raise(SIGTERM), 0);
            pollfd ready{fd, POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, 5000), 1);
            platform::drain_termination_requests(fd);
            app->exit_program();
            EXPECT_EQ(app->stage(), ZerivoOCR::Stage::ShutDown);
            break;
        }
        case Ending::WorkerError: {
            // The holding worker's next wake fails; nobody stops anything.
            const std::size_t before = fake.events().size();
            clock->fail_holders_next_wake();
            // The holder may not have parked in its wait yet when time first moves on; a wait
            // begun after that advance needs another.
            for (int i = 0; i < 25 && !clock->failed(); ++i) {
                virtual_clock.advance(2h);
                eventually([&] { return clock->failed(); }, 200ms);
            }
            ASSERT_TRUE(clock->failed());
            EXPECT_TRUE(eventually([&] {
                const auto events = fake.events();
                return std::any_of(events.begin() + static_cast<std::ptrdiff_t>(before),
                                   events.end(), [](const SynthEvent& e) {
                                       return e.kind == SynthEvent::Kind::KeyUp && e.name == "a";
                                   });
            }));
            EXPECT_FALSE(app->system_stopped().get());
            if (module == "script") {
                return;  // a script goes on after a failed command, and presses "a" again
            }
            break;
        }
    }
    EXPECT_TRUE(fake.held_keys().empty());
    EXPECT_TRUE(a_came_up());
    if (ending != Ending::WorkerError) {
        EXPECT_EQ(virtual_clock.now(), held_since);  // cut short, not waited out
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryModuleAndEnding, KeyReleaseOnExit,
    ::testing::Combine(::testing::Values("ocr", "timed", "number", "image", "script", "color",
                                         "background"),
                       ::testing::Values(Ending::StopHotKey, Ending::WindowClose,
                                         Ending::TerminationSignal, Ending::WorkerError)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param)) + "_" + ending_name(std::get<1>(info.param));
    });
