#pragma once
// The validated, logged mouse click used by the text, image and timed modules.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/priority_lock.h"
#include "input/input_controller.h"

namespace zerivo {

class ClickHandler {
public:
    // `system_stopped` is the application's flag set by stop_all. `click_delay` is the pause
    // after a click when the caller gives none (absent: 0.1 s).
    ClickHandler(InputController& input, const AppState& state, const AtomicBool& system_stopped,
                 LogFn log, std::optional<double> click_delay = 0.5);

    // Moves to (x, y), presses and releases the left button 0.1 s apart, then waits `delay`
    // seconds (or the click delay). False, with nothing done, when the application is not
    // running, the system was stopped or a coordinate is absent; false after a logged failure.
    bool execute_click(std::optional<int> x, std::optional<int> y, int priority = 0,
                       const std::string& module_name = "", int index = 0,
                       std::optional<double> delay = std::nullopt);

    // Centre of x1, y1, x2, y2, halves rounded down; (absent, absent) unless exactly four
    // numbers are given.
    static std::pair<std::optional<int>, std::optional<int>> calculate_region_center(
        const std::vector<int>& region);

private:
    InputController& input_;
    const AppState& state_;
    const AtomicBool& system_stopped_;
    LogFn log_;
    std::optional<double> click_delay_;
};

}  // namespace zerivo
