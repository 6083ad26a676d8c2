#include "input/key_event_executor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <random>

namespace zerivo {

RandomInt default_random() {
    return [](int lo, int hi) {
        thread_local std::mt19937 engine{std::random_device{}()};
        return std::uniform_int_distribution<int>(lo, hi)(engine);
    };
}

RandomInt seeded_random(std::uint32_t seed) {
    struct Source {
        std::mutex mutex;
        std::mt19937 engine;
    };
    auto source = std::make_shared<Source>();
    source->engine.seed(seed);
    return [source](int lo, int hi) {
        std::lock_guard lock(source->mutex);
        return std::uniform_int_distribution<int>(lo, hi)(source->engine);
    };
}

KeyEventExecutor::KeyEventExecutor(InputController& input, TextVarPtr delay_min,
                                   TextVarPtr delay_max, int priority, RandomInt random)
    : input_(input),
      delay_min_(std::move(delay_min)),
      delay_max_(std::move(delay_max)),
      priority_(priority),
      random_(random ? std::move(random) : default_random()) {}

std::optional<std::pair<int, int>> hold_limits(const std::string& min_text,
                                               const std::string& max_text) {
    const auto min_value = parse_whole_number(min_text);
    const auto max_value = parse_whole_number(max_text);
    if (!min_value || !max_value) {
        return std::nullopt;
    }
    // Holds are whole milliseconds; a day is far beyond any sensible setting.
    constexpr long long kLongest = 24LL * 3600 * 1000;
    const int lo = static_cast<int>(std::clamp(*min_value, 1LL, kLongest));
    const int hi = static_cast<int>(std::clamp(*max_value, static_cast<long long>(lo), kLongest));
    return std::pair{lo, hi};
}

Status press_with_random_hold(InputController& input, const std::string& key,
                              const std::string& min_text, const std::string& max_text,
                              int priority, const RandomInt& random) {
    const auto limits = hold_limits(min_text, max_text);
    if (!limits) {
        return Status::failure("无效的按键时间: " + min_text + " - " + max_text);
    }
    const int hold = random ? random(limits->first, limits->second) : limits->first;

    // An error that ends the hold early (the key down's own bookkeeping, the wait) still lets
    // go of the key on its way out: the worker it ends must not leave the key held until the
    // next global stop.
    struct ReleaseOnError {
        InputController& input;
        const std::string& key;
        int priority;
        bool armed = true;
        ~ReleaseOnError() {
            if (!armed) {
                return;
            }
            try {
                input.key_up(key, priority);
            } catch (...) {
                // The global stop releases whatever is still recorded as held.
            }
        }
    } release{input, key, priority};
    if (Status s = input.key_down(key, priority); !s) {
        release.armed = false;
        return s;
    }
    input.clock().sleep_for(Clock::from_ms(hold));
    release.armed = false;
    if (Status s = input.key_up(key, priority); !s) {
        // One more release so that a passing failure does not leave the key held.
        if (!input.key_up(key, priority)) {
            return s;
        }
    }
    return Status::success();
}

Status KeyEventExecutor::execute_keypress(const std::string& key) {
    return press_with_random_hold(input_, key, delay_min_ ? delay_min_->get() : std::string(),
                                  delay_max_ ? delay_max_->get() : std::string(), priority_,
                                  random_);
}

}  // namespace zerivo
