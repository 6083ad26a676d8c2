#pragma once
// Text monitoring: one worker reads the text of every due group's region and, when the text
// holds one of the group's keywords, clicks, presses the group's key and sounds the alarm.
//
// The module owns its one worker: a stop wakes the worker's waits at once and joins it, so at
// most one worker runs and none outlives the module.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/module.h"
#include "modules/module_context.h"
#include "modules/worker_set.h"

namespace zerivo {

class OCRModule final : public Module {
public:
    // The module's row: name "ocr", label "文字识别", priority 3.
    static constexpr const ModuleEntry& ENTRY = *find_module("ocr");
    // Smallest region side that is read, in pixels.
    static constexpr int MIN_REGION_SIZE = 10;
    // The region with its corners in order (left, top, right, bottom), or absent when a side is
    // under MIN_REGION_SIZE.
    static std::optional<Region> readable_region(const Region& region);

    // `screen` asks the screen-recording permission before each capture (empty: granted).
    explicit OCRModule(const ModuleContext& ctx, ScreenWatchOptions screen = {});
    // Stops and joins the worker.
    ~OCRModule() override;
    OCRModule(const OCRModule&) = delete;
    OCRModule& operator=(const OCRModule&) = delete;

    // GUI thread. Refuses with a message box when no OCR engine is configured or no group is
    // enabled with a region; otherwise starts the worker through ctx.start_module. Gives back
    // the number of workers started (0 or 1).
    int start_monitoring();
    // GUI thread. Lowers the application's run flag, stops and joins the worker and forgets the
    // last texts.
    void stop_monitoring();

    // Module: start_monitoring, stop_monitoring, a worker runs.
    const ModuleEntry& info() const override { return ENTRY; }
    int start() override;
    void stop() override;
    bool running() const override;

    // Workers whose thread has not ended (0 or 1).
    int live_workers() const;
    // Waits (real time) until no worker is alive. True when none is.
    bool wait_for_workers(std::chrono::milliseconds timeout) const;
    // The last text logged for the group at `index` in this run, if any.
    std::optional<std::string> last_text(std::size_t index) const;

    struct Shared;

private:
    // The start step handed to the module starter.
    int start_worker();

    std::unique_ptr<Shared> shared_;
    WorkerSet worker_;  // declared last: joined before the state it reads goes away
};

}  // namespace zerivo
