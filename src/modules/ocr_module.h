#pragma once
// Text monitoring: one worker reads the text of every due group's region and, when the text
// holds one of the group's keywords, clicks, presses the group's key and sounds the alarm.
//
// The worker is a detached thread that shares only the module's inner state, so it may finish
// its last step after a stop. Each start and each stop begins a new run; a worker of an older
// run ends at its next check and never acts, so at most one worker does anything at a time.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "modules/module_context.h"

namespace zerivo {

class OCRModule {
public:
    // The module's name in the priority table and the registry, and its label in log lines.
    static constexpr const char* MODULE_NAME = "ocr";
    static constexpr const char* LABEL = "文字识别";
    // Fallbacks for an interval or rest period that is not a whole number (seconds).
    static constexpr long long DEFAULT_INTERVAL = 5;
    static constexpr long long DEFAULT_PAUSE = 180;
    // Smallest region side that is read, in pixels.
    static constexpr int MIN_REGION_SIZE = 10;

    explicit OCRModule(const ModuleContext& ctx);
    // Ends the current run and waits (at most two seconds, real time) for its worker.
    ~OCRModule();
    OCRModule(const OCRModule&) = delete;
    OCRModule& operator=(const OCRModule&) = delete;

    // GUI thread. Refuses with a message box when no OCR engine is configured or no group is
    // enabled with a region; otherwise starts the worker through ctx.start_module. Gives back
    // the number of workers started (0 or 1).
    int start_monitoring();
    // GUI thread. Lowers the application's run flag, ends the current run and forgets the last
    // texts. Does not wait for the worker.
    void stop_monitoring();

    // Workers still alive, stale ones included.
    int live_workers() const;
    // Waits (real time) until no worker is alive. True when none is.
    bool wait_for_workers(std::chrono::milliseconds timeout) const;
    // The last text logged for the group at `index` in this run, if any.
    std::optional<std::string> last_text(std::size_t index) const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace zerivo
