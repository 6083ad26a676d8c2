// The foreground switch every backend shares, built from its window primitives. A backend
// with a better way of its own overrides Windows::with_foreground.
#include <exception>
#include <thread>

#include "platform/platform.h"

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

void Windows::settle(milliseconds pause) {
    std::this_thread::sleep_for(pause);
}

Status Windows::with_foreground(WindowId target, const std::function<Status()>& act) {
    if (target == 0 || !exists(target)) {
        return Status::failure("the target window no longer exists", ErrorKind::Gone);
    }
    const std::optional<WindowId> saved = foreground();

    // Bring the target up. A refused step does not end the switch: the window is lowered again
    // and the act goes ahead, as the window may well be on top all the same.
    {
        TopmostGuard topmost(*this, target);
        bool refused = false;
        const auto info_now = info(target);
        if (info_now && info_now->minimized) {
            refused |= !restore(target);
            settle(milliseconds(100));
        }
        topmost.arm();
        refused |= !set_topmost(target, true);
        settle(milliseconds(100));
        refused |= !activate(target);
        settle(milliseconds(100));
        refused |= !topmost.lower();
        settle(milliseconds(300));
        if (refused) {
            if (!exists(target)) {
                return Status::failure("the target window closed during the switch",
                                       ErrorKind::Gone);
            }
            set_topmost(target, false);
            settle(milliseconds(500));
        }
    }

    // Hand the foreground back whatever the act does.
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
                const auto info_saved = windows.info(*saved);
                if (!info_saved) {
                    return;  // closed meanwhile: nothing to give back to
                }
                if (info_saved->minimized) {
                    windows.restore(*saved);
                    windows.settle(milliseconds(100));
                }
                windows.activate(*saved);
                windows.settle(milliseconds(100));
            } catch (...) {
                // Handing back is best effort; it never replaces the act's own outcome.
            }
        }
    } hand_back{*this, saved, target};
    return act ? act() : Status::success();
}

}  // namespace zerivo::platform
