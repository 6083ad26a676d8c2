/*
 * Runs posted jobs one at a time, in order of arrival, on a thread started by the constructor. On
 * destruction, jobs not yet begun are dropped and the running one is waited for.
 */
#include "core/job_thread.h"

#include <utility>

#include "platform/thread_stop.h"

namespace zerivo {

JobThread::JobThread() : thread_([this](std::stop_token stop) { loop(std::move(stop)); }) {}

JobThread::~JobThread() {
    std::deque<std::function<void()>> dropped;  // destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        dropped.swap(jobs_);
    }
    // Cuts short waits in the running job that watch the thread's stop, so the join below returns
    // sooner.
    thread_.request_stop();
    wake_.notify_all();
    thread_.join();
}

void JobThread::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void JobThread::loop(std::stop_token stop) {
    const platform::ThreadStopScope scope(stop);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            if (closing_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Called with the mutex released, so a job can post another.
        job();
    }
}

}  // namespace zerivo
