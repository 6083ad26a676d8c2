/*
 * Performs a left click as separate move, press and release calls on the input controller, and
 * computes the centre of a screen region. The calling thread is blocked through the hold and the
 * wait after it.
 */
#include "input/click_handler.h"

namespace zerivo {

namespace {

// Division rounded towards minus infinity, so regions left of the primary monitor get the
// same centre rule as the others.
int floor_half(long long v) {
    // Plain division rounds towards zero: -3 / 2 gives -1, while this gives -((3 + 1) / 2) = -2.
    return static_cast<int>(v >= 0 ? v / 2 : -((-v + 1) / 2));
}

}  // namespace

ClickHandler::ClickHandler(InputController& input, const AppState& state,
                           const AtomicBool& system_stopped, LogFn log,
                           std::optional<double> click_delay)
    : input_(input),
      state_(state),
      system_stopped_(system_stopped),
      log_(std::move(log)),
      click_delay_(click_delay) {}

bool ClickHandler::execute_click(std::optional<int> x, std::optional<int> y, int priority,
                                 const std::string& module_name, int index,
                                 std::optional<double> delay) {
    if (!state_.is_running() || system_stopped_.get()) {
        return false;
    }
    if (!x || !y) {
        return false;
    }
    const std::string who = module_name + std::to_string(index + 1);
    auto fail = [&](const Status& s) {
        if (!module_name.empty() && log_) {
            log_(who + "鼠标点击失败: " + s.error);
        }
        return false;
    };
    if (Status s = input_.move_to(*x, *y, priority); !s) {
        return fail(s);
    }
    // Each call takes the mouse lock for itself, so another module may move the pointer in
    // between; passing the coordinates again puts it back before the press.
    if (Status s = input_.mouse_down(*x, *y, "left", priority); !s) {
        return fail(s);
    }
    input_.clock().sleep_for(Clock::from_ms(100));
    if (Status s = input_.mouse_up(*x, *y, "left", priority); !s) {
        return fail(s);
    }
    if (!module_name.empty() && log_) {
        log_("[" + input_.os_name() + "] " + who + "执行鼠标点击: (" + std::to_string(*x) + ", " +
             std::to_string(*y) + ")");
    }
    // The caller's delay wins, then the handler's own, then 0.1 s.
    const double wait = delay ? *delay : (click_delay_ ? *click_delay_ : 0.1);
    input_.clock().sleep_for(Clock::from_seconds(wait));
    return true;
}

std::pair<std::optional<int>, std::optional<int>> ClickHandler::calculate_region_center(
    const std::vector<int>& region) {
    if (region.size() != 4) {
        return {std::nullopt, std::nullopt};
    }
    // Widened before adding, so two large coordinates cannot overflow int; 0 and 5 give 2.
    return {floor_half(static_cast<long long>(region[0]) + region[2]),
            floor_half(static_cast<long long>(region[1]) + region[3])};
}

}  // namespace zerivo
