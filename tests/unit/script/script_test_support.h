#pragma once
// Shared pieces of the script tests: script input over the fake synthesiser, a log collector
// and a real-time wait for conditions that worker threads make true.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "../log_lines.h"
#include "platform/fake/fake_platform.h"
#include "script/script_input.h"

namespace zerivo::test {

class SynthScriptInput final : public ScriptInput {
public:
    explicit SynthScriptInput(platform::InputSynth& synth) : synth_(synth) {}
    platform::Status key_down(const std::string& key, int) override {
        platform::Status s = synth_.key_down(key);
        if (s && throw_after_key_down) {
            throw std::runtime_error("log write failed");
        }
        return s;
    }
    platform::Status key_up(const std::string& key, int) override { return synth_.key_up(key); }
    platform::Status mouse_down(const std::string& b, int) override {
        return fail_mouse ? platform::Status::failure("mouse failed") : synth_.button_down(b);
    }
    platform::Status mouse_up(const std::string& b, int) override {
        return fail_mouse ? platform::Status::failure("mouse failed") : synth_.button_up(b);
    }
    platform::Status move_to(int x, int y, int) override { return synth_.move_pointer(x, y); }

    std::atomic<bool> fail_mouse{false};
    // key_down presses the key and then throws, as a failing log line after the press would.
    std::atomic<bool> throw_after_key_down{false};

private:
    platform::InputSynth& synth_;
};

using LogCollector = LogLines;

// Polls (real time) until the condition holds; false after the timeout.
inline bool wait_until(const std::function<bool()>& cond,
                       std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline int count_events(const std::vector<platform::SynthEvent>& events,
                        platform::SynthEvent::Kind kind, const std::string& name = "") {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const auto& e) {
        return e.kind == kind && (name.empty() || e.name == name);
    }));
}

}  // namespace zerivo::test
