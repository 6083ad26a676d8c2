#pragma once
// The life of a global listener every backend shares: a thread of its own per start, a
// hand-shake that reports whether the event source could be opened, a stop request that wakes
// the source, and the join. A backend supplies only the event source.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/platform.h"

namespace zerivo::platform {

// One start's event source. The listener's thread keeps it alive, so a listener destroyed
// from inside its own callback leaves the thread nothing dangling.
class ListenerSource {
public:
    virtual ~ListenerSource() = default;
    // On the listener's thread, before start() returns: takes hold of the system's events.
    // A failure ends the thread and is what start() returns.
    virtual Status open() = 0;
    // On the listener's thread after a successful open(): delivers events until
    // stop_requested() or until the source ends by itself (the listener then stops running).
    virtual void run() = 0;
    // Any thread, after the stop was requested: makes run() look at it soon.
    virtual void wake() = 0;

    bool stop_requested() const { return stop_; }

private:
    friend class ThreadedListener;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};

// A GlobalListener that runs a fresh source from `make_source` on a thread of its own per start.
class ThreadedListener final : public GlobalListener {
public:
    using MakeSource = std::function<std::shared_ptr<ListenerSource>()>;
    explicit ThreadedListener(MakeSource make_source);
    ~ThreadedListener() override;
    ThreadedListener(const ThreadedListener&) = delete;
    ThreadedListener& operator=(const ThreadedListener&) = delete;

    Status start() override;
    void stop() override;
    bool running() const override;

private:
    MakeSource make_source_;
    std::shared_ptr<ListenerSource> source_;
    std::thread thread_;
};

// Hands an event to a listener's callback; a throwing handler must not end the listener
// thread (or the process).
template <typename F, typename E>
void deliver(const F& callback, const E& event) {
    if (!callback) {
        return;
    }
    try {
        callback(event);
    } catch (...) {
    }
}

}  // namespace zerivo::platform
