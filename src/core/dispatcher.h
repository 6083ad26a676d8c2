#pragma once
// Hands work to the GUI thread. Workers never touch widgets or the configuration file
// themselves: they post a function (capturing what it needs by value).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

namespace zerivo {

class Clock;

class Dispatcher {
public:
    using Task = std::function<void()>;
    // Cancels a timer posted with post_after. Cancelling after it ran (or twice) is harmless.
    class Handle {
    public:
        Handle() = default;
        explicit Handle(std::shared_ptr<std::atomic<bool>> cancelled)
            : cancelled_(std::move(cancelled)) {}
        void cancel() const {
            if (cancelled_) {
                cancelled_->store(true);
            }
        }
        bool valid() const { return cancelled_ != nullptr; }
        bool cancelled() const { return cancelled_ && cancelled_->load(); }

    private:
        std::shared_ptr<std::atomic<bool>> cancelled_;
    };

    virtual ~Dispatcher() = default;
    // Runs `task` on the GUI thread as soon as the event loop gets to it. Any thread.
    virtual void post(Task task) = 0;
    // Runs `task` on the GUI thread after `ms` milliseconds unless cancelled first. Any thread.
    virtual Handle post_after(int ms, Task task) = 0;
    virtual bool on_gui_thread() const = 0;

    // Runs `task` now when already on the GUI thread, else posts it.
    void run_or_post(Task task) {
        if (on_gui_thread()) {
            task();
        } else {
            post(std::move(task));
        }
    }
};

// The program's dispatcher: Qt's event loop of the thread that created it (the main thread).
class QtDispatcher final : public Dispatcher {
public:
    QtDispatcher();
    ~QtDispatcher() override;
    void post(Task task) override;
    Handle post_after(int ms, Task task) override;
    bool on_gui_thread() const override;

private:
    QObject* context_;
};

// Pumped by hand in tests. The thread that creates it counts as the GUI thread. Timers use the
// given clock (virtual time) and run from pump() once due.
class ManualDispatcher final : public Dispatcher {
public:
    explicit ManualDispatcher(Clock& clock);
    void post(Task task) override;
    Handle post_after(int ms, Task task) override;
    bool on_gui_thread() const override;

    // Runs every posted task and every due timer (tasks posted meanwhile too). Returns how many
    // ran. Must be called from the GUI thread.
    int pump();
    // Number of tasks and timers (not cancelled) still waiting.
    std::size_t pending() const;

private:
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::uint64_t seq;
        Task task;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    Clock& clock_;
    std::thread::id gui_thread_;
    mutable std::mutex mutex_;
    std::deque<Task> queue_;
    std::vector<Timer> timers_;
    std::uint64_t next_seq_ = 0;
};

}  // namespace zerivo
