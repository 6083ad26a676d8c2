#pragma once
// An observable setting of kind text, integer or boolean. Any thread may read or write it;
// listeners always run on the GUI thread, in the order they were added, after every write
// (even one that stores the value already held). A write from a worker thread is carried out,
// listeners included, on the GUI thread.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/dispatcher.h"

namespace zerivo {

template <class T>
class SettingVar : public std::enable_shared_from_this<SettingVar<T>> {
public:
    using Listener = std::function<void(const T&)>;
    using ListenerId = int;

    // Shared ownership so a write posted from a worker never outlives the variable.
    static std::shared_ptr<SettingVar> create(Dispatcher& dispatcher, T initial = T{}) {
        return std::shared_ptr<SettingVar>(new SettingVar(dispatcher, std::move(initial)));
    }

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(T value) {
        if (!dispatcher_.on_gui_thread()) {
            std::weak_ptr<SettingVar> weak = this->weak_from_this();
            dispatcher_.post([weak, value = std::move(value)]() mutable {
                if (auto self = weak.lock()) {
                    self->set(std::move(value));
                }
            });
            return;
        }
        std::vector<std::pair<ListenerId, Listener>> listeners;
        {
            std::lock_guard lock(mutex_);
            value_ = value;
            listeners = listeners_;
        }
        for (auto& [id, fn] : listeners) {
            if (fn) {
                fn(value);
            }
        }
    }

    // Changes the value without calling listeners (loading, and widgets echoing back).
    void set_silently(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    ListenerId add_listener(Listener fn) {
        std::lock_guard lock(mutex_);
        listeners_.emplace_back(++next_id_, std::move(fn));
        return next_id_;
    }

    void remove_listener(ListenerId id) {
        std::lock_guard lock(mutex_);
        listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                        [id](const auto& p) { return p.first == id; }),
                         listeners_.end());
    }

    std::size_t listener_count() const {
        std::lock_guard lock(mutex_);
        return listeners_.size();
    }

    Dispatcher& dispatcher() const { return dispatcher_; }

private:
    SettingVar(Dispatcher& dispatcher, T initial)
        : dispatcher_(dispatcher), value_(std::move(initial)) {}

    Dispatcher& dispatcher_;
    mutable std::mutex mutex_;
    T value_;
    std::vector<std::pair<ListenerId, Listener>> listeners_;
    ListenerId next_id_ = 0;
};

using TextVar = SettingVar<std::string>;
using IntVar = SettingVar<int>;
using BoolVar = SettingVar<bool>;
using TextVarPtr = std::shared_ptr<TextVar>;
using IntVarPtr = std::shared_ptr<IntVar>;
using BoolVarPtr = std::shared_ptr<BoolVar>;

}  // namespace zerivo
