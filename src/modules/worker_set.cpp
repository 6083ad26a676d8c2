#include "modules/worker_set.h"

#include <exception>

#include "platform/thread_stop.h"

#include <utility>
#include <vector>

namespace zerivo {

WorkerSet::~WorkerSet() {
    stop_all();
}

void WorkerSet::join(std::jthread& t) {
    // A worker never joins itself (it would wait forever); its owner joins it later.
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) {
        t.join();
    }
}

void WorkerSet::start(int key, Body body) {
    stop(key);
    std::lock_guard lock(mutex_);
    ++live_;
    try {
        workers_[key] = std::jthread([this, body = std::move(body)](std::stop_token stop) {
            try {
                // The thread's one stop: every wait of the worker, also inside the services it
                // calls and in the platform's own waits (a window switch's pauses), hears it.
                platform::ThreadStopScope scope(std::move(stop));
                body();
            } catch (...) {
                // Bodies catch their own failures; nothing may leave the thread.
            }
            std::lock_guard done(mutex_);
            --live_;
            idle_cv_.notify_all();
        });
    } catch (...) {
        --live_;
        workers_.erase(key);
        throw;
    }
}

void WorkerSet::stop(int key) {
    std::jthread old;
    {
        std::lock_guard lock(mutex_);
        auto it = workers_.find(key);
        if (it == workers_.end()) {
            return;
        }
        old = std::move(it->second);
        workers_.erase(it);
    }
    old.request_stop();
    join(old);
}

void WorkerSet::request_stop_all() {
    std::lock_guard lock(mutex_);
    for (auto& [key, t] : workers_) {
        t.request_stop();
    }
}

void WorkerSet::stop_all() {
    std::vector<std::jthread> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& [key, t] : workers_) {
            t.request_stop();
            all.push_back(std::move(t));
        }
        workers_.clear();
    }
    for (auto& t : all) {
        join(t);
    }
}

std::size_t WorkerSet::count() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

int WorkerSet::live() const {
    std::lock_guard lock(mutex_);
    return live_;
}

bool WorkerSet::wait_idle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return idle_cv_.wait_for(lock, timeout, [this] { return live_ == 0; });
}

bool restart_single_worker(WorkerSet& worker, std::atomic<bool>& replacing,
                           std::atomic<bool>& running, std::atomic<int>& live, WorkerSet::Body body,
                           std::string& error) {
    replacing = true;
    worker.stop_all();
    replacing = false;
    running = true;
    try {
        ++live;
        worker.start(0, [&live, body = std::move(body)] {
            body();
            --live;
        });
    } catch (const std::exception& e) {
        --live;
        running = false;
        error = e.what();
        return false;
    }
    return true;
}

}  // namespace zerivo
