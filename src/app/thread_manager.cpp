/*
 * Restarts a module's workers through functions the caller supplies, keeping no record of what
 * runs.
 */
#include "app/thread_manager.h"

namespace zerivo {

int ThreadManager::start(const std::string& module_name, const StartFn& start_fn,
                         const StopFn& stop_fn, const std::string& label) {
    // Runs on a first start too, so stop_fn must accept an idle module.
    stop(module_name, stop_fn, label);
    log_("开始" + label);
    const int started = start_fn ? start_fn() : 0;
    if (started == 0) {
        log_("没有启用任何" + label);
    }
    return started;
}

void ThreadManager::stop(const std::string& /*module_name*/, const StopFn& stop_fn,
                         const std::string& /*label*/) {
    if (stop_fn) {
        stop_fn();
    }
}

}  // namespace zerivo
