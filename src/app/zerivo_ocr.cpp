/*
 * Wires the application together: the constructor runs named steps in a fixed order, each relying
 * on what earlier ones built, and most later calls pass straight on to the manager or controller
 * that does the work. Many parts reach back through callbacks that capture this object and look up
 * settings, modules or the UI when called, so they can be wired before those exist. The run state
 * and system_stopped_ are shared by reference with the click handler and the modules. Both
 * exit_program and the destructor stop the workers through _stop_everything, so that path has to
 * tolerate running twice.
 */
#include "app/zerivo_ocr.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "app/controller_script_input.h"
#include "app/startup_failure.h"
#include "input/key_event_executor.h"
#include "platform/utf8_path.h"
#include "update/qt_release_fetcher.h"

namespace zerivo {

namespace {

constexpr int WINDOW_WIDTH = 1050;
constexpr int WINDOW_HEIGHT = 700;
constexpr int WINDOW_MIN_WIDTH = 950;
constexpr int WINDOW_MIN_HEIGHT = 600;
}  // namespace

ZerivoOCR::ZerivoOCR(AppEnvironment env)
    : platform_(std::move(env.platform)),
      clock_(env.clock ? env.clock : &RealClock::instance()),
      dispatcher_(env.dispatcher),
      program_dir_(std::move(env.program_dir)),
      platform_environment_(std::move(env.platform_environment)),
      release_fetcher_(std::move(env.release_fetcher)),
      ocr_engine_(std::move(env.ocr_engine)),
      ui_(std::move(env.ui)) {
    // The outer step adds the last frame of the trace. If _init_platform throws, the inner call
    // makes a StartupError with "  in _init_platform", and this one catches it and appends "  in
    // ZerivoOCR::ZerivoOCR", giving two lines, innermost first.
    run_startup_step("ZerivoOCR::ZerivoOCR", [&] {
        // Checked inside the step so that a missing part is also reported as a StartupError. The
        // clock is not checked because a null one was already replaced by the real clock.
        if (!platform_ || !ui_ || !dispatcher_) {
            throw std::invalid_argument("application needs a platform, a UI and a dispatcher");
        }
        run_startup_step("_init_basic_settings", [&] { _init_basic_settings(); });
        run_startup_step("_init_platform", [&] { _init_platform(); });
        run_startup_step("_init_managers", [&] { _init_managers(); });
        run_startup_step("_init_ui", [&] { _init_ui(); });
        run_startup_step("_init_modules", [&] { _init_modules(); });
        run_startup_step("_load_config", [&] { _load_config(); });
        run_startup_step("_start_services", [&] { _start_services(); });
    });
}

// C++ runs this only after the constructor has completed. When a start-up step throws, the members
// are destroyed in reverse order without _stop_everything being called.
ZerivoOCR::~ZerivoOCR() {
    // Normally exit_program has done this already; a test or a failed run may end without it.
    _stop_everything();
}

// Every module stopped and joined (the same path as the global stop), the hot keys and the
// event queue ended, and every key and button the program still holds let go.
void ZerivoOCR::_stop_everything() {
    // Each part is tested for null because the window's close callback is registered in _init_ui,
    // before the module controller and the shortcuts exist.
    if (module_controller_) {
        module_controller_->stop_modules();
    }
    if (shortcuts_ && shortcuts_->global_listener) {
        shortcuts_->global_listener->stop();
    }
    if (event_manager_) {
        event_manager_->stop_event_thread();
    }
    // Last on purpose: the modules and the event thread press keys through this controller, and a
    // press made after the release would leave a key held down.
    if (input_controller_) {
        input_controller_->release_all_held();
    }
}

// Step 1: run state and the settings model. (Our synthesiser has no screen-corner fail-safe to
// switch off.)
void ZerivoOCR::_init_basic_settings() {
    state_.set_running(false);
    state_.set_paused(false);
    system_stopped_.set(false);
    model_ = std::make_unique<SettingsModel>(*dispatcher_);
}

// Step 2: the platform adapter, the configuration folder and the two file paths.
void ZerivoOCR::_init_platform() {
    platform_adapter_ = std::make_unique<platform::PlatformAdapter>(platform_environment_);
    // Empty when there is no configuration folder to use; start-up ends here because both the
    // settings and the log paths are needed by _init_managers.
    auto dir = platform_adapter_->get_config_dir();
    if (!dir) {
        throw std::runtime_error("APPDATA is not set: no configuration folder");
    }
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    // create_directories returns false for a folder that is already there, so its return value
    // cannot tell success from failure. The error code and the folder itself are tested instead.
    if (ec || !std::filesystem::is_directory(*dir)) {
        throw std::runtime_error("cannot create the configuration folder " +
                                 platform::path_to_utf8(*dir) + ": " +
                                 (ec ? ec.message() : "not a folder"));
    }
    config_file_path_ = *dir / ConfigManager::FILE_NAME;
    log_file_path_ = platform_adapter_->get_log_file_path();
}

// Step 3: the managers, logging first. None of them may touch the main window.
void ZerivoOCR::_init_managers() {
    logging_manager_ = std::make_unique<LoggingManager>(*clock_, *dispatcher_, log_file_path_);
    log_message("[" + platform_adapter_->platform() +
                "] 日志文件路径: " + platform::path_to_utf8(log_file_path_));
    {
        std::string rejected;
        auto addresses = update::UpdateAddresses::from_config_file(config_file_path_, rejected);
        // Refused addresses only produce a log line; start-up goes on with what from_config_file
        // returned.
        if (!rejected.empty()) {
            log_message("只允许HTTPS地址，已忽略: " + rejected);
        }
        // A fetcher handed in through the environment is moved on to the version checker, so
        // release_fetcher_ is null from here on in either case.
        auto fetcher = release_fetcher_
                           ? std::move(release_fetcher_)
                           : std::make_unique<update::QtReleaseFetcher>("ZerivoOCR/" + version);
        version_checker_ = std::make_unique<update::VersionChecker>(
            version, config_file_path_, log_fn(), *dispatcher_, std::move(fetcher),
            std::move(addresses));
    }

    InputController::Hooks input_hooks;
    input_hooks.log = log_fn();
    input_hooks.show_accessibility_guide = [this] {
        // The permission manager is built at the end of this same step, after the input controller
        // that holds this hook, so it may still be null when the hook runs.
        if (permission_manager_) {
            permission_manager_->post_accessibility_prompt();
        }
    };
    input_controller_ = std::make_unique<InputController>(*platform_, *clock_, input_hooks);
    click_handler_ = std::make_unique<ClickHandler>(*input_controller_, state_, system_stopped_,
                                                    log_fn(), click_delay);

    // The event queue presses keys with a group's hold range.
    auto hold_range = [this](const std::string& module, int index) -> std::optional<HoldRange> {
        auto range_of = [](const auto& group) -> std::optional<HoldRange> {
            if (!group) {
                return std::nullopt;
            }
            // Read from the model at each call, so a delay edited while the program runs applies
            // to the next key press.
            return HoldRange{group->delay_min->get(), group->delay_max->get()};
        };
        // Tested before the cast: -1 as a size_t would become the largest possible index.
        if (index < 0) {
            return std::nullopt;
        }
        const auto i = static_cast<std::size_t>(index);
        if (module == "ocr") {
            return range_of(model_->ocr_groups.at(i));
        }
        if (module == "timed") {
            return range_of(model_->timed_groups.at(i));
        }
        if (module == "number") {
            return range_of(model_->number_regions.at(i));
        }
        // Other module names have no hold range here; the empty result leaves the choice to the
        // event manager.
        return std::nullopt;
    };
    auto press = [this](const std::string& key, const HoldRange& range,
                        int priority) -> KeyPressResult {
        KeyPressResult result;
        auto limits = hold_limits(range.delay_min, range.delay_max);
        // No key is pressed for a refused range. The error quotes both texts as entered, so a
        // refused pair "300" and "100" reads "invalid hold time: 300-100".
        if (!limits) {
            result.error = "invalid hold time: " + range.delay_min + "-" + range.delay_max;
            return result;
        }
        // The limits are filled in before the press, so the result carries them even when the
        // press itself fails.
        result.lower = limits->first;
        result.upper = limits->second;
        auto status = press_with_random_hold(*input_controller_, key, range.delay_min,
                                             range.delay_max, priority, default_random());
        result.ok = status.ok;
        result.error = status.error;
        return result;
    };
    event_manager_ = std::make_unique<EventManager>(*clock_, log_fn(), hold_range, press);

    ConfigHooks config_hooks;
    config_hooks.setup_shortcuts = [this] { setup_shortcuts(); };
    // True during start-up as well, before the window is created; it turns false only when
    // exit_program sets the stage.
    config_hooks.main_window_exists = [this] { return stage_ != Stage::ShutDown; };
    // The one screen capture of the program: modules, overlays and pickers share its cache and
    // its priority order.
    screenshot_manager_ = std::make_unique<ScreenshotManager>(platform_->screen(), *clock_);

    config_manager_ =
        std::make_unique<ConfigManager>(*model_, platform::path_to_utf8(config_file_path_),
                                        *dispatcher_, *clock_, log_fn(), config_hooks);

    PermissionManager::Hooks permission_hooks;
    permission_hooks.log = log_fn();
    permission_hooks.show_dialog = [this](const PermissionDialog& d) {
        // ask_yes_no gives true for its first button, so true here means the user chose to open
        // the settings. The window does not exist yet at this step; the hook only uses ui_ when it
        // is called.
        return ui_->ask_yes_no(d.title, d.text, PermissionManager::OPEN_SETTINGS,
                               PermissionManager::CANCEL);
    };
    permission_hooks.set_status = [this](const std::string& s) { settings().status_var->set(s); };
    permission_manager_ =
        std::make_unique<PermissionManager>(*platform_, *dispatcher_, permission_hooks);
}

// Step 4: theme, main window, icon, layout with its pages.
void ZerivoOCR::_init_ui() {
    ui_->init_theme();
    // The close request runs exit_program, which makes closing the window the normal way into the
    // shutdown sequence. create_layout follows before any module is built, so while the pages are
    // being created built_module gives null and the module accessors must not be used.
    ui_->create_main_window("Zerivo OCR v" + version, WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_MIN_WIDTH,
                            WINDOW_MIN_HEIGHT, [this] { exit_program(); });
    _set_icon();
    // The global SettingVars already exist in the model with their defaults.
    ui_->create_layout(*this);
    // A new installation's groups; the pages observe the lists and build their cards.
    model_->create_default_groups();
}

void ZerivoOCR::_set_icon() {
    const std::filesystem::path candidates[] = {
        platform_adapter_->resource_root() / "icon" / "zerivo.ico",
        std::filesystem::current_path() / "icon" / "zerivo.ico",
    };
    // The resource folder is tried before the working directory. A file that exists but is refused
    // as an icon moves on to the next candidate, and finding none is not an error.
    for (const auto& path : candidates) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec) &&
            ui_->set_window_icon(platform::path_to_utf8(path))) {
            return;
        }
    }
}

// Step 5: the alarm and the OCR engine, then one module per row of the module table, held by
// the controller.
void ZerivoOCR::_init_modules() {
    AlarmContext alarm;
    alarm.resource_root = platform::path_to_utf8(platform_adapter_->resource_root());
    // The alarm receives the setting variables rather than their present values, so the path and
    // volume that _load_config reads later reach it without rebuilding it.
    alarm.alarm_sound_path = settings().alarm_sound_path;
    alarm.alarm_volume = settings().alarm_volume;
    alarm.log = log_fn();
    alarm_module_ = std::make_unique<AlarmModule>(alarm);

    // One configuration object shared by the Tesseract manager and the default engine, so what the
    // manager writes to it is seen by the engine. An engine supplied through the environment is
    // not given it here.
    engine_config_ = std::make_shared<TesseractEngineConfig>();
    if (!ocr_engine_) {
        ocr_engine_ = std::make_unique<DefaultOcrEngine>(engine_config_, log_fn());
    }

    TesseractManagerContext t;
    t.tesseract_rules = platform_adapter_->tesseract_file_rules();
    t.resource_root = platform::path_to_utf8(platform_adapter_->resource_root());
    t.app_root = t.resource_root;
    // The first argument is ignored because the platform adapter already knows its platform. The
    // manager works with UTF-8 strings and the adapter with filesystem paths, hence the conversion
    // in both directions.
    t.get_tesseract_paths = [this](const std::string&, const std::string& app_root) {
        std::vector<std::string> out;
        for (const auto& p :
             platform_adapter_->get_tesseract_paths(platform::path_from_utf8(app_root))) {
            out.push_back(platform::path_to_utf8(p));
        }
        return out;
    };
    t.is_valid_tesseract_path = [this](const std::string& p) {
        return platform_adapter_->is_valid_tesseract_path(platform::path_from_utf8(p));
    };
    t.get_test_file_path = [this] {
        return platform::path_to_utf8(platform_adapter_->get_test_file_path());
    };
    t.get_tesseract_path = [this] { return settings().tesseract_path.get(); };
    t.set_tesseract_path = [this](const std::string& p) { settings().tesseract_path.set(p); };
    t.set_tesseract_available = [this](bool ok) { tesseract_available = ok; };
    t.tesseract_path_var = [this] { return settings().tesseract_path_var; };
    t.status_var = [this] { return settings().status_var; };
    t.defer_save = [this] { config_manager_->defer_save_config(); };
    t.message_box = [this](const std::string& title, const std::string& text) {
        ui_->show_message(title, text);
    };
    t.engine = engine_config_;
    t.log = log_fn();
    tesseract_manager_ = std::make_unique<TesseractManager>(t);

    // What the modules share.
    module_context_ = std::unique_ptr<ModuleContext>(new ModuleContext{
        *clock_,
        *dispatcher_,
        log_fn(),
        state_,
        system_stopped_,
        *model_,
        *input_controller_,
        *click_handler_,
        *screenshot_manager_,
        *ocr_engine_,
        number_cache_,
        *alarm_module_,
        [this] { return tesseract_available; },
        [this](const std::string& title, const std::string& text) {
            ui_->show_message(title, text);
        },
        [this](const std::string& module, const std::function<int()>& start) {
            return start_module(module, start);
        },
        [this](const std::string& commands) {
            // Looked up at call time: the script module is built further down, and its slot is
            // empty again once it is destroyed. The commands are dropped when there is no module.
            if (auto* script = built_module<ScriptModule>("script")) {
                script->run_script_once(commands);
            }
        },
    });
    script_input_ = std::make_unique<ControllerScriptInput>(*input_controller_);

    // Each row's module from its factory, in the table's order, installed in the controller.
    module_controller_ = std::make_unique<ModuleController>(*this);
    for (std::size_t row = 0; row < MODULE_TABLE.size(); ++row) {
        const std::string_view name = MODULE_TABLE[row].name;
        const auto factories = module_factories();
        const auto factory =
            std::find_if(factories.begin(), factories.end(),
                         [name](const ModuleFactory& f) { return f.name == name; });
        if (factory == factories.end()) {
            throw std::logic_error("no module factory for the row " + std::string(name));
        }
        // The slot is filled only after build returns. A factory for row 2 can therefore reach the
        // modules of rows 0 and 1 through the application, but not its own or later ones.
        modules_.rows[row] = factory->build(*this);
        // The name is compared because later lookups go by row: a module in the wrong slot would
        // otherwise show up only as a failed cast in built_module.
        if (!modules_.rows[row] || modules_.rows[row]->name() != name) {
            throw std::logic_error("the module factory of " + std::string(name) +
                                   " builds another row's module");
        }
        module_controller_->install(*modules_.rows[row]);
    }
}

// Step 7: the stored configuration replaces the defaults; the OCR engine is checked.
void ZerivoOCR::_load_config() {
    // Must come before the checks below, which decide on defaults by whether the stored values are
    // empty.
    config_manager_->load_config();
    bool save = false;
    // The manager holds a setter for this path, so whether it was empty is noted before the
    // availability check runs.
    if (settings().tesseract_path.get().empty()) {
        save = true;
    }
    if (settings().alarm_sound_path->get().empty()) {
        settings().alarm_sound_path->set(alarm_module_->get_default_alarm_sound_path());
        save = true;
    }
    tesseract_available = tesseract_manager_->check_tesseract_availability();
    // One deferred save covers both cases; a configuration that already has both paths is not
    // rewritten here.
    if (save) {
        config_manager_->defer_save_config();
    }
}

// Step 8: listeners, the engine hint, hot keys, the event queue.
void ZerivoOCR::_start_services() {
    if (platform_->capabilities().permissions_by_hand) {
        dispatcher_->post_after(
            100, alive_.guard([this] { permission_manager_->check_macos_permissions(); }));
    }
    // Attached after _load_config, so the values set while loading do not count as edits by the
    // user.
    config_manager_->setup_config_listeners();
    if (!tesseract_available) {
        settings().status_var->set("Tesseract未配置");
        // Posted instead of shown at once: the box is modal and would hold up the rest of
        // start-up, leaving the hot keys and the event thread waiting for the user.
        dispatcher_->post_after(100, alive_.guard([this] {
            ui_->show_message(
                "提示",
                "未检测到Tesseract OCR引擎，请在设置中配置Tesseract路径后使用文字识别功能！");
        }));
    }

    // The values are matched to the struct's fields by position, so this order must follow its
    // declaration. The recording callbacks dereference the script module, which _init_modules has
    // built by now.
    shortcuts_ = std::unique_ptr<ShortcutContext>(new ShortcutContext{
        *platform_,
        *dispatcher_,
        log_fn(),
        state_,
        settings().start_shortcut_var,
        settings().stop_shortcut_var,
        settings().record_hotkey_var,
        [this] { start_all(); },
        [this] { stop_all(); },
        [this] { script_module().start_recording(); },
        [this] { script_module().stop_recording(); },
        [this] { return script_module().is_recording(); },
        nullptr,
    });
    setup_shortcuts();
    // Started after the configuration is loaded, so the first queued key already uses the stored
    // hold range and not a default.
    event_manager_->start_event_thread();
    version_checker_->start_auto_check();
}

int ZerivoOCR::run() {
    stage_ = Stage::Running;
    return ui_->run_event_loop();
}

LogFn ZerivoOCR::log_fn() {
    // The returned function keeps a bare pointer to this object, so whoever stores it must not
    // call it after the application is gone.
    return [this](const std::string& m) { log_message(m); };
}

void ZerivoOCR::log_message(const std::string& message) {
    // Null until _init_managers builds it; a message logged earlier than that is dropped.
    if (logging_manager_) {
        logging_manager_->log_message(message);
    }
}

void ZerivoOCR::clear_log() {
    logging_manager_->clear_log();
}

void ZerivoOCR::save_config() {
    // Failures do not reach the caller: a false result has been logged by the config manager, and
    // a standard exception is turned into a log line here.
    try {
        if (!config_manager_->save_config(config_manager_->get_full_config())) {
            // save_config logs its own failure line.
        }
    } catch (const std::exception& e) {
        log_message(std::string("配置保存错误: ") + e.what());
    }
}

int ZerivoOCR::start_module(const std::string& module_name, const std::function<int()>& start_fn) {
    return module_controller_->start_module(module_name, start_fn);
}

void ZerivoOCR::start_all() {
    module_controller_->start_all();
}
void ZerivoOCR::stop_all() {
    module_controller_->stop_all();
}

void ZerivoOCR::setup_shortcuts() {
    // The config manager's hook can call this before _start_services has built the context.
    // Nothing happens then, and _start_services makes the call itself afterwards.
    if (shortcuts_) {
        // The namespace is needed because the member function of the same name hides the free one.
        zerivo::setup_shortcuts(*shortcuts_);
    }
}

std::vector<std::string> ZerivoOCR::get_available_keys() const {
    return zerivo::get_available_keys();
}

void ZerivoOCR::set_tesseract_path(const std::string& chosen_path) {
    tesseract_manager_->set_tesseract_path(chosen_path);
}

void ZerivoOCR::exit_program() {
    // A close request that arrives after shutdown has finished does nothing.
    if (stage_ == Stage::ShutDown) {
        return;
    }
    _stop_everything();
    log_message("程序正在退出...");
    // An edit made less than a second before closing would otherwise be lost: write a save
    // that is still pending now (nothing is written when none is pending).
    config_manager_->flush_pending_save();
    // Set after the flush because the config manager's main_window_exists hook turns false from
    // this point.
    stage_ = Stage::ShutDown;
    // Lets run() return. The managers and modules stay alive until the destructor; only the window
    // goes now.
    ui_->quit_event_loop();
    ui_->destroy_window();
}

}  // namespace zerivo
