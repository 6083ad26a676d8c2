#pragma once
// Turns the global start and stop into the start and stop of every selected function, locks
// the window during a run and colours the home page's indicators. GUI thread only.

#include <functional>
#include <string>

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

    int start_module(const std::string& module_name, const std::function<int()>& start_fn);
    void start_all();
    void stop_all();

private:
    ZerivoOCR& app_;
};

}  // namespace zerivo
