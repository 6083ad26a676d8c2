#pragma once
// A small registry of resources to release when a recording ends, released last first.
// Thread-safe: two concurrent cleanups release each resource once.

#include <functional>
#include <mutex>
#include <vector>

#include "core/log.h"

namespace zerivo {

class RecorderBase {
public:
    explicit RecorderBase(LogFn log);
    virtual ~RecorderBase() = default;
    RecorderBase(const RecorderBase&) = delete;
    RecorderBase& operator=(const RecorderBase&) = delete;

    // `release` owns (or refers to) the resource and frees it.
    void register_resource(std::function<void()> release);
    // Runs every release, the last registered first; a failing one is logged and the others
    // still run. A second call finds nothing to release.
    void cleanup_resources();

protected:
    LogFn log_;

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> resources_;
};

}  // namespace zerivo
