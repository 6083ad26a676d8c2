#pragma once
// The application object: exists once per run, builds every manager, module and page in a fixed
// order of eight steps, and owns them. Its members are declared so that destruction runs the
// steps backwards: the window and its pages go first, the platform last, so a start-up step that
// fails half-way unwinds as cleanly as a normal exit.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/module_controller.h"
#include "app/ui_shell.h"
#include "config/config_manager.h"
#include "config/settings_model.h"
#include "core/alive_guard.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "core/event_manager.h"
#include "core/logging_manager.h"
#include "core/module.h"
#include "core/priority_lock.h"
#include "input/click_handler.h"
#include "input/global_shortcuts.h"
#include "input/input_controller.h"
#include "input/permission_manager.h"
#include "modules/alarm_module.h"
#include "modules/background_manager.h"
#include "modules/color_recognition.h"
#include "modules/image_detection.h"
#include "modules/module_context.h"
#include "modules/number_module.h"
#include "modules/ocr_module.h"
#include "modules/timed_module.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "recognition/ocr_engine.h"
#include "recognition/recognizers.h"
#include "recognition/tesseract_manager.h"
#include "script/script_module.h"
#include "update/version_checker.h"
#include "vision/screenshot_manager.h"

namespace zerivo {

// What the program (or a test) hands to the application object.
struct AppEnvironment {
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<UiShell> ui;
    Clock* clock = nullptr;            // default: the real clock
    Dispatcher* dispatcher = nullptr;  // must live as long as the application
    // Folder of the program's main file: resources, start-up failure log.
    std::filesystem::path program_dir;
    // How the path rules see the system; the program passes
    // platform::PlatformEnvironment::from_system(program_dir).
    platform::PlatformEnvironment platform_environment;
    // The reader behind the text and number functions; default: the Tesseract engine.
    std::unique_ptr<OcrEngine> ocr_engine;
    // How the release check reaches its service; default: HTTPS through Qt's network access.
    std::unique_ptr<update::ReleaseFetcher> release_fetcher;
};

class ZerivoOCR {
public:
    // How a row of MODULE_TABLE gets its module from the application's services. The one place
    // that knows each row's module class is the table of these (module_factories.cpp).
    struct ModuleFactory {
        std::string_view name;  // the row
        std::unique_ptr<Module> (*build)(ZerivoOCR& app);
    };
    // One per row of the table; start-up fails on a row without one.
    static std::span<const ModuleFactory> module_factories();

    // The eight start-up steps. Throws StartupError when one fails.
    explicit ZerivoOCR(AppEnvironment env);
    ~ZerivoOCR();
    ZerivoOCR(const ZerivoOCR&) = delete;
    ZerivoOCR& operator=(const ZerivoOCR&) = delete;

    // Enters the GUI event loop; returns when it ends.
    int run();

    void log_message(const std::string& message);
    void clear_log();
    void save_config();
    int start_module(const std::string& module_name, const std::function<int()>& start_fn);
    void start_all();
    void stop_all();
    void setup_shortcuts();
    std::vector<std::string> get_available_keys() const;
    void set_tesseract_path(const std::string& chosen_path);

    // The shutdown sequence, bound to the main window's close request.
    void exit_program();

    // Run state.
    bool is_running() const { return state_.is_running(); }
    void set_running(bool v) { state_.set_running(v); }
    bool is_paused() const { return state_.is_paused(); }
    void set_paused(bool v) { state_.set_paused(v); }
    AppState& state() { return state_; }
    AtomicBool& system_stopped() { return system_stopped_; }

    // Fields and owned parts, in start-up order.
    const std::string version = VERSION;
    double click_delay = 0.5;
    bool tesseract_available = false;

    Clock& clock() { return *clock_; }
    Dispatcher& dispatcher() { return *dispatcher_; }
    platform::Platform& platform() { return *platform_; }
    UiShell& ui_shell() { return *ui_; }
    const std::filesystem::path& program_dir() const { return program_dir_; }
    SettingsModel& model() { return *model_; }
    Settings& settings() { return model_->settings; }
    LogFn log_fn();

    platform::PlatformAdapter& platform_adapter() { return *platform_adapter_; }
    const std::filesystem::path& config_file_path() const { return config_file_path_; }
    const std::filesystem::path& log_file_path() const { return log_file_path_; }
    LoggingManager& logging_manager() { return *logging_manager_; }
    update::VersionChecker& version_checker() { return *version_checker_; }
    InputController& input_controller() { return *input_controller_; }
    ClickHandler& click_handler() { return *click_handler_; }
    EventManager& event_manager() { return *event_manager_; }
    ConfigManager& config_manager() { return *config_manager_; }
    PermissionManager& permission_manager() { return *permission_manager_; }
    AlarmModule& alarm_module() { return *alarm_module_; }
    TesseractManager& tesseract_manager() { return *tesseract_manager_; }
    std::shared_ptr<TesseractEngineConfig> tesseract_engine_config() { return engine_config_; }
    OcrEngine& ocr_engine() { return *ocr_engine_; }
    ShortcutContext& shortcuts() { return *shortcuts_; }
    ModuleController& module_controller() { return *module_controller_; }
    // The module the controller holds for a row of MODULE_TABLE; null for a row without one.
    Module* module(std::string_view name) const { return module_controller_->find(name); }
    // The module built for a row, as its class; null when the row has none (before the modules
    // are built, or after they are gone). Throws std::bad_cast when M is not the row's class.
    template <class M>
    M* built_module(std::string_view name) const {
        const std::size_t row = module_row(name);
        Module* m = row < modules_.rows.size() ? modules_.rows[row].get() : nullptr;
        return m ? &dynamic_cast<M&>(*m) : nullptr;
    }
    ScreenshotManager& screenshot_manager() { return *screenshot_manager_; }
    ModuleContext& module_context() { return *module_context_; }
    ScriptModule& script_module() { return *built_module<ScriptModule>("script"); }
    OCRModule& ocr_module() { return *built_module<OCRModule>("ocr"); }
    TimedModule& timed_module() { return *built_module<TimedModule>("timed"); }
    NumberModule& number_module() { return *built_module<NumberModule>("number"); }
    ImageDetectionManager& image_detection_manager() {
        return *built_module<ImageDetectionManager>("image");
    }
    ColorRecognitionManager& color_recognition_manager() {
        return *built_module<ColorRecognitionManager>("color");
    }
    BackgroundManager& background_manager() {
        return *built_module<BackgroundManager>("background");
    }
    NumberCache& number_cache() { return number_cache_; }

    // What the window provides to colour recognition: the region overlay and the colour picker
    // (installed by the pages).
    ColorRecognitionHooks color_ui_hooks;
    // The script page's record buttons: recording or idle (installed by the script page).
    std::function<void(bool recording)> script_record_buttons;
    // The window's side of a global start and stop; set by the UI once its layout exists.
    ControllerView* controller_view() const { return controller_view_; }
    void set_controller_view(ControllerView* view) { controller_view_ = view; }

    // Start-up bookkeeping, for tests and the log.
    enum class Stage { Constructing, Running, ShutDown };
    Stage stage() const { return stage_; }

private:
    void _init_basic_settings();
    void _init_platform();
    void _init_managers();
    void _init_ui();
    void _set_icon();
    void _init_modules();
    void _load_config();
    void _start_services();
    void _stop_everything();

    // Declared in start-up order; destroyed backwards. The platform outlives everything that
    // captures or types through it, and the window (ui_) goes first.
    std::unique_ptr<platform::Platform> platform_;
    Clock* clock_;
    Dispatcher* dispatcher_;
    std::filesystem::path program_dir_;
    platform::PlatformEnvironment platform_environment_;
    Stage stage_ = Stage::Constructing;

    AppState state_;
    AtomicBool system_stopped_;
    std::unique_ptr<SettingsModel> model_;

    std::unique_ptr<platform::PlatformAdapter> platform_adapter_;
    std::filesystem::path config_file_path_;
    std::filesystem::path log_file_path_;

    std::unique_ptr<LoggingManager> logging_manager_;
    std::unique_ptr<update::ReleaseFetcher> release_fetcher_;
    std::unique_ptr<update::VersionChecker> version_checker_;
    std::unique_ptr<InputController> input_controller_;
    std::unique_ptr<ClickHandler> click_handler_;
    std::unique_ptr<EventManager> event_manager_;
    std::unique_ptr<ConfigManager> config_manager_;
    std::unique_ptr<PermissionManager> permission_manager_;
    std::unique_ptr<ScreenshotManager> screenshot_manager_;

    std::unique_ptr<AlarmModule> alarm_module_;
    std::shared_ptr<TesseractEngineConfig> engine_config_;
    std::unique_ptr<OcrEngine> ocr_engine_;
    std::unique_ptr<TesseractManager> tesseract_manager_;
    NumberCache number_cache_;
    std::unique_ptr<ModuleContext> module_context_;
    std::unique_ptr<ScriptInput> script_input_;
    // The modules, one per row of MODULE_TABLE, built in the table's order and let go backwards;
    // a slot is empty once its module is gone, so what a later module's destructor reaches
    // through the application finds nothing rather than a destroyed object.
    struct OwnedModules {
        std::array<std::unique_ptr<Module>, MODULE_TABLE.size()> rows;
        OwnedModules() = default;
        OwnedModules(const OwnedModules&) = delete;
        OwnedModules& operator=(const OwnedModules&) = delete;
        ~OwnedModules() {
            for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
                it->reset();
            }
        }
    };
    OwnedModules modules_;
    std::unique_ptr<ModuleController> module_controller_;
    ControllerView* controller_view_ = nullptr;
    std::unique_ptr<ShortcutContext> shortcuts_;

    // The window and its pages use nearly everything above, so they are destroyed first.
    std::unique_ptr<UiShell> ui_;
    AliveGuard alive_;  // tasks this object posts to the GUI thread run only while it lives
};

}  // namespace zerivo
