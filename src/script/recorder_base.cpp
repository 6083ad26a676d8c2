/*
 * Collects release callbacks under a mutex; cleanup takes the whole list out and runs it from the
 * back on the calling thread.
 */
#include "script/recorder_base.h"

#include <exception>

namespace zerivo {

RecorderBase::RecorderBase(LogFn log) : log_(log ? std::move(log) : null_log()) {}

void RecorderBase::register_resource(std::function<void()> release) {
    std::lock_guard lock(mutex_);
    resources_.push_back(std::move(release));
}

void RecorderBase::cleanup_resources() {
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard lock(mutex_);
        // Swapping into a local list lets a release call register_resource without deadlock; what
        // it adds waits for the next cleanup.
        taken.swap(resources_);
    }
    // Released outside the lock: stopping a listener may wait for its thread.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        try {
            if (*it) {
                (*it)();
            }
        } catch (const std::exception& e) {
            log_(std::string("资源清理失败: ") + e.what());
        } catch (...) {
            log_("资源清理失败: unknown error");
        }
    }
}

}  // namespace zerivo
