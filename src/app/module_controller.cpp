#include "app/module_controller.h"

#include "app/zerivo_ocr.h"

namespace zerivo {

int ModuleController::start_module(const std::string& module_name,
                                   const std::function<int()>& start_fn) {
    auto it = MODULES.find(module_name);
    if (it == MODULES.end()) {
        app_.log_message("未知模块: " + module_name);
        return 0;
    }
    return app_.thread_manager().start(module_name, start_fn,
                                       app_.module_stop_function(module_name), it->second.label);
}

void ModuleController::start_all() {
    ControllerView* view = app_.controller_view();
    app_.log_message("开始运行");
    app_.system_stopped().set(false);
    app_.set_running(true);
    if (view) {
        view->set_running_controls(true);
        view->lock_ui();
    }
    auto& switches = app_.settings().module_check_vars;
    auto selected = [&](const char* name) {
        auto it = switches.find(name);
        return it != switches.end() && it->second && it->second->get();
    };
    const std::pair<const char*, std::function<void()>> starts[] = {
        {"ocr", [this] { app_.ocr.start_monitoring(); }},
        {"timed", [this] { app_.timed.start_tasks(); }},
        {"number", [this] { app_.number.start_recognition(); }},
        {"image", [this] { app_.image.start_detection(); }},
        {"script", [this] { app_.script.start(true); }},
        {"background", [this] { app_.background.start_monitoring(); }},
    };
    for (const auto& [name, start] : starts) {
        if (!selected(name)) {
            continue;
        }
        start();
        // Running even when the function refused: the indicator shows what was asked for.
        if (view) {
            view->set_indicator(name, true);
        }
    }
    app_.alarm_module().play_start_sound();
    app_.set_running(true);  // the text module's own restart lowers and raises it
}

void ModuleController::stop_all() {
    ControllerView* view = app_.controller_view();
    app_.log_message("停止运行");
    app_.system_stopped().set(true);
    const std::pair<const char*, std::function<void()>> stops[] = {
        {"ocr", [this] { app_.ocr.stop_monitoring(); }},
        {"timed", [this] { app_.timed.stop_tasks(); }},
        {"number", [this] { app_.number.stop_recognition(); }},
        {"image", [this] { app_.image.stop_detection(); }},
        {"script", [this] { app_.script.stop(false); }},
        {"background", [this] { app_.background.stop_monitoring(); }},
    };
    for (const auto& [name, stop] : stops) {
        stop();
        if (view) {
            view->set_indicator(name, false);
        }
    }
    app_.color.stop_for_global_stop();
    app_.event_manager().clear_events();
    app_.alarm_module().play_stop_sound();
    if (view) {
        view->set_running_controls(false);
        view->unlock_ui();
    }
    app_.set_running(false);
}

}  // namespace zerivo
