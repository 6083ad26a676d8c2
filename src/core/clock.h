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

    // Monotonic time, for intervals and due rules.
    virtual TimePoint now() const = 0;
    // Wall-clock time, for log timestamps and file names.
    virtual WallTime wall_now() const = 0;
    // Sleeps the whole duration (a worker that sleeps "in one piece").
    virtual void sleep_for(Duration d) = 0;

    // Sleeps `total` in slices of `slice`, checking `keep_going` before each slice.
    // Gives back false when `keep_going` turned false before the time was up.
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
    void sleep_for(Duration d) override;
    static RealClock& instance();
};

// Virtual time for tests. Two modes:
//  - manual (default): sleep_for blocks until another thread advances time past its deadline;
//    wait_for_sleepers() lets the test know that workers are parked.
//  - auto-advance: sleep_for moves time forward itself and returns at once (single-threaded
//    code under test).
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(bool auto_advance = false);

    TimePoint now() const override;
    WallTime wall_now() const override;
    void sleep_for(Duration d) override;

    void advance(Duration d);
    void set_auto_advance(bool on);
    // Number of threads currently parked in sleep_for.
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
