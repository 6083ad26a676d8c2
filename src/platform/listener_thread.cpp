// A global listener's thread: start with a readiness hand-shake, stop, join.
#include "platform/listener_thread.h"

#include <future>

namespace zerivo::platform {

namespace {

// Runs on the listener's thread; `started` is fulfilled once on either path, because start()
// blocks on its future.
void run(std::shared_ptr<ListenerSource> source, std::promise<Status> started,
         std::atomic<bool>& running) {
    Status opened = source->open();
    if (!opened) {
        started.set_value(std::move(opened));
        return;
    }
    // Set before the promise, so running() can already be true when start() returns.
    running = true;
    started.set_value(Status::success());
    source->run();
    running = false;
}

}  // namespace

ThreadedListener::ThreadedListener(MakeSource make_source) : make_source_(std::move(make_source)) {}

ThreadedListener::~ThreadedListener() {
    stop();
    if (thread_.joinable()) {
        thread_.detach();  // only left joinable when stopped from its own thread
    }
}

Status ThreadedListener::start() {
    if (source_ && source_->running_) {
        return Status::success();
    }
    // A source that ended by itself leaves its finished thread joinable, and assigning over a
    // joinable std::thread would terminate the process.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            return Status::failure("a listener cannot restart itself from its callback");
        }
        thread_.join();
    }
    std::shared_ptr<ListenerSource> source = make_source_();
    if (!source) {
        return Status::failure("the listener has no event source");
    }
    std::promise<Status> started;
    auto result = started.get_future();
    // The thread holds the source, which holds the running flag it sets.
    thread_ = std::thread([source, started = std::move(started)]() mutable {
        run(source, std::move(started), source->running_);
    });
    Status status = result.get();
    if (!status) {
        // The thread ends after a failed open(), so this join is short and leaves thread_ ready
        // for another start().
        thread_.join();
        return status;
    }
    source_ = std::move(source);
    return Status::success();
}

void ThreadedListener::stop() {
    if (!source_) {
        return;
    }
    // The flag goes up before wake(), so a woken run() finds the stop requested.
    source_->stop_ = true;
    source_->wake();
    // Called from a callback, this would join itself; the thread stays joinable and a start() from
    // that same callback is refused.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
    source_->running_ = false;
}

bool ThreadedListener::running() const {
    return source_ && source_->running_;
}

}  // namespace zerivo::platform
