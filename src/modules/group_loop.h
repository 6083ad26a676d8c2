#pragma once
// The one loop of a group's worker: wait the interval, keep out of the rest period that follows
// a trigger, make a pass (capture, look, trigger), and rest after an error. What differs between
// kinds is data: how the interval and rest are read (from the group's record, at every pass),
// how the rest period is waited, what follows a find, whether an error ends the worker.
// Every wait is the Clock's and hears the worker's stop.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/log.h"

namespace zerivo {

// What a pass did.
enum class Pass {
    nothing,  // looked, found nothing (or could not look): the interval follows
    found,    // triggered: the rest period starts at the moment before the pass
    again,    // waited on its own: the next pass follows without the interval
    end,      // the worker ends
};

struct GroupLoop {
    // The wait before a pass, read before every pass (the record may have changed).
    std::function<Clock::Duration()> interval;
    // The rest period after a find, read when it is compared; absent: none.
    std::function<Clock::Duration()> rest;
    // Zero: a pass due in the rest period is skipped until the next interval. Otherwise the rest
    // period is watched this often, without the interval.
    Clock::Duration rest_poll = Clock::Duration::zero();
    // The pass; exceptions it throws are the loop's errors.
    std::function<Pass()> pass;
    // Beside the stop token: the run flag, the record still enabled, ...
    std::function<bool()> keep_going;
    // The interval is waited before the first pass too.
    bool wait_first = true;
    // An extra wait after a find (before the next interval).
    std::function<Clock::Duration()> after_found;
    // An error is logged "{who}错误: {what}" and followed by this rest; with `end_on_error` it
    // ends the worker instead (logged only when `log_error_at_end`).
    std::string who;
    LogFn log;
    Clock::Duration error_rest = std::chrono::seconds(5);
    // The interval is waited after the error rest too.
    bool wait_after_error = true;
    bool end_on_error = false;
    bool log_error_at_end = true;
    // The slice of sliced waits (a stop wakes every wait at once; the slice only bounds how
    // long a lowered run flag goes unnoticed).
    Clock::Duration slice = std::chrono::seconds(1);
};

// Runs the loop until the stop, `keep_going` turning false, or a pass ending it. True when it
// ended without an error.
// The calling thread's stop ends it at once.
bool run_group_loop(Clock& clock, const GroupLoop& loop);

}  // namespace zerivo
