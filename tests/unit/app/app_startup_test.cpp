// Start-up and shutdown of the application object with the fake platform, a recording UI and
// virtual time.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <typeinfo>

#include "app/startup_failure.h"
#include "app/zerivo_ocr.h"
#include "app_startup_fixture.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "platform/fake/fake_platform.h"

namespace fs = std::filesystem;
using namespace zerivo;

using namespace zerivo::testing_app;

// Drives the whole application object through start-up, running and shutdown, and checks it from
// outside: by the recorded UI calls, the saved configuration, the log file and the fake platform's
// events. Deferred work moves on when a test advances the virtual clock and pumps the dispatcher,
// so both steps are needed before its result is read. Tests of the controller swap table modules
// for recording ones with adopt and watch the order of starts and stops. Their recorders are
// declared before the application, or shared, because modules are stopped again when it is
// destroyed.
TEST_F(AppStartup, FirstRunCreatesFolderKeepsDefaultsAndSavesOnceAfterOneSecond) {
    ZerivoOCR app(environment());
    EXPECT_EQ(ui->title, "Zerivo OCR v2.3.0");
    EXPECT_EQ(std::vector<int>({ui->width, ui->height, ui->min_width, ui->min_height}),
              std::vector<int>({1050, 700, 950, 600}));
    EXPECT_EQ(ui->calls, (std::vector<std::string>{"init_theme", "create_main_window",
                                                   "create_layout"}));  // no icon file here
    const fs::path config = root / "xdg" / "ZerivoOCR" / "zerivo_config.json";
    EXPECT_EQ(app.config_file_path(), config);
    EXPECT_EQ(app.model().ocr_groups.size(), 2u);
    EXPECT_EQ(app.model().timed_groups.size(), 3u);
    EXPECT_EQ(app.model().number_regions.size(), 2u);
    EXPECT_EQ(app.model().image_groups.size(), 2u);
    EXPECT_EQ(app.model().background_groups.size(), 0u);
    EXPECT_FALSE(fs::exists(config));

    app.run();
    dispatcher.pump();
    // 900 ms is short of the one-second delay; the 150 ms below bring the total to 1050 ms and let
    // the save through.
    clock.advance(std::chrono::milliseconds(900));
    dispatcher.pump();
    EXPECT_FALSE(fs::exists(config));
    clock.advance(std::chrono::milliseconds(150));
    dispatcher.pump();
    ASSERT_TRUE(fs::exists(config));
    const std::string first = read_file(config);
    EXPECT_NE(first.find("\"version\": \"2.3.0\""), std::string::npos);
    clock.advance(std::chrono::seconds(5));
    dispatcher.pump();
    EXPECT_EQ(read_file(config), first);  // one save, not a stream of them

    const std::string log = read_file(root / "cwd" / "zerivo.log");
    EXPECT_NE(log.find("] [Linux] 日志文件路径: " + (root / "cwd" / "zerivo.log").string()),
              std::string::npos);
}

TEST_F(AppStartup, NoEngineShowsTheHintAfterTheLoopStarts) {
    ZerivoOCR app(environment("Plan9"));
    EXPECT_FALSE(app.tesseract_available);
    EXPECT_EQ(app.settings().status_var->get(), "Tesseract未配置");
    // Construction already knows that the engine is missing but shows no box yet; the hint comes
    // after run(), once the clock has moved and the dispatcher is pumped.
    EXPECT_TRUE(ui->messages.empty());
    app.run();
    dispatcher.pump();
    clock.advance(std::chrono::milliseconds(100));
    dispatcher.pump();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].first, "提示");
    EXPECT_EQ(ui->messages[0].second,
              "未检测到Tesseract OCR引擎，请在设置中配置Tesseract路径后使用文字识别功能！");
}

TEST_F(AppStartup, CloseRequestRunsTheShutdownSequenceAndKeepsAPendingEdit) {
    ZerivoOCR app(environment("Plan9"));
    app.run();
    dispatcher.pump();
    clock.advance(std::chrono::seconds(2));
    dispatcher.pump();  // the first-run save
    ASSERT_TRUE(fs::exists(app.config_file_path()));
    app.settings().tolerance_var->set("37");  // asks for a deferred save, still pending below
    ASSERT_TRUE(ui->close_request);
    // The clock is not moved after the edit, so the 37 found in the file below was written by the
    // shutdown itself and not by the deferred save.
    ui->close_request();
    EXPECT_EQ(app.stage(), ZerivoOCR::Stage::ShutDown);
    const auto& calls = ui->calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "quit_event_loop");
    EXPECT_EQ(calls.back(), "destroy_window");
    EXPECT_NE(read_file(app.config_file_path()).find("\"color_tolerance\": 37"), std::string::npos);
    const std::string log = read_file(root / "cwd" / "zerivo.log");
    EXPECT_NE(log.find("程序正在退出..."), std::string::npos);
}

TEST_F(AppStartup, ConfigFolderThatCannotBeCreatedFailsStartUpWithATrace) {
    fs::create_directories(root);
    // A plain file named xdg makes it impossible to create xdg/ZerivoOCR beneath it.
    std::ofstream(root / "xdg") << "a file where the folder should be";
    try {
        ZerivoOCR app(environment());
        FAIL() << "start-up should fail";
    } catch (const StartupError& e) {
        const std::string text = format_startup_failure(e.what(), e.trace());
        // Position 0 limits rfind to the start of the text, so this checks the prefix and not a
        // match further on.
        EXPECT_EQ(text.rfind("程序启动失败: ", 0), 0u);
        EXPECT_NE(text.find("_init_platform"), std::string::npos);
        // The report goes to the log in the folder passed here, prog, and not to the one in cwd
        // used by a started application.
        report_startup_failure((root / "prog").string(), text, std::chrono::system_clock::now());
        const std::string log = read_file(root / "prog" / "zerivo.log");
        EXPECT_EQ(log.front(), '[');
        EXPECT_NE(log.find("] 程序启动失败: "), std::string::npos);
    }
}

// Every row of the module table has one factory and gets its module from it; the typed look-ups
// reach the same modules as the controller.
TEST_F(AppStartup, EveryRowGetsTheModuleOfItsFactory) {
    const auto factories = ZerivoOCR::module_factories();
    for (const ModuleEntry& row : MODULE_TABLE) {
        // One match for each row and, below, equal sizes together rule out a factory without a
        // row.
        EXPECT_EQ(std::count_if(factories.begin(), factories.end(),
                                [&](const auto& f) { return f.name == row.name; }),
                  1)
            << row.name;
    }
    EXPECT_EQ(factories.size(), MODULE_TABLE.size());

    ZerivoOCR app(environment("Plan9"));
    for (const ModuleEntry& row : MODULE_TABLE) {
        Module* m = app.module(row.name);
        ASSERT_NE(m, nullptr) << row.name;
        EXPECT_EQ(m->name(), row.name);
        EXPECT_EQ(app.built_module<Module>(row.name), m);
    }
    const std::pair<Module*, const char*> typed[] = {
        {&app.ocr_module(), "ocr"},
        {&app.timed_module(), "timed"},
        {&app.number_module(), "number"},
        {&app.image_detection_manager(), "image"},
        {&app.script_module(), "script"},
        {&app.background_manager(), "background"},
        {&app.color_recognition_manager(), "color"},
    };
    for (const auto& [module, name] : typed) {
        EXPECT_EQ(module, app.module(name)) << name;
    }
    // A known name with the wrong type throws, while an unknown name gives null, so callers can
    // tell the two apart.
    EXPECT_THROW(app.built_module<OCRModule>("timed"), std::bad_cast);
    EXPECT_EQ(app.built_module<Module>("nonsense"), nullptr);
}

namespace {

// A module of the table that records its starts and stops.
struct RecordingModule final : Module {
    // The name has to be a row of the table, since the looked-up result is dereferenced at once.
    // The entry is kept by reference, so info() returns the found row itself and not a copy.
    RecordingModule(std::string_view name, std::function<int()> on_start,
                    std::function<void()> on_stop = {})
        : entry(*find_module(name)), on_start(std::move(on_start)), on_stop(std::move(on_stop)) {}
    const ModuleEntry& info() const override { return entry; }
    // Without a start function it reports 0, the count that stands for nothing started.
    int start() override { return on_start ? on_start() : 0; }
    void stop() override {
        if (on_stop) {
            on_stop();
        }
    }
    // Stays false even after start(), so a stop that is recorded did not depend on the module
    // running.
    bool running() const override { return false; }
    bool available() const override { return can_run; }

    const ModuleEntry& entry;
    bool can_run = true;
    std::function<int()> on_start;
    std::function<void()> on_stop;
};

}  // namespace

TEST_F(AppStartup, StartModuleStopsFirstAndReportsAnEmptyStart) {
    std::vector<std::string> order;  // outlives the application and its modules' last stop
    ZerivoOCR app(environment("Plan9"));
    app.module_controller().adopt(
        std::make_unique<RecordingModule>("timed", nullptr, [&] { order.push_back("stop"); }));
    // The result is the start function's own count, 0 here. The adopted module's stop is recorded
    // first although nothing was running.
    EXPECT_EQ(app.start_module("timed",
                               [&] {
                                   order.push_back("start");
                                   return 0;
                               }),
              0);
    EXPECT_EQ(order, (std::vector<std::string>{"stop", "start"}));
    app.start_module("nonsense", [] { return 1; });
    dispatcher.pump();
    const std::string log = read_file(root / "cwd" / "zerivo.log");
    // The search for the empty-start message begins at the start message, so it must come later in
    // the log.
    const auto begin = log.find("开始定时功能");
    ASSERT_NE(begin, std::string::npos);
    EXPECT_NE(log.find("没有启用任何定时功能", begin), std::string::npos);
    EXPECT_NE(log.find("未知模块: nonsense"), std::string::npos);
}

namespace {

struct RecordingView final : ControllerView {
    std::vector<std::string> steps;
    // A module without an entry was not touched; an entry of false was switched off. The tests
    // rely on this difference.
    std::map<std::string, bool> indicators;
    void set_running_controls(bool running) override {
        steps.push_back(running ? "controls:running" : "controls:idle");
    }
    void lock_ui() override { steps.push_back("lock"); }
    void unlock_ui() override { steps.push_back("unlock"); }
    void set_indicator(const std::string& module, bool running) override {
        indicators[module] = running;
    }
};

}  // namespace

TEST_F(AppStartup, StartAllStartsTheSelectedFunctionsAndStopAllStopsEverything) {
    std::vector<std::string> calls;  // outlives the application and its modules' last stop
    RecordingView view;
    ZerivoOCR app(environment("Plan9"));
    app.set_controller_view(&view);
    app.module_controller().adopt(std::make_unique<RecordingModule>(
        "number",
        [&] {
            // The flag is recorded inside the start, which shows that the application counts as
            // running before this module is started.
            calls.push_back("number.start running=" + std::to_string(app.is_running()));
            return 1;
        },
        [&] { calls.push_back("number.stop"); }));
    app.module_controller().adopt(std::make_unique<RecordingModule>("timed", [&] {
        calls.push_back("timed.start");
        return 1;
    }));
    // timed is adopted too but its switch is left alone, so that an unwanted start would show up
    // in calls.
    app.settings().module_check_vars.at("number")->set(true);

    app.start_all();
    EXPECT_EQ(calls, (std::vector<std::string>{"number.start running=1"}));
    EXPECT_TRUE(app.is_running());
    EXPECT_FALSE(app.system_stopped().get());
    EXPECT_EQ(view.steps, (std::vector<std::string>{"controls:running", "lock"}));
    EXPECT_EQ(view.indicators, (std::map<std::string, bool>{{"number", true}}));

    calls.clear();
    app.stop_all();
    EXPECT_EQ(calls, (std::vector<std::string>{"number.stop"}));  // stopped whatever the switch
    EXPECT_FALSE(app.is_running());
    EXPECT_TRUE(app.system_stopped().get());
    EXPECT_EQ(view.steps.back(), "unlock");
    // No indicator but number's was set during the start, so at() finding the others proves that
    // the stop wrote them.
    for (const char* m : {"ocr", "timed", "number", "image", "script", "background"}) {
        EXPECT_FALSE(view.indicators.at(m)) << m;
    }
    dispatcher.pump();
    const std::string log = read_file(root / "cwd" / "zerivo.log");
    EXPECT_LT(log.find("开始运行"), log.find("停止运行"));
}

// A function the system cannot run (background monitoring without a covered window's capture)
// keeps its stored switch, but a start neither asks it nor lights it.
TEST_F(AppStartup, StartAllPassesOverAFunctionTheSystemCannotRun) {
    int starts = 0;
    RecordingView view;
    ZerivoOCR app(environment("Plan9"));
    app.set_controller_view(&view);
    auto module = std::make_unique<RecordingModule>("background", [&] { return ++starts; });
    // Set before adopt takes the module over, while the typed pointer is still at hand.
    module->can_run = false;
    app.module_controller().adopt(std::move(module));
    app.settings().module_check_vars.at("background")->set(true);
    app.start_all();
    EXPECT_EQ(starts, 0);
    // The entry has to be missing, not false: the start passed the module over without touching
    // its light.
    EXPECT_EQ(view.indicators.count("background"), 0u);
    EXPECT_TRUE(app.settings().module_check_vars.at("background")->get());
    app.stop_all();
}

TEST_F(AppStartup, TextSwitchWithoutEngineRefusesYetShowsItsIndicator) {
    RecordingView view;
    ZerivoOCR app(environment("Plan9"));  // no engine on this system
    app.set_controller_view(&view);
    app.settings().module_check_vars.at("ocr")->set(true);
    app.start_all();
    // The refusal comes as a message box; the indicator lights all the same.
    ASSERT_FALSE(ui->messages.empty());
    EXPECT_EQ(ui->messages.back().first, "提示");
    EXPECT_TRUE(view.indicators.at("ocr"));
    app.stop_all();
}

TEST_F(AppStartup, ShutdownStopsEveryModuleInTableOrderAndReleasesHeldInput) {
    ZerivoOCR app(environment("Plan9"));
    app.run();
    // Shared with the modules' callbacks, so the list outlives this pointer, which is destroyed
    // before the application and its modules are.
    auto stops = std::make_shared<std::vector<std::string>>();
    for (const ModuleEntry& m : MODULE_TABLE) {
        app.module_controller().adopt(std::make_unique<RecordingModule>(
            m.name, nullptr, [stops, name = std::string(m.name)] { stops->push_back(name); }));
    }
    ASSERT_TRUE(app.input_controller().key_down("a"));
    ASSERT_TRUE(app.input_controller().key_down("Shift_L"));
    ASSERT_TRUE(app.input_controller().mouse_down(std::nullopt, std::nullopt, "right"));
    ASSERT_TRUE(app.input_controller().key_up("a"));  // let go by its holder: not released again
    // Forgets the presses above, so the events below come from the shutdown alone.
    fake_platform->clear_events();

    ui->close_request();
    EXPECT_EQ(*stops, (std::vector<std::string>{"ocr", "timed", "number", "image", "script",
                                                "background", "color"}));
    std::vector<std::string> released;
    for (const auto& e : fake_platform->events()) {
        if (e.kind == platform::SynthEvent::Kind::KeyUp) {
            released.push_back("key " + e.name);
        } else if (e.kind == platform::SynthEvent::Kind::ButtonUp) {
            released.push_back("button " + e.name);
        } else {
            // Keeps unexpected events in the list, so the comparison fails on them instead of
            // missing them.
            released.push_back("other");
        }
    }
    // Keys come before buttons, and Shift_L appears as shiftleft, the name handed to the platform.
    EXPECT_EQ(released, (std::vector<std::string>{"key shiftleft", "button right"}));
    EXPECT_TRUE(app.input_controller().held().held_keys().empty());
    EXPECT_TRUE(app.input_controller().held().held_buttons().empty());
}

namespace {

// A window whose layout registers with the model as the pages' cards do, then fails.
struct FailingLayoutUi final : RecordingUi {
    // The flag belongs to the test and is written by the destructor, so it must outlive the
    // window.
    explicit FailingLayoutUi(bool& model_alive) : model_alive_at_teardown(model_alive) {}
    void create_layout(ZerivoOCR& app) override {
        auto sentinel = std::make_shared<int>(0);
        alive = sentinel;
        model = &app.model();
        // The callback's copy is the one left once the throw below destroys the local pointer, so
        // alive expires when the model drops its listeners.
        listener = model->ocr_groups.on_added([sentinel](std::size_t, const auto&) {});
        throw std::runtime_error("页面创建失败");
    }
    ~FailingLayoutUi() override {
        // The listener (and with it the sentinel) lives as long as the model does.
        model_alive_at_teardown = !alive.expired();
        // With the model gone its pointer would dangle, so the listener is removed only while the
        // sentinel proves it alive.
        if (model_alive_at_teardown) {
            model->ocr_groups.remove_listener(listener);
        }
    }
    bool& model_alive_at_teardown;
    std::weak_ptr<int> alive;
    SettingsModel* model = nullptr;
    int listener = 0;
};

}  // namespace

TEST_F(AppStartup, AFailureAfterTheWindowExistsUnwindsTheWindowBeforeTheModel) {
    bool model_alive = false;
    AppEnvironment env = environment();
    // This destroys the RecordingUi made by environment(), so the fixture's ui pointer must not be
    // used in this test.
    env.ui = std::make_unique<FailingLayoutUi>(model_alive);
    try {
        ZerivoOCR app(std::move(env));
        FAIL() << "start-up should fail";
    } catch (const StartupError& e) {
        EXPECT_NE(format_startup_failure(e.what(), e.trace()).find("_init_ui"), std::string::npos);
    }
    // Written while the failed constructor unwinds: true means that the window was destroyed
    // before the model.
    EXPECT_TRUE(model_alive);
}

// Where the user grants permissions by hand, the looks ask the system for screen recording
// before they capture: refused, they capture nothing and the guide comes up. The colour look
// shows it here; text, image and colour groups get the same check from the one wiring, and
// their workers are tested with a refused check in their module tests.
TEST_F(AppStartup, LooksCaptureNothingWithoutScreenRecording) {
    ZerivoOCR app(environment());
    // Turned on after start-up, so that its own permission check shows nothing here.
    platform::Capabilities caps = fake_platform->capabilities();
    caps.permissions_by_hand = true;
    fake_platform->set_capabilities(caps);
    fake_platform->set_permission(platform::Permission::ScreenCapture,
                                  platform::PermissionState::Denied);
    const Region region{10, 10, 40, 30};
    const std::vector<std::string> guide{"⚠️ 需要屏幕录制权限"};

    ColorRecognitionManager& color = app.color_recognition_manager();
    // Gives the look a region, so that a missing region cannot be the reason for the refusal
    // below.
    color.on_color_region_selected(region);
    EXPECT_FALSE(color.color_recognition()->recognize_color({RgbColor{1, 2, 3}, 10, 1.0, ""}));
    dispatcher.pump();
    // Comparing the full list also checks that the guide is asked about once. The recording UI
    // answers no.
    EXPECT_EQ(ui->questions, guide);
    EXPECT_NE(read_file(root / "cwd" / "zerivo.log").find("颜色识别失败: 缺少屏幕录制权限"),
              std::string::npos);
    // The refusal comes before the capture: not one picture was taken, not even one that was
    // thrown away.
    EXPECT_EQ(fake_platform->capture_count(), 0);
}
