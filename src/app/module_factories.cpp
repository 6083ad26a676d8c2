// The module of each row of the module table, built from the application's services. A new
// kind of function is one row here; the install list, the typed look-ups and the stop order
// follow from the table.

#include "app/zerivo_ocr.h"

namespace zerivo {

namespace {

ScriptContext script_context(ZerivoOCR& app, ScriptInput& input) {
    ScriptContext c;
    c.clock = &app.clock();
    c.dispatcher = &app.dispatcher();
    c.input = &input;
    c.platform = &app.platform();
    c.log = app.log_fn();
    c.system_stopped = [&app] { return app.system_stopped().get(); };
    c.record_hotkey = [&app] { return app.settings().record_hotkey_var->get(); };
    c.set_status = [&app](const std::string& s) { app.settings().status_var->set(s); };
    c.script_text = [&app] { return app.settings().script_text->get(); };
    c.append_script_text = [&app](const std::string& text) {
        app.settings().script_text->set(app.settings().script_text->get() + text);
    };
    c.color_enabled = [&app] { return app.settings().color_enabled->get(); };
    // Colour recognition is built after the script module and let go before it.
    c.start_color_recognition = [&app] {
        if (auto* color = app.built_module<ColorRecognitionManager>("color")) {
            color->start_color_recognition();
        }
    };
    c.stop_color_recognition = [&app] {
        if (auto* color = app.built_module<ColorRecognitionManager>("color")) {
            color->stop_color_recognition();
        }
    };
    c.play_start_sound = [&app] { app.alarm_module().play_start_sound(); };
    c.play_stop_sound = [&app] { app.alarm_module().play_stop_sound(); };
    c.show_warning = [&app](const std::string& t, const std::string& m) {
        app.ui_shell().show_message(t, m);
    };
    c.show_info = c.show_warning;
    c.set_record_buttons = [&app](bool recording) {
        if (app.script_record_buttons) {
            app.script_record_buttons(recording);
        }
    };
    return c;
}

// The window's overlay and colour picker arrive later (pages); forward through the hooks.
ColorRecognitionHooks color_hooks(ZerivoOCR& app) {
    ColorRecognitionHooks hooks;
    hooks.open_region_selector = [&app](std::function<void(const Region&)> done) {
        if (app.color_ui_hooks.open_region_selector) {
            app.color_ui_hooks.open_region_selector(std::move(done));
        }
    };
    hooks.open_color_picker = [&app](std::function<void(const RgbColor&)> done) {
        if (app.color_ui_hooks.open_color_picker) {
            app.color_ui_hooks.open_color_picker(std::move(done));
        }
    };
    hooks.set_color_swatch = [&app](const std::string& hex) {
        if (app.color_ui_hooks.set_color_swatch) {
            app.color_ui_hooks.set_color_swatch(hex);
        }
    };
    return hooks;
}

// Text, image and colour looks ask the system's screen-recording permission before each capture
// (only where the user grants permissions by hand) and guide the user to it when it is
// missing; `alive` keeps a guide posted to the GUI thread from outliving the application.
ScreenWatchOptions screen_watch_options(ZerivoOCR& app, const AliveGuard& alive) {
    ScreenWatchOptions options;
    options.screen_recording_allowed = [&app] {
        return app.permission_manager().check_screen_recording();
    };
    options.show_screen_recording_guide =
        alive.guard([&app] { app.permission_manager().prompt_screen_recording(); });
    return options;
}

// A module built from the module context alone.
template <class M>
std::unique_ptr<Module> from_context(ZerivoOCR& app) {
    return std::make_unique<M>(app.module_context());
}

}  // namespace

std::span<const ZerivoOCR::ModuleFactory> ZerivoOCR::module_factories() {
    static const ModuleFactory factories[] = {
        {"ocr",
         [](ZerivoOCR& app) -> std::unique_ptr<Module> {
             return std::make_unique<OCRModule>(app.module_context(),
                                                screen_watch_options(app, app.alive_));
         }},
        {"timed", from_context<TimedModule>},
        {"number", from_context<NumberModule>},
        {"image",
         [](ZerivoOCR& app) -> std::unique_ptr<Module> {
             return std::make_unique<ImageDetectionManager>(app.module_context(),
                                                            screen_watch_options(app, app.alive_));
         }},
        {"script",
         [](ZerivoOCR& app) -> std::unique_ptr<Module> {
             return std::make_unique<ScriptModule>(script_context(app, *app.script_input_));
         }},
        {"background",
         [](ZerivoOCR& app) -> std::unique_ptr<Module> {
             return std::make_unique<BackgroundManager>(app.module_context(), app.platform());
         }},
        {"color",
         [](ZerivoOCR& app) -> std::unique_ptr<Module> {
             ColorRecognitionHooks hooks = color_hooks(app);
             hooks.worker = screen_watch_options(app, app.alive_);
             return std::make_unique<ColorRecognitionManager>(app.module_context(),
                                                              std::move(hooks));
         }},
    };
    return factories;
}

}  // namespace zerivo
