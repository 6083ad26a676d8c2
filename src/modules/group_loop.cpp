/*
 * Runs a worker's passes on the calling thread, pacing each one by the interval, the rest period
 * and the error rest. Two locals carry state between turns: whether the next turn starts with a
 * wait, and when the last finding pass began. Stop and run flag are checked before each turn and
 * handed to every sleep.
 */
#include "modules/group_loop.h"

#include <exception>
#include <string>

#include "platform/thread_stop.h"

namespace zerivo {

bool run_group_loop(Clock& clock, const GroupLoop& loop) {
    const auto keep_going = [&] {
        return !platform::stop_requested() && (!loop.keep_going || loop.keep_going());
    };
    const auto sleep = [&](Clock::Duration d) {
        return clock.sleep_sliced(d, loop.slice, keep_going);
    };
    // Logs the error and rests; false when it ends the worker instead.
    const auto on_error = [&](const std::string& what) {
        // An error of a pass the stop cut short is no error of the group's.
        if (loop.log && (!loop.end_on_error || loop.log_error_at_end) &&
            !platform::stop_requested()) {
            loop.log(loop.who + "错误: " + what);
        }
        if (loop.end_on_error) {
            return false;
        }
        sleep(loop.error_rest);
        return true;
    };
    std::optional<Clock::TimePoint> last_found;
    bool wait = loop.wait_first;
    while (keep_going()) {
        try {
            // Inside the try, so an interval reader that throws is handled like a failing pass.
            if (wait && !sleep(loop.interval())) {
                break;
            }
            wait = true;
            const auto now = clock.now();
            // With a rest of 10 s and a find whose pass began at 100 s, passes are held back until
            // 110 s, however long that pass took.
            if (last_found && loop.rest && now - *last_found < loop.rest()) {
                if (loop.rest_poll > Clock::Duration::zero()) {
                    sleep(loop.rest_poll);
                    wait = false;
                }
                continue;
            }
            switch (loop.pass()) {
                case Pass::nothing:
                    break;
                case Pass::again:
                    wait = false;
                    break;
                case Pass::end:
                    return true;
                case Pass::found:
                    last_found = now;
                    if (loop.after_found) {
                        sleep(loop.after_found());
                    }
                    break;
            }
        } catch (const std::exception& e) {
            if (!on_error(e.what())) {
                return false;
            }
            // When false, the next pass follows the error rest directly, without the interval.
            wait = loop.wait_after_error;
        } catch (...) {
            if (!on_error("未知错误")) {
                return false;
            }
            wait = loop.wait_after_error;
        }
    }
    return true;
}

}  // namespace zerivo
