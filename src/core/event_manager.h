#pragma once
// A priority queue of input events with one worker thread that carries them out one at a time,
// the most urgent module first (MODULE_PRIORITIES), equal priorities in order of arrival.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/log.h"

namespace zerivo {

inline constexpr double DEFAULT_BUSY_DELAY = 0.02;  // s, after an event when more are waiting
inline constexpr double DEFAULT_IDLE_DELAY = 0.05;  // s, after an event when the queue is empty

// ("keypress", key name) or ("exit", anything). Other types are taken and ignored.
struct Event {
    std::string type;
    std::string data;
};

// The module that asked, and the position of its group in that module's list.
struct ModuleInfo {
    std::string module;
    int group_index = 0;
};

// A group's hold-time settings, as typed (whole milliseconds).
struct HoldRange {
    std::string delay_min;
    std::string delay_max;
};

struct KeyPressResult {
    bool ok = false;
    int lower = 0;  // the limits the hold was drawn from, as the key executor computed them
    int upper = 0;
    std::string error;  // when !ok
};

class EventManager {
public:
    // Hold settings of group `group_index` of module "ocr", "timed" or "number"; nullopt when the
    // group does not exist.
    using HoldRangeFn =
        std::function<std::optional<HoldRange>(const std::string& module, int group_index)>;
    // Key down, a random hold within the range, key up, under the key lock at `priority`.
    using KeyPressFn =
        std::function<KeyPressResult(const std::string& key, const HoldRange& range, int priority)>;

    struct Item {
        int neg_priority = 0;
        std::uint64_t seq = 0;
        Event event;
        std::optional<ModuleInfo> module_info;
    };

    // `log` may be empty (messages then go to standard output).
    EventManager(Clock& clock, LogFn log, HoldRangeFn hold_range, KeyPressFn press_key);
    // Tells the worker to end; does not wait for it.
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    // Starts the worker, a thread the manager owns.
    void start_event_thread();
    // Clears the running flag, wakes the worker (a pause or key hold in progress ends at once)
    // and waits for it to leave; from the worker's own thread it does not wait.
    void stop_event_thread();
    bool is_event_running() const;
    // True while a worker is still inside its loop.
    bool worker_active() const;

    // Any thread; never blocks. Without a priority: the module's table value, else 0.
    void add_event(Event event, std::optional<ModuleInfo> module_info = std::nullopt,
                   std::optional<int> priority = std::nullopt);
    // Drops every queued item. An item the worker has already taken is still carried out.
    void clear_events();
    std::size_t queued() const;

    // Carries out one item (the worker's step; also callable directly).
    void execute_event(const Item& item);

private:
    struct State;
    static void _worker_loop(std::shared_ptr<State> state, std::uint64_t generation);

    // Shared with the detached worker, so the worker never touches a destroyed manager.
    std::shared_ptr<State> state_;
    std::jthread worker_;  // stopped and joined by stop_event_thread and the destructor
};

}  // namespace zerivo
