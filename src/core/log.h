#pragma once
// The one way lower layers report: a function that takes one finished log message (without
// the time stamp; LoggingManager adds it). Any thread may call it.

#include <functional>
#include <string>

namespace zerivo {

using LogFn = std::function<void(const std::string&)>;

// A LogFn that drops everything (for components built without a log).
inline LogFn null_log() {
    return [](const std::string&) {};
}

}  // namespace zerivo
