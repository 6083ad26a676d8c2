#pragma once
// One thread that runs the jobs given to it one after another, in the order given. The thread
// lasts as long as the object, so what it keeps per thread (the OCR engines it has loaded) is
// ready for the next job instead of being loaded again for each.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zerivo {

class JobThread {
public:
    JobThread();
    // Stops the job under way (its thread's stop is bound once for the thread, so its sleeps
    // and OCR reads end at once), drops the jobs not started and joins. What the thread kept
    // per thread is released before this returns.
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // Queues `job` behind the ones given before. A job must not throw.
    void post(std::function<void()> job);

private:
    void loop(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;  // guarded by mutex_
    bool closing_ = false;                    // guarded by mutex_
    std::jthread thread_;                     // last: it starts once the members above exist
};

}  // namespace zerivo
