#include "modules/worker_set.h"

#include <exception>
#include <utility>

namespace zerivo {

// ---------------------------------------------------------------- WorkerSet

WorkerSet::~WorkerSet() {
    join_all();
}

void WorkerSet::start(int index, Body body) {
    std::lock_guard lock(mutex_);
    Worker w;
    w.stop = std::make_shared<AtomicBool>(false);
    w.done = std::make_shared<std::atomic<bool>>(false);
    if (auto old = stop_events_.find(index); old != stop_events_.end()) {
        old->second->set(true);  // a second start without a stop: the old worker ends
    }
    stop_events_[index] = w.stop;
    w.thread = std::thread([body = std::move(body), stop = w.stop, done = w.done] {
        body(stop);
        done->store(true);
    });
    current_.push_back(std::move(w));
}

void WorkerSet::stop_all() {
    std::lock_guard lock(mutex_);
    for (auto& [index, stop] : stop_events_) {
        stop->set(true);
    }
    stop_events_.clear();
    for (auto& w : current_) {
        w.stop->set(true);  // also the rare worker whose event a later start replaced
        retired_.push_back(std::move(w));
    }
    current_.clear();
    reap_finished();
}

void WorkerSet::join_all() {
    std::vector<Worker> all;
    {
        std::lock_guard lock(mutex_);
        for (auto* list : {&current_, &retired_}) {
            for (auto& w : *list) {
                w.stop->set(true);
                all.push_back(std::move(w));
            }
            list->clear();
        }
        stop_events_.clear();
    }
    for (auto& w : all) {
        if (w.thread.joinable()) {
            w.thread.join();
        }
    }
}

void WorkerSet::reap_finished() {
    std::erase_if(retired_, [](Worker& w) {
        if (!w.done->load()) {
            return false;
        }
        if (w.thread.joinable()) {
            w.thread.join();
        }
        return true;
    });
}

std::size_t WorkerSet::count() const {
    std::lock_guard lock(mutex_);
    return current_.size();
}

int WorkerSet::live() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto* list : {&current_, &retired_}) {
        for (const auto& w : *list) {
            n += w.done->load() ? 0 : 1;
        }
    }
    return n;
}

// ---------------------------------------------------------------- LatestWorker

bool LatestWorker::launch(std::function<void(std::uint64_t)> work, std::string* error) {
    // A new generation retires any worker this object already runs.
    const std::uint64_t gen = ++generation_;
    running_ = true;
    {
        std::lock_guard lock(live_mutex_);
        ++live_;
    }
    ++all_live_;
    try {
        std::thread([work = std::move(work), gen] { work(gen); }).detach();
    } catch (const std::exception& e) {
        release();
        if (generation_.load() == gen) {
            running_ = false;
        }
        if (error) {
            *error = e.what();
        }
        return false;
    }
    return true;
}

void LatestWorker::finish(std::uint64_t generation, const std::function<void()>& on_latest) {
    if (generation_.load() == generation) {
        running_ = false;
        if (on_latest) {
            on_latest();
        }
    }
    release();
}

void LatestWorker::release() {
    {
        std::lock_guard lock(live_mutex_);
        --live_;
    }
    --all_live_;
    live_cv_.notify_all();
}

bool LatestWorker::is_alive() const {
    std::lock_guard lock(live_mutex_);
    return live_ > 0;
}

bool LatestWorker::wait_finished(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(live_mutex_);
    return live_cv_.wait_for(lock, timeout, [&] { return live_ == 0; });
}

}  // namespace zerivo
