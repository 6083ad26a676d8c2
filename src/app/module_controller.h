#pragma once
// The table of the program's modules and the global start and stop over it: raises the run
// flag, locks the window during a run and colours the home page's lights. GUI thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/module.h"

namespace zerivo {

class ZerivoOCR;

// The window-side steps of a start and a stop; the UI layer implements it.
class ControllerView {
public:
    virtual ~ControllerView() = default;
    // running: switches and the start button disabled, the stop button enabled; else the reverse.
    virtual void set_running_controls(bool running) = 0;
    // Locks every control except the start and stop buttons, the indicators and the script
    // page's tab view; unlock restores exactly what lock changed.
    virtual void lock_ui() = 0;
    virtual void unlock_ui() = 0;
    virtual void set_indicator(const std::string& module, bool running) = 0;
};

class ModuleController {
public:
    explicit ModuleController(ZerivoOCR& app) : app_(app) {}

    // Puts `module` in its row of MODULE_TABLE (replacing what the row held). The module must
    // outlive the controller.
    void install(Module& module);
    // The same with a module the controller keeps (tests, adapters).
    Module& adopt(std::unique_ptr<Module> module);
    // The module of a row; null for a row without one (or an unknown name).
    Module* find(std::string_view name) const;

    // A module's own start: stop what it runs, log "开始{label}", run `start_fn`, and log
    // "没有启用任何{label}" when it started nothing.
    int start_module(const std::string& module_name, const std::function<int()>& start_fn);
    void start_all();
    void stop_all();
    // Every module stopped and joined, in the table's order, and every light off: the part of
    // the global stop that shutdown shares.
    void stop_modules();

private:
    ZerivoOCR& app_;
    std::vector<Module*> modules_ = std::vector<Module*>(MODULE_TABLE.size(), nullptr);
    std::vector<std::unique_ptr<Module>> owned_;
};

}  // namespace zerivo
