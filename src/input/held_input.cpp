/*
 * Passes key and button events on to the wrapped synthesiser and records those that succeeded. One
 * mutex guards both sets, and the synthesiser is called outside it, so a slow input call does not
 * block readers of the record. release_all empties the record and then lets go of what was in it.
 */
#include "input/held_input.h"

namespace zerivo {

namespace {

void note(std::mutex& mutex, std::set<std::string>& held, const std::string& name, bool down) {
    std::lock_guard lock(mutex);
    if (down) {
        // A set holds a repeated press once, so one release clears it; erasing an absent name does
        // nothing.
        held.insert(name);
    } else {
        held.erase(name);
    }
}

}  // namespace

platform::Status HeldInput::key_down(const std::string& name) {
    platform::Status s = synth_.key_down(name);
    if (s) {
        note(mutex_, keys_, name, true);
    }
    return s;
}

platform::Status HeldInput::key_up(const std::string& name) {
    platform::Status s = synth_.key_up(name);
    // After a failed release the name stays recorded, so release_all can still try it.
    if (s) {
        note(mutex_, keys_, name, false);
    }
    return s;
}

platform::Status HeldInput::button_down(const std::string& button) {
    platform::Status s = synth_.button_down(button);
    if (s) {
        note(mutex_, buttons_, button, true);
    }
    return s;
}

platform::Status HeldInput::button_up(const std::string& button) {
    platform::Status s = synth_.button_up(button);
    if (s) {
        note(mutex_, buttons_, button, false);
    }
    return s;
}

std::vector<std::string> HeldInput::held_keys() const {
    std::lock_guard lock(mutex_);
    return {keys_.begin(), keys_.end()};
}

std::vector<std::string> HeldInput::held_buttons() const {
    std::lock_guard lock(mutex_);
    return {buttons_.begin(), buttons_.end()};
}

std::vector<std::string> HeldInput::release_all() {
    std::set<std::string> keys, buttons;
    {
        std::lock_guard lock(mutex_);
        // Swapping takes the names out in one step; a key pressed from now on goes into the fresh
        // set.
        keys.swap(keys_);
        buttons.swap(buttons_);
    }
    std::vector<std::string> released;
    for (const auto& k : keys) {
        // A failed release is tried once more; a key must not stay down.
        if (synth_.key_up(k) || synth_.key_up(k)) {
            released.push_back(k);
        }
    }
    for (const auto& b : buttons) {
        if (synth_.button_up(b) || synth_.button_up(b)) {
            released.push_back("button:" + b);
        }
    }
    return released;
}

}  // namespace zerivo
