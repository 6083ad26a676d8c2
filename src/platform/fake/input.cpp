// The fake synthesiser: records every event, optionally echoed to listeners as injected.
#include "platform/fake/state.h"

namespace zerivo::platform {

namespace {

// Works on the shared State, so what it records can be read back through the platform object's
// test controls. The State helpers it calls do not lock, which is why each method takes the mutex
// first.
class FakeInput final : public InputSynth {
public:
    explicit FakeInput(std::shared_ptr<FakePlatform::State> s) : s_(std::move(s)) {}
    bool has_key(const std::string& name) const override {
        std::lock_guard lock(s_->mutex);
        return s_->known_keys.count(name) > 0;
    }
    Status key_down(const std::string& name) override { return key(name, true); }
    Status key_up(const std::string& name) override { return key(name, false); }
    // Succeeds without asking for the synthesis permission, and is not echoed to listeners.
    Status move_pointer(int x, int y) override {
        std::lock_guard lock(s_->mutex);
        s_->pointer = {x, y};
        s_->record(SynthEvent::Kind::Move, "", x, y);
        return Status::success();
    }
    Status button_down(const std::string& b) override { return button(b, true); }
    Status button_up(const std::string& b) override { return button(b, false); }
    std::optional<std::pair<int, int>> pointer_position() override {
        std::lock_guard lock(s_->mutex);
        return s_->pointer;
    }

private:
    // Checks the name, then the permission, and changes state only when both pass, so a refused
    // key leaves no event and is not held.
    Status key(const std::string& name, bool down) {
        bool echo = false;
        {
            std::lock_guard lock(s_->mutex);
            if (!s_->known_keys.count(name)) {
                return Status::failure("unknown key name: " + name);
            }
            if (Status st = s_->synthesis_allowed(); !st) {
                return st;
            }
            if (down) {
                s_->held.insert(name);
            } else {
                s_->held.erase(name);
            }
            s_->record(down ? SynthEvent::Kind::KeyDown : SynthEvent::Kind::KeyUp, name);
            // Read under the lock for use after it: delivering takes the same mutex, so an echo
            // sent from inside this block would lock it twice.
            echo = s_->echo;
        }
        if (echo) {
            owner_echo_key(name, down);
        }
        return Status::success();
    }
    Status button(const std::string& b, bool down) {
        MouseEvent ev;
        bool echo = false;
        {
            std::lock_guard lock(s_->mutex);
            if (b != "left" && b != "right" && b != "middle") {
                return Status::failure("unknown button: " + b);
            }
            if (Status st = s_->synthesis_allowed(); !st) {
                return st;
            }
            // Uses the position of the last pointer move, and the echoed event below is built
            // under the same lock so that both agree.
            s_->record(down ? SynthEvent::Kind::ButtonDown : SynthEvent::Kind::ButtonUp, b,
                       s_->pointer.first, s_->pointer.second);
            ev = MouseEvent{
                MouseEvent::Kind::Button, s_->pointer.first, s_->pointer.second, b, down, true};
            echo = s_->echo;
        }
        if (echo) {
            deliver_mouse(*s_, ev);
        }
        return Status::success();
    }
    // The listener's view of a synthesised key: its character or its special name.
    void owner_echo_key(const std::string& name, bool down) {
        KeyEvent ev;
        ev.pressed = down;
        ev.injected = true;
        // Tries the listener's special name first, then a one-byte last synth name, then the first
        // synth name. Synth names "comma" and "," would thus give ",". Without a row the event
        // goes out with both fields unset.
        if (const KeyRow* row = key_by_synth(name)) {
            if (!row->listener.empty()) {
                ev.special = std::string(row->listener.front().name);
            } else if (row->synth.size() > 1 && row->synth.back().size() == 1) {
                ev.character = std::string(row->synth.back());
            } else {
                ev.character = std::string(row->synth.front());
            }
        }
        deliver_key(*s_, ev);
    }
    std::shared_ptr<FakePlatform::State> s_;
};

}  // namespace

// The synthesiser shares ownership of the state, so the state lives at least as long as the
// returned object.
std::unique_ptr<InputSynth> make_fake_input(std::shared_ptr<FakePlatform::State> state) {
    return std::make_unique<FakeInput>(std::move(state));
}

}  // namespace zerivo::platform
