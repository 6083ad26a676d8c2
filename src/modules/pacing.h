#pragma once
// How long the monitoring workers wait. An interval typed into a field becomes a Clock duration
// through these, so that a huge number cannot overflow into a negative wait (no wait at all:
// a key flood or a busy capture loop), and a pass always rests a little, so that an interval
// of 0 with nothing to do cannot spin a processor core.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/clock.h"

namespace zerivo {

// Longer waits are cut to this (100 years); a Duration counts nanoseconds and holds about 292.
inline constexpr long long LONGEST_WAIT_SECONDS = 100LL * 365 * 24 * 3600;

// The least rest between two passes of a monitoring worker (timed, text, image, colour,
// background), whatever its interval.
inline constexpr Clock::Duration MIN_PASS_REST = std::chrono::milliseconds(10);

// A whole number of seconds from a setting, within +/- LONGEST_WAIT_SECONDS.
inline long long clamp_wait_seconds(long long seconds) {
    return std::clamp(seconds, -LONGEST_WAIT_SECONDS, LONGEST_WAIT_SECONDS);
}

inline Clock::Duration whole_seconds_wait(long long seconds) {
    return std::chrono::seconds(clamp_wait_seconds(seconds));
}

// Seconds that may have a fraction; not-a-number waits nothing.
inline Clock::Duration seconds_wait(double seconds) {
    if (std::isnan(seconds)) {
        return Clock::Duration::zero();
    }
    const auto longest = static_cast<double>(LONGEST_WAIT_SECONDS);
    return Clock::from_seconds(std::clamp(seconds, -longest, longest));
}

// A pass's wait: the interval, but at least MIN_PASS_REST.
inline Clock::Duration pass_wait(Clock::Duration interval) {
    return std::max(interval, MIN_PASS_REST);
}

}  // namespace zerivo
