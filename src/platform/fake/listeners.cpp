// Listeners fed by the tests (and by the synthesiser when it echoes).
#include "platform/fake/state.h"

namespace zerivo::platform {

namespace {

// Feeds key and mouse events to callbacks through one list of listener entries in the shared
// State. A new listener is idle until start() sets its flag and adds a copy of its entry to that
// list; both copies share the flag through a shared_ptr. Each feed takes the lock, prunes entries
// whose flag is off and copies the rest, then calls the callbacks with the lock released, on the
// thread that fed the event.
std::vector<FakePlatform::State::Listener> live_listeners(FakePlatform::State& s) {
    std::lock_guard lock(s.mutex);
    auto& ls = s.listeners;
    ls.erase(std::remove_if(ls.begin(), ls.end(), [](const auto& l) { return !*l.running; }),
             ls.end());
    return ls;
}

class FakeListener final : public GlobalListener {
public:
    FakeListener(std::shared_ptr<FakePlatform::State> s, FakePlatform::State::Listener l)
        : s_(std::move(s)), l_(std::move(l)) {}
    // The list holds its own copy of the callbacks, which outlives this object, so the flag has to
    // go off here for later feeds to skip it.
    ~FakeListener() override { stop(); }
    Status start() override {
        std::lock_guard lock(s_->mutex);
        // A start while already running finds the flag set and adds no second entry.
        if (l_.running->exchange(true)) {
            return Status::success();
        }
        s_->listeners.push_back(l_);
        return Status::success();
    }
    void stop() override {
        l_.running->store(false);  // delivery skips it; the entry is pruned on the next feed
    }
    bool running() const override { return l_.running->load(); }

private:
    std::shared_ptr<FakePlatform::State> s_;
    FakePlatform::State::Listener l_;
};

}  // namespace

// Delivery happens on the calling thread, outside the lock, so a callback may stop its
// listener or feed more events.
void deliver_key(FakePlatform::State& s, const KeyEvent& ev) {
    for (const auto& l : live_listeners(s)) {
        // The loop walks a copy of the list, so a listener stopped by an earlier callback of this
        // same event is still in it; only the shared flag tells.
        if (!*l.running) {
            continue;
        }
        if (ev.pressed && l.press) {
            l.press(ev);
        } else if (!ev.pressed && l.release) {
            l.release(ev);
        }
    }
}

void deliver_mouse(FakePlatform::State& s, const MouseEvent& ev) {
    for (const auto& l : live_listeners(s)) {
        if (*l.running && l.mouse) {
            l.mouse(ev);
        }
    }
}

// Availability is checked only here, so listeners made before it was switched off go on working.
// The mouse slot stays null, which makes deliver_mouse pass this entry over.
std::unique_ptr<GlobalListener> FakePlatform::make_keyboard_listener(KeyCallback on_press,
                                                                     KeyCallback on_release) {
    std::lock_guard lock(state_->mutex);
    if (!state_->listeners_available) {
        return nullptr;
    }
    return std::make_unique<FakeListener>(
        state_, State::Listener{std::move(on_press), std::move(on_release), nullptr,
                                std::make_shared<std::atomic<bool>>(false)});
}

std::unique_ptr<GlobalListener> FakePlatform::make_mouse_listener(MouseCallback on_event) {
    std::lock_guard lock(state_->mutex);
    if (!state_->listeners_available) {
        return nullptr;
    }
    return std::make_unique<FakeListener>(
        state_, State::Listener{nullptr, nullptr, std::move(on_event),
                                std::make_shared<std::atomic<bool>>(false)});
}

void FakePlatform::set_listeners_available(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->listeners_available = on;
}

void FakePlatform::feed_key(const KeyEvent& ev) {
    deliver_key(*state_, ev);
}

void FakePlatform::feed_mouse(const MouseEvent& ev) {
    deliver_mouse(*state_, ev);
}

int FakePlatform::running_listeners() const {
    std::lock_guard lock(state_->mutex);
    int n = 0;
    // Counts flags and not entries, as a stopped entry stays listed until the next feed prunes it.
    for (const auto& l : state_->listeners) {
        n += *l.running ? 1 : 0;
    }
    return n;
}

}  // namespace zerivo::platform
