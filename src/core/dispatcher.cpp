/*
 * Runs tasks on one thread in two ways: through Qt's event loop, or from a queue and a timer list
 * that pump() works through by hand. In both, post_after returns a handle sharing an atomic flag
 * with its timer. Cancelling only sets that flag; the timer stays where it is and reads it when it
 * comes due.
 */
#include "core/dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "core/clock.h"

namespace zerivo {

QtDispatcher::QtDispatcher() : context_(new QObject()) {}

QtDispatcher::~QtDispatcher() { delete context_; }

void QtDispatcher::post(Task task) {
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

Dispatcher::Handle QtDispatcher::post_after(int ms, Task task) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto start = [ctx = context_, ms, cancelled, task = std::move(task)]() mutable {
        // A negative delay counts as 0. With ctx as the receiver, Qt drops the timer if ctx is
        // destroyed first.
        QTimer::singleShot(std::max(0, ms), ctx, [cancelled, task = std::move(task)]() {
            if (!cancelled->load()) {
                task();
            }
        });
    };
    // QTimer must be started from the thread that owns the context.
    if (on_gui_thread()) {
        start();
    } else {
        // From another thread the delay starts counting only once the event loop runs this call.
        QMetaObject::invokeMethod(context_, std::move(start), Qt::QueuedConnection);
    }
    return Handle(cancelled);
}

bool QtDispatcher::on_gui_thread() const {
    return QThread::currentThread() == context_->thread();
}

ManualDispatcher::ManualDispatcher(Clock& clock)
    : clock_(clock), gui_thread_(std::this_thread::get_id()) {}

void ManualDispatcher::post(Task task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
}

Dispatcher::Handle ManualDispatcher::post_after(int ms, Task task) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    timers_.push_back(Timer{clock_.now() + std::chrono::milliseconds(std::max(0, ms)), next_seq_++,
                            std::move(task), cancelled});
    return Handle(cancelled);
}

bool ManualDispatcher::on_gui_thread() const {
    return std::this_thread::get_id() == gui_thread_;
}

int ManualDispatcher::pump() {
    int ran = 0;
    while (true) {
        Task next;
        {
            // Posted tasks go first; timers are looked at only when the queue is empty. The clock
            // is read again each round, so a task that moves time forward can make more timers due
            // within the same pump.
            std::lock_guard lock(mutex_);
            if (!queue_.empty()) {
                next = std::move(queue_.front());
                queue_.pop_front();
            } else {
                const auto now = clock_.now();
                auto due = timers_.end();
                for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                    // At time 100, timers due at 50 (seq 3), 50 (seq 1) and 120 give seq 1.
                    if (it->due <= now &&
                        (due == timers_.end() || it->due < due->due ||
                         (it->due == due->due && it->seq < due->seq))) {
                        due = it;
                    }
                }
                if (due == timers_.end()) {
                    break;
                }
                auto cancelled = due->cancelled;
                Task task = std::move(due->task);
                timers_.erase(due);
                if (cancelled->load()) {
                    continue;
                }
                next = std::move(task);
            }
        }
        // The mutex is released here, so a task may itself post or start a timer.
        next();
        ++ran;
    }
    return ran;
}

std::size_t ManualDispatcher::pending() const {
    std::lock_guard lock(mutex_);
    std::size_t n = queue_.size();
    for (const auto& t : timers_) {
        if (!t.cancelled->load()) {
            ++n;
        }
    }
    return n;
}

}  // namespace zerivo
