/*
 * Keeps one module pointer per MODULE_TABLE row and drives starts and stops through those rows. A
 * global start clears the stop flag, then starts the modules whose home switches are on; a global
 * stop raises the flag, stops every installed module and only then clears events and unlocks the
 * window. Both work on the same application flags and view, and the view may be null.
 */
#include "app/module_controller.h"

#include "app/zerivo_ocr.h"

namespace zerivo {

void ModuleController::install(Module& module) {
    const std::size_t row = module_row(module.name());
    // A name whose row index falls outside the table is ignored without a message.
    if (row < modules_.size()) {
        modules_[row] = &module;
    }
}

Module& ModuleController::adopt(std::unique_ptr<Module> module) {
    // Ownership is stored first; growth of owned_ moves only the unique_ptrs, so the raw pointers
    // in modules_ stay valid. A module later replaced in its row stays owned here.
    owned_.push_back(std::move(module));
    install(*owned_.back());
    return *owned_.back();
}

Module* ModuleController::find(std::string_view name) const {
    const std::size_t row = module_row(name);
    return row < modules_.size() ? modules_[row] : nullptr;
}

int ModuleController::start_module(const std::string& module_name,
                                   const std::function<int()>& start_fn) {
    const ModuleEntry* entry = find_module(module_name);
    if (entry == nullptr) {
        app_.log_message("未知模块: " + module_name);
        return 0;
    }
    // Stopping first keeps a repeated start from running on top of the previous one.
    if (Module* m = find(module_name)) {
        m->stop();
    }
    const std::string label(entry->label);
    app_.log_message("开始" + label);
    // An empty start_fn counts as zero started, so it ends in the "nothing enabled" log line too.
    const int started = start_fn ? start_fn() : 0;
    if (started == 0) {
        app_.log_message("没有启用任何" + label);
    }
    return started;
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
    for (std::size_t i = 0; i < MODULE_TABLE.size(); ++i) {
        const ModuleEntry& row = MODULE_TABLE[i];
        const std::string name(row.name);
        auto sw = switches.find(name);
        // A row with home_slot -1 is skipped even when its stored switch is on.
        if (row.home_slot < 0 || sw == switches.end() || !sw->second || !sw->second->get()) {
            continue;
        }
        if (modules_[i] != nullptr) {
            // A function this system cannot run keeps its stored switch but is not asked (its
            // refusal box would come at every start).
            if (!modules_[i]->available()) {
                continue;
            }
            modules_[i]->start();
        }
        // Running even when the function refused: the light shows what was asked for.
        if (view) {
            view->set_indicator(name, true);
        }
    }
    app_.alarm_module().play_start_sound();
    app_.set_running(true);  // the text module's own restart lowers and raises it
}

void ModuleController::stop_modules() {
    ControllerView* view = app_.controller_view();
    for (std::size_t i = 0; i < MODULE_TABLE.size(); ++i) {
        // Switches are not consulted here, so a module started on its own is stopped as well.
        if (modules_[i] != nullptr) {
            modules_[i]->stop();
        }
        if (view && MODULE_TABLE[i].home_slot >= 0) {
            view->set_indicator(std::string(MODULE_TABLE[i].name), false);
        }
    }
    // Nothing may stay pressed once every worker has ended.
    app_.input_controller().release_all_held();
}

void ModuleController::stop_all() {
    ControllerView* view = app_.controller_view();
    app_.log_message("停止运行");
    // Raised before the modules are stopped, so code that polls the flag, such as a script,
    // already sees the stop.
    app_.system_stopped().set(true);
    stop_modules();
    // Cleared after the modules have stopped, so events they added while ending are dropped too.
    app_.event_manager().clear_events();
    app_.alarm_module().play_stop_sound();
    if (view) {
        view->set_running_controls(false);
        view->unlock_ui();
    }
    app_.set_running(false);
}

}  // namespace zerivo
