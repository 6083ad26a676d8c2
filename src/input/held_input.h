#pragma once
// The record of every key and button the program holds down. It sits between the input
// controller and the platform's synthesiser and notes each successful down and up, so that a
// stop or shutdown can release whatever is still held: on some systems a key pressed by
// synthetic input stays down after the process is gone, and a game would see it held for good.

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zerivo {

class HeldInput final : public platform::InputSynth {
public:
    explicit HeldInput(platform::InputSynth& synth) : synth_(synth) {}

    bool has_key(const std::string& name) const override { return synth_.has_key(name); }
    platform::Status key_down(const std::string& name) override;
    platform::Status key_up(const std::string& name) override;
    platform::Status move_pointer(int x, int y) override { return synth_.move_pointer(x, y); }
    platform::Status button_down(const std::string& button) override;
    platform::Status button_up(const std::string& button) override;
    std::optional<std::pair<int, int>> pointer_position() override {
        return synth_.pointer_position();
    }

    // Synthesiser names of the keys, and the buttons, held now.
    std::vector<std::string> held_keys() const;
    std::vector<std::string> held_buttons() const;
    // Lets go of every held key and button; gives back what it released ("key", "button:left").
    std::vector<std::string> release_all();

private:
    platform::InputSynth& synth_;
    mutable std::mutex mutex_;
    std::set<std::string> keys_;
    std::set<std::string> buttons_;
};

}  // namespace zerivo
