#pragma once
// Every wait, interval and timestamp in the program goes through a Clock, so tests can run a
// 180 s rest in microseconds with the VirtualClock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>

namespace zerivo {

class Clock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    // How often a waiting thread looks at its stop (real time).
    static constexpr std::chrono::milliseconds kStopSlice{20};

    // Monotonic time, for intervals and due rules.
    virtual TimePoint now() const = 0;
    // Wall-clock time, for log timestamps and file names.
    virtual WallTime wall_now() const = 0;
    // Binds a stop token to the calling thread while it lives. Every sleep_for of that thread
    // then ends at once when the stop is requested, including the sleeps of services a worker
    // calls (a click's pauses, a key hold), so a module's stop never waits them out.
    class StopScope {
    public:
        explicit StopScope(std::stop_token stop);
        ~StopScope();
        StopScope(const StopScope&) = delete;
        StopScope& operator=(const StopScope&) = delete;

    private:
        std::stop_token token_;
        const std::stop_token* previous_;
    };
    // The token bound to the calling thread (one that never stops when none is).
    static std::stop_token thread_stop();

    // Sleeps the whole duration (a worker that sleeps "in one piece"), unless the thread's
    // stop (StopScope) comes first.
    virtual void sleep_for(Duration d) = 0;
    // Sleeps `d` unless `stop` is requested first, which ends the wait within kStopSlice: a
    // module's stop never waits for a worker's interval to run out. False when the stop came.
    // (The fallback only looks at the stop before and after a whole sleep.)
    virtual bool wait_for(Duration d, const std::stop_token& stop) {
        if (stop.stop_requested()) {
            return false;
        }
        sleep_for(d);
        return !stop.stop_requested();
    }

    // Sleeps `total` in slices of `slice`, checking `keep_going` before each slice; a stop
    // ends it at once. Gives back false when it ended before the time was up.
    bool sleep_sliced(Duration total, Duration slice, const std::function<bool()>& keep_going,
                      const std::stop_token& stop = std::stop_token());

    // Seconds since the epoch of now(), as a double (what time stamps in records hold).
    double seconds() const;

    static double to_seconds(Duration d) { return std::chrono::duration<double>(d).count(); }
    static Duration from_seconds(double s) {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
    }
    static Duration from_ms(long long ms) { return std::chrono::milliseconds(ms); }
};

class RealClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    WallTime wall_now() const override { return std::chrono::system_clock::now(); }
    void sleep_for(Duration d) override { wait_for(d, thread_stop()); }
    bool wait_for(Duration d, const std::stop_token& stop) override;
    static RealClock& instance();
};

// Virtual time for tests. Two modes:
//  - manual (default): a sleep blocks until another thread advances time past its deadline;
//    wait_for_sleepers() lets the test know that workers are parked.
//  - auto-advance: a sleep moves time forward itself and returns at once (single-threaded
//    code under test).
// In both modes a stop ends a wait at once and leaves the time where it is.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(bool auto_advance = false);

    TimePoint now() const override;
    WallTime wall_now() const override;
    void sleep_for(Duration d) override { wait_for(d, thread_stop()); }
    bool wait_for(Duration d, const std::stop_token& stop) override;

    void advance(Duration d);
    void set_auto_advance(bool on);
    // Number of threads currently parked in a sleep.
    int sleepers() const;
    // Blocks (real time, at most `timeout`) until at least n threads sleep. True on success.
    bool wait_for_sleepers(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Advances to the earliest pending deadline (if any), waking that sleeper.
    bool advance_to_next_deadline();
    // Repeatedly: wait for n sleepers, advance to the next deadline; stops once `total` passed.
    void run_for(Duration total, int sleepers_expected = 1);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    Duration offset_{};
    bool auto_advance_;
    int sleepers_ = 0;
    std::multiset<Duration> deadlines_;
    WallTime wall_base_;
};

}  // namespace zerivo
