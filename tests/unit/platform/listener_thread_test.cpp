#include "platform/listener_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using namespace zerivo::platform;

namespace {

// An event source that runs `body` on the listener's thread, then waits to be woken (unless
// `end_at_once`), as a real source waits for the system's next event.
class ScriptedSource final : public ListenerSource {
public:
    Status open_result = Status::success();
    std::function<void()> body;
    bool end_at_once = false;
    std::thread::id thread;
    std::promise<void> ended;

    ~ScriptedSource() override { ended.set_value(); }

    Status open() override {
        thread = std::this_thread::get_id();
        return open_result;
    }
    void run() override {
        if (body) {
            body();
        }
        std::unique_lock lock(mutex_);
        woken_.wait(lock, [&] { return end_at_once || (stop_requested() && wakes_ > 0); });
    }
    void wake() override {
        {
            std::lock_guard lock(mutex_);
            ++wakes_;
        }
        woken_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;
};

// Waits a bounded while for `done`; only for states another thread reaches at once.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

}  // namespace

TEST(ThreadedListener, StartOpensOnItsOwnThreadAndStopWakesAndJoinsIt) {
    int made = 0;
    std::shared_ptr<ScriptedSource> last;
    ThreadedListener listener([&] {
        ++made;
        last = std::make_shared<ScriptedSource>();
        return last;
    });
    EXPECT_FALSE(listener.running());

    ASSERT_TRUE(listener.start());
    EXPECT_TRUE(listener.running());
    EXPECT_NE(last->thread, std::this_thread::get_id());
    EXPECT_TRUE(listener.start());  // already running: the same source goes on
    EXPECT_EQ(made, 1);

    std::weak_ptr<ScriptedSource> first = last;
    last.reset();
    listener.stop();
    EXPECT_FALSE(listener.running());
    listener.stop();  // a second stop is harmless

    // A restart runs a fresh source; the old one is gone with its thread.
    ASSERT_TRUE(listener.start());
    EXPECT_TRUE(listener.running());
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(first.expired());
}

TEST(ThreadedListener, StartReportsTheSourcesFailureAndLeavesNothingRunning) {
    std::weak_ptr<ScriptedSource> made;
    ThreadedListener listener([&] {
        auto source = std::make_shared<ScriptedSource>();
        source->open_result = Status::failure("no events here", ErrorKind::Unsupported);
        made = source;
        return source;
    });
    const Status status = listener.start();
    EXPECT_FALSE(status);
    EXPECT_EQ(status.error, "no events here");
    EXPECT_EQ(status.kind, ErrorKind::Unsupported);
    EXPECT_FALSE(listener.running());
    EXPECT_TRUE(made.expired());  // its thread was joined

    ThreadedListener without_source([] { return std::shared_ptr<ListenerSource>(); });
    EXPECT_FALSE(without_source.start());
    EXPECT_FALSE(without_source.running());
}

TEST(ThreadedListener, ASourceThatEndsByItselfStopsRunningAndMayBeStartedAgain) {
    int made = 0;
    ThreadedListener listener([&] {
        ++made;
        auto source = std::make_shared<ScriptedSource>();
        source->end_at_once = made == 1;  // the first one loses its system connection
        return source;
    });
    ASSERT_TRUE(listener.start());
    EXPECT_TRUE(eventually([&] { return !listener.running(); }));
    ASSERT_TRUE(listener.start());
    EXPECT_TRUE(listener.running());
    EXPECT_EQ(made, 2);
}

// A callback may stop the listener, and even destroy it, from the listener's own thread: the
// thread then ends without being waited for, and keeps its source until it does.
TEST(ThreadedListener, StopAndDestructionFromInsideItsOwnThreadDoNotWaitForIt) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        std::unique_ptr<ThreadedListener> listener;
        std::promise<Status> restart;
        std::future<void> ended;
        std::promise<void> go;  // the callback waits for start() to have returned
        std::shared_future<void> started = go.get_future().share();
        listener = std::make_unique<ThreadedListener>([&] {
            auto source = std::make_shared<ScriptedSource>();
            ended = source->ended.get_future();
            source->body = [&] {
                started.wait();
                listener->stop();
                if (destroy) {
                    listener.reset();
                } else {
                    restart.set_value(listener->start());
                }
            };
            return source;
        });
        ASSERT_TRUE(listener->start());
        go.set_value();
        if (!destroy) {
            const Status again = restart.get_future().get();
            EXPECT_FALSE(again);
            EXPECT_EQ(again.error, "a listener cannot restart itself from its callback");
            EXPECT_FALSE(listener->running());
            listener.reset();
        }
        ended.wait();  // the thread ended and let its source go
    }
}
