#pragma once
// Presses one key for a random hold time taken from a group's delay range.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "config/setting_var.h"
#include "core/text.h"
#include "input/input_controller.h"

namespace zerivo {

// A uniformly random whole number from lo to hi, both included. Any thread may call it.
using RandomInt = std::function<int(int lo, int hi)>;

// A source seeded from the system's entropy (each thread has its own generator).
RandomInt default_random();
// A reproducible source for tests.
RandomInt seeded_random(std::uint32_t seed);

// The hold limits in milliseconds: lower = max(1, min), upper = max(lower, max). Absent when
// a text is not a whole number.
std::optional<std::pair<int, int>> hold_limits(const std::string& min_text,
                                               const std::string& max_text);

// key_down, a random hold within hold_limits, key_up, at `priority`. What KeyEventExecutor
// does, for callers that hold the two texts rather than the settings.
Status press_with_random_hold(InputController& input, const std::string& key,
                              const std::string& min_text, const std::string& max_text,
                              int priority, const RandomInt& random);

class KeyEventExecutor {
public:
    KeyEventExecutor(InputController& input, TextVarPtr delay_min, TextVarPtr delay_max,
                     int priority = 0, RandomInt random = default_random());

    // key_down, hold for max(1, min) .. max(min, max) ms, key_up. Logs nothing itself (the
    // controller logs down and up); a failure is given back for the caller's log line.
    // A hold setting that is not a whole number fails before anything is pressed.
    Status execute_keypress(const std::string& key);

private:
    InputController& input_;
    TextVarPtr delay_min_;
    TextVarPtr delay_max_;
    int priority_;
    RandomInt random_;
};

}  // namespace zerivo
