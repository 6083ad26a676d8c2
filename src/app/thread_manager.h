#pragma once
// The common part of starting one module: stop what runs, log, start, report an empty start.

#include <functional>
#include <string>

#include "core/log.h"

namespace zerivo {

class ThreadManager {
public:
    using StartFn = std::function<int()>;  // gives back how many workers it started
    using StopFn = std::function<void()>;

    explicit ThreadManager(LogFn log) : log_(std::move(log)) {}

    int start(const std::string& module_name, const StartFn& start_fn, const StopFn& stop_fn,
              const std::string& label);
    void stop(const std::string& module_name, const StopFn& stop_fn, const std::string& label);

private:
    LogFn log_;
};

}  // namespace zerivo
