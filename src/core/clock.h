#pragma once
// Every wait, interval and timestamp in the program goes through a Clock, so tests can run a
// 180 s rest in microseconds with the VirtualClock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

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
    // Sleeps `d` unless the calling thread's stop (platform/thread_stop.h) comes first, which
    // ends the wait within kStopSlice: a module's stop never waits for a worker's interval, a
    // click's pause or a key hold to run out. False when the stop came.
    virtual bool wait_for(Duration d) = 0;
    // The same, for a caller that goes on either way (it looks at its stop itself).
    void sleep_for(Duration d) { wait_for(d); }

    // Sleeps `total` in slices of `slice`, checking `keep_going` before each slice; the
    // thread's stop ends it at once. Gives back false when it ended before the time was up.
    bool sleep_sliced(Duration total, Duration slice, const std::function<bool()>& keep_going);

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
    bool wait_for(Duration d) override;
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
    bool wait_for(Duration d) override;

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
