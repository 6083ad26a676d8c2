/*
 * Queues events in a heap and carries them out on one worker thread, which takes the top item,
 * presses its key, pauses and looks again. The manager and the worker share one State, whose mutex
 * guards the heap and the sequence number, while atomics tell the worker when to leave. Stopping
 * ends the worker but keeps the queue, so a later start goes on with what was left.
 */
#include "core/event_manager.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "core/priority_lock.h"
#include "platform/thread_stop.h"

namespace zerivo {

namespace {

// Longest wait for an event before the worker checks whether it should end (a stop also wakes
// it at once).
constexpr auto WAIT_LIMIT = std::chrono::seconds(1);
constexpr double ERROR_PAUSE = 0.5;  // s

// Priorities 5 and 1 are stored as -5 and -1, so the item with -5 comes out first. Push and pop
// must use this same order, or the heap breaks.
struct ItemOrder {
    // std::push_heap keeps the largest on top; invert so the top is (lowest -p, lowest seq).
    bool operator()(const EventManager::Item& a, const EventManager::Item& b) const {
        if (a.neg_priority != b.neg_priority) {
            return a.neg_priority > b.neg_priority;
        }
        return a.seq > b.seq;
    }
};

}  // namespace

// Held by shared_ptr from both the manager and the worker's lambda. The clock is only a reference,
// so it must outlive them both.
struct EventManager::State {
    State(Clock& c, LogFn l, HoldRangeFn h, KeyPressFn p)
        : clock(c), log(std::move(l)), hold_range(std::move(h)), press_key(std::move(p)) {}

    void log_line(const std::string& message) const {
        if (log) {
            log(message);
        } else {
            std::cout << (message + "\n") << std::flush;
        }
    }

    void execute(const Item& item);

    Clock& clock;
    const LogFn log;
    const HoldRangeFn hold_range;
    const KeyPressFn press_key;

    mutable std::mutex mutex;  // guards heap and sequence
    std::condition_variable cv;
    std::vector<Item> heap;
    std::uint64_t sequence = 0;

    std::atomic<bool> running{false};
    // Bumped by every start, so a worker left over from an earlier start ends even when the flag
    // was raised again before it noticed the stop.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<int> active_workers{0};
};

EventManager::EventManager(Clock& clock, LogFn log, HoldRangeFn hold_range, KeyPressFn press_key)
    : state_(std::make_shared<State>(clock, std::move(log), std::move(hold_range),
                                     std::move(press_key))) {}

EventManager::~EventManager() {
    stop_event_thread();
}

void EventManager::start_event_thread() {
    if (state_->running.load()) {
        return;
    }
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
        worker_.join();  // a worker stopped from its own thread has ended its loop by now
    }
    state_->running.store(true);
    const std::uint64_t generation = ++state_->generation;
    // Counted before the thread exists, so worker_active() is already true when this method
    // returns.
    state_->active_workers.fetch_add(1);
    worker_ = std::jthread([state = state_, generation](std::stop_token stop) {
        // A stop also cuts short the pause between events and a key hold in progress.
        platform::ThreadStopScope scope(stop);
        _worker_loop(state, generation);
    });
    state_->log_line("事件处理线程已启动");
}

void EventManager::stop_event_thread() {
    {
        // Cleared under the mutex so that the worker cannot test its wait condition, miss the
        // change and then sleep through the notification.
        std::lock_guard lock(state_->mutex);
        state_->running.store(false);
    }
    state_->cv.notify_all();
    // The notification reaches only the wait for events; this request ends the clock's sleeps,
    // through the ThreadStopScope set up at the start.
    worker_.request_stop();
    // A thread cannot join itself. When an event stops its own worker, the join is left to the
    // next start or the destructor.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
        worker_.join();
    }
}

bool EventManager::is_event_running() const {
    return state_->running.load();
}

bool EventManager::worker_active() const {
    return state_->active_workers.load() > 0;
}

void EventManager::add_event(Event event, std::optional<ModuleInfo> module_info,
                             std::optional<int> priority) {
    int p = 0;
    if (priority) {
        p = *priority;
    } else if (module_info) {
        p = get_module_priority(module_info->module);
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->heap.push_back(
            Item{-p, ++state_->sequence, std::move(event), std::move(module_info)});
        // push_heap expects the new item at the back, so it must directly follow the push_back.
        std::push_heap(state_->heap.begin(), state_->heap.end(), ItemOrder{});
    }
    state_->cv.notify_all();
}

void EventManager::clear_events() {
    std::lock_guard lock(state_->mutex);
    // The sequence number is not reset; it only has to keep growing for equal priorities to stay
    // in order of arrival.
    state_->heap.clear();
}

std::size_t EventManager::queued() const {
    std::lock_guard lock(state_->mutex);
    return state_->heap.size();
}

void EventManager::execute_event(const Item& item) {
    state_->execute(item);
}

// Failures derived from std::exception, including a press that reports !ok, are logged here and
// the call returns normally. Other exceptions, and those thrown by the log itself, reach the
// caller.
void EventManager::State::execute(const Item& item) {
    if (item.event.type != "keypress") {
        return;  // "exit" and unknown types are taken and ignored
    }
    const std::string& key = item.event.data;
    const int priority = -item.neg_priority;
    KeyPressResult result;
    try {
        // Used as it stands for events without a module and for modules other than the three
        // below; those must have a group to take the range from.
        HoldRange range{"300", "300"};
        const auto& info = item.module_info;
        if (info &&
            (info->module == "ocr" || info->module == "timed" || info->module == "number")) {
            std::optional<HoldRange> found;
            if (hold_range) {
                found = hold_range(info->module, info->group_index);
            }
            // Also reached when no hold_range function was given.
            if (!found) {
                throw std::out_of_range(info->module +
                                        " 组索引超出范围: " + std::to_string(info->group_index));
            }
            range = *found;
        }
        if (!press_key) {
            throw std::runtime_error("没有按键执行器");
        }
        result = press_key(key, range, priority);
        if (!result.ok) {
            throw std::runtime_error(result.error);
        }
    } catch (const std::exception& e) {
        log_line(std::string("按键执行错误: ") + e.what());
        return;
    }
    log_line("按下了 " + key + " 键，延迟范围 " + std::to_string(result.lower) + "-" +
             std::to_string(result.upper) + " 毫秒");
}

void EventManager::_worker_loop(std::shared_ptr<State> state, std::uint64_t generation) {
    // A worker from start 1 leaves once start 2 has raised the generation to 2, even though
    // running is true again.
    auto keep_running = [&] {
        return state->running.load() && state->generation.load() == generation;
    };
    while (keep_running()) {
        try {
            std::optional<Item> item;
            {
                std::unique_lock lock(state->mutex);
                // On a timeout the heap is still empty, so item stays unset and the loop goes
                // round to check whether to leave.
                state->cv.wait_for(lock, WAIT_LIMIT,
                                   [&] { return !state->heap.empty() || !keep_running(); });
                // Checked again because a stop also wakes the wait; the queued items then stay in
                // the heap.
                if (!state->heap.empty() && keep_running()) {
                    std::pop_heap(state->heap.begin(), state->heap.end(), ItemOrder{});
                    item = std::move(state->heap.back());
                    state->heap.pop_back();
                }
            }
            if (!item) {
                continue;
            }
            // Runs without the mutex, so add_event is not held up while a key is down.
            state->execute(*item);
            bool more = false;
            {
                std::lock_guard lock(state->mutex);
                more = !state->heap.empty();
            }
            // The pause is 0.02 s with another event waiting and 0.05 s otherwise. An event
            // arriving during the pause does not shorten it.
            state->clock.sleep_for(
                Clock::from_seconds(more ? DEFAULT_BUSY_DELAY : DEFAULT_IDLE_DELAY));
        } catch (...) {
            std::string what = "unknown error";
            try {
                // Rethrows the current exception to sort it by type; one not derived from
                // std::exception keeps the text "unknown error".
                throw;
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            try {
                state->log_line("事件处理错误: " + what);
            } catch (...) {
                // The worker never ends because of an error, not even a failing log.
            }
            // Keeps an error that comes back every round from spinning the loop.
            state->clock.sleep_for(Clock::from_seconds(ERROR_PAUSE));
        }
    }
    state->active_workers.fetch_sub(1);
}

}  // namespace zerivo
