// The foreground switch every backend shares, built from its window primitives. A backend
// with a better way of its own overrides Windows::with_foreground.
#include <exception>

#include "platform/foreground.h"
#include "platform/platform.h"
#include "platform/thread_stop.h"

namespace zerivo::platform {

namespace {

using std::chrono::milliseconds;

// Lowers the target again however the switch and the act end.
class TopmostGuard {
public:
    TopmostGuard(Windows& windows, WindowId id) : windows_(windows), id_(id) {}
    ~TopmostGuard() {
        if (armed_) {
            windows_.set_topmost(id_, false);
        }
    }
    TopmostGuard(const TopmostGuard&) = delete;
    TopmostGuard& operator=(const TopmostGuard&) = delete;
    void arm() { armed_ = true; }
    void disarm() { armed_ = false; }
    Status lower() {
        armed_ = false;
        return windows_.set_topmost(id_, false);
    }

private:
    Windows& windows_;
    WindowId id_;
    bool armed_ = false;
};

}  // namespace

Status window_gone(WindowId id) {
    return Status::failure("window " + std::to_string(id) + " no longer exists", ErrorKind::Gone);
}

Status await_foreground(WindowId id, const std::function<bool()>& in_front,
                        const std::function<bool()>& alive, const std::string& refusal) {
    const bool ended = wait_until([&] { return in_front() || !alive(); });
    if (!alive()) {
        return window_gone(id);
    }
    return ended ? Status::success() : Status::failure(refusal);
}

void Windows::settle(milliseconds pause) {
    pause_for(pause);
}

bool Windows::pause_unless_stopped(milliseconds pause) {
    settle(pause);
    return !thread_stop().stop_requested();
}

Status Windows::with_foreground(WindowId target, const std::function<Status()>& act) {
    if (target == 0 || !exists(target)) {
        return Status::failure("the target window no longer exists", ErrorKind::Gone);
    }
    const auto stopped = [] {
        return Status::failure("stopped before the window switch ended", ErrorKind::Failed);
    };
    // A stopped worker does not take the foreground (its act would be refused anyway).
    if (thread_stop().stop_requested()) {
        return stopped();
    }

    // Hand the foreground back whatever happens after this point: the act's outcome, its
    // failure, or a stop in the middle of the switch. After a stop the pauses take no time.
    struct HandBack {
        Windows& windows;
        std::optional<WindowId> saved;
        WindowId target;
        ~HandBack() {
            if (!saved || *saved == target) {
                return;
            }
            try {
                windows.settle(milliseconds(20));
                // Where and how it is, never its title: that may be our own window, whose
                // GUI thread may be joining this worker and would never answer.
                const auto saved_place = windows.place(*saved);
                if (!saved_place) {
                    return;  // closed meanwhile: nothing to give back to
                }
                if (saved_place->minimized) {
                    windows.restore(*saved);
                    windows.settle(milliseconds(100));
                }
                windows.activate(*saved);
                windows.settle(milliseconds(100));
            } catch (...) {
                // Handing back is best effort; it never replaces the act's own outcome.
            }
        }
    } hand_back{*this, foreground(), target};

    // Bring the target up. A refused step does not end the switch: the window is lowered again
    // and the act goes ahead, as the window may well be on top all the same. A stop ends it
    // after the step under way, without acting.
    {
        TopmostGuard topmost(*this, target);
        bool refused = false;
        const auto target_place = place(target);
        if (target_place && target_place->minimized) {
            refused |= !restore(target);
            if (!pause_unless_stopped(milliseconds(100))) {
                return stopped();
            }
        }
        topmost.arm();
        // A system that keeps no other program's window on top (macOS) switches without it.
        const Status lifted = set_topmost(target, true);
        const bool can_lift = lifted.kind != ErrorKind::Unsupported;
        if (!can_lift) {
            topmost.disarm();
        }
        refused |= !lifted && can_lift;
        if (!pause_unless_stopped(milliseconds(100))) {
            return stopped();
        }
        refused |= !activate(target);
        if (!pause_unless_stopped(milliseconds(100))) {
            return stopped();
        }
        if (can_lift) {
            refused |= !topmost.lower();
        }
        if (!pause_unless_stopped(milliseconds(300))) {
            return stopped();
        }
        if (refused) {
            if (!exists(target)) {
                hand_back.saved.reset();  // the system gave the foreground away from it
                return Status::failure("the target window closed during the switch",
                                       ErrorKind::Gone);
            }
            if (can_lift) {
                set_topmost(target, false);
            }
            if (!pause_unless_stopped(milliseconds(500))) {
                return stopped();
            }
        }
    }
    return act ? act() : Status::success();
}

}  // namespace zerivo::platform
