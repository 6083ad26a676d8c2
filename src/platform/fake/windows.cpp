// Scripted windows.
#include "platform/fake/state.h"

namespace zerivo::platform {

namespace {

// Plays the window system from a list of scripted windows in the shared State. Operations look the
// window up by id under the mutex and answer Gone or an empty result when it is not there; those
// that change a window also log a line in window_calls. Reading a window's info can block while
// its owner does not answer, until a test changes or removes the window through FakePlatform,
// which signals windows_changed.
class FakeWindows final : public Windows {
public:
    explicit FakeWindows(std::shared_ptr<FakePlatform::State> s) : s_(std::move(s)) {}
    std::vector<WindowInfo> list() override {
        std::unique_lock lock(s_->mutex);
        std::vector<WindowInfo> out;
        // Walks by index and reads the size afresh each round, because await_answer gives up the
        // lock while it waits and the vector may change, which would invalidate iterators.
        for (std::size_t i = 0; i < s_->windows.size(); ++i) {
            const WindowId id = s_->windows[i].info.id;
            if (!await_answer(lock, id)) {
                continue;  // closed meanwhile
            }
            // Looked up again after the wait, since a pointer taken before it could be stale.
            out.push_back(find(id)->info);
        }
        return out;
    }
    std::optional<WindowInfo> info(WindowId id) override {
        std::unique_lock lock(s_->mutex);
        if (!await_answer(lock, id)) {
            return std::nullopt;
        }
        return find(id)->info;
    }
    // Does not wait for an answer, so it also works on a window whose owner is stuck; the
    // foreground hand-back relies on that.
    std::optional<WindowPlace> place(WindowId id) override {
        std::lock_guard lock(s_->mutex);
        if (auto* w = find(id)) {
            return WindowPlace{w->info.outer, w->info.client, w->info.minimized};
        }
        return std::nullopt;
    }
    bool exists(WindowId id) override {
        std::lock_guard lock(s_->mutex);
        return find(id) != nullptr;
    }
    Status capture(WindowId id, RgbImage& out) override {
        std::lock_guard lock(s_->mutex);
        auto* w = find(id);
        if (!w) {
            return gone(id);
        }
        // A minimised window has to be restored before it can be captured.
        if (!w->capturable || w->info.minimized || w->content.empty()) {
            return Status::failure("window cannot be captured (fake)");
        }
        out = w->content;
        return Status::success();
    }
    Status restore(WindowId id) override {
        std::lock_guard lock(s_->mutex);
        auto* w = find(id);
        if (!w) {
            return gone(id);
        }
        w->info.minimized = false;
        s_->window_calls.push_back("restore " + std::to_string(id));
        return Status::success();
    }
    std::optional<WindowId> foreground() override {
        std::lock_guard lock(s_->mutex);
        return s_->foreground;
    }
    Status activate(WindowId id) override {
        std::lock_guard lock(s_->mutex);
        auto* w = find(id);
        if (!w) {
            return gone(id);
        }
        // Logged before the capability check, so a refused attempt shows in window_calls but not
        // in activations.
        s_->window_calls.push_back("activate " + std::to_string(id));
        if (!s_->caps.activate_windows) {
            return Status::failure("activation unsupported (fake)", ErrorKind::Unsupported);
        }
        w->info.minimized = false;
        s_->foreground = id;
        s_->activations.push_back(id);
        return Status::success();
    }
    Status set_topmost(WindowId id, bool on) override {
        std::lock_guard lock(s_->mutex);
        if (find(id) == nullptr) {
            return gone(id);
        }
        s_->window_calls.push_back("topmost " + std::to_string(id) + (on ? " on" : " off"));
        if (!s_->caps.topmost_windows) {
            return Status::failure("topmost unsupported (fake)", ErrorKind::Unsupported);
        }
        if (on) {
            s_->topmost.insert(id);
        } else {
            s_->topmost.erase(id);
        }
        return Status::success();
    }

protected:
    // Logs the pause and does not sleep, so a foreground switch takes no real time here. For an
    // open window 5 that may be lifted and activated, the switch logs "topmost 5 on", "settle
    // 100", "activate 5", "settle 100", "topmost 5 off", "settle 300".
    void settle(std::chrono::milliseconds pause) override {
        std::lock_guard lock(s_->mutex);
        s_->window_calls.push_back("settle " + std::to_string(pause.count()));
    }

private:
    static Status gone(WindowId id) {
        return Status::failure("no window " + std::to_string(id) + " (fake)", ErrorKind::Gone);
    }
    // The title read of a window whose owner does not answer: waits until it answers or closes
    // (at most 30 s, then it reads it all the same). False when the window is gone.
    bool await_answer(std::unique_lock<std::mutex>& lock, WindowId id) {
        // The caller must hold the lock. It is released during the wait, so that a test can change
        // the windows, and held again whenever the condition runs and on return.
        s_->windows_changed.wait_for(lock, std::chrono::seconds(30), [&] {
            const FakeWindow* w = find(id);
            return w == nullptr || w->answers;
        });
        // Asked anew, because the wait also ends by timeout or because the window closed.
        return find(id) != nullptr;
    }
    // Call with the mutex held; the pointer is good only until the lock is released or the list
    // changes.
    FakeWindow* find(WindowId id) {
        for (auto& w : s_->windows) {
            if (w.info.id == id) {
                return &w;
            }
        }
        return nullptr;
    }
    std::shared_ptr<FakePlatform::State> s_;
};

}  // namespace

std::unique_ptr<Windows> make_fake_windows(std::shared_ptr<FakePlatform::State> state) {
    return std::make_unique<FakeWindows>(std::move(state));
}

void FakePlatform::add_window(FakeWindow w) {
    std::lock_guard lock(state_->mutex);
    state_->windows.push_back(std::move(w));
}

void FakePlatform::remove_window(WindowId id) {
    std::lock_guard lock(state_->mutex);
    auto& ws = state_->windows;
    ws.erase(std::remove_if(ws.begin(), ws.end(), [&](const auto& w) { return w.info.id == id; }),
             ws.end());
    // The id is cleared from the topmost set and the foreground too, so neither names a window
    // that is gone.
    state_->topmost.erase(id);
    if (state_->foreground == id) {
        state_->foreground.reset();
    }
    // Wakes readers waiting on this window, which then find it missing and stop.
    state_->windows_changed.notify_all();
}

// Replaces the whole entry, its answers flag included; an id that is not listed changes nothing.
void FakePlatform::update_window(const FakeWindow& w) {
    std::lock_guard lock(state_->mutex);
    for (auto& existing : state_->windows) {
        if (existing.info.id == w.info.id) {
            existing = w;
        }
    }
    state_->windows_changed.notify_all();
}

void FakePlatform::set_window_answers(WindowId id, bool answers) {
    std::lock_guard lock(state_->mutex);
    for (auto& w : state_->windows) {
        if (w.info.id == id) {
            w.answers = answers;
        }
    }
    state_->windows_changed.notify_all();
}

// Sets the value directly: the window need not exist, and nothing is added to activations or
// window_calls.
void FakePlatform::set_foreground(std::optional<WindowId> id) {
    std::lock_guard lock(state_->mutex);
    state_->foreground = id;
}

std::set<WindowId> FakePlatform::topmost_windows() const {
    std::lock_guard lock(state_->mutex);
    return state_->topmost;
}

std::vector<std::string> FakePlatform::window_calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->window_calls;
}

void FakePlatform::clear_window_calls() {
    std::lock_guard lock(state_->mutex);
    state_->window_calls.clear();
}

std::vector<WindowId> FakePlatform::activations() const {
    std::lock_guard lock(state_->mutex);
    return state_->activations;
}

}  // namespace zerivo::platform
