#pragma once
// Number recognition: one worker per enabled number region with a chosen rectangle that, once
// a second, reads "current/maximum" there and, while current is below the region's threshold,
// sounds the alarm and presses the region's key.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <opencv2/core.hpp>

#include "core/module.h"
#include "modules/module_context.h"
#include "modules/trigger.h"
#include "modules/worker_set.h"
#include "recognition/looks.h"

namespace zerivo {

class NumberModule final : public Module {
public:
    // The module's row: name "number", label "数字识别", priority 6.
    static constexpr const ModuleEntry& ENTRY = *find_module("number");

    explicit NumberModule(ModuleContext& ctx);
    // Stops and joins every worker: nothing may outlive the context they use.
    ~NumberModule() override;
    NumberModule(const NumberModule&) = delete;
    NumberModule& operator=(const NumberModule&) = delete;

    // GUI thread. Starts through the application's start_module ("number"), which stops the
    // previous workers first and logs the start; gives back how many workers were started.
    int start_number_recognition();
    // GUI thread. Stops every worker (a wait or a key hold ends at once), joins them and
    // forgets the last results.
    void stop_number_recognition();

    // Module: start_number_recognition, stop_number_recognition, a worker runs. priority() is
    // the row's: captures and key presses.
    const ModuleEntry& info() const override { return ENTRY; }
    int start() override { return start_number_recognition(); }
    void stop() override { stop_number_recognition(); }
    bool running() const override { return live_workers() > 0; }

    // The region at the module's priority; absent when the capture fails or is empty.
    std::optional<cv::Mat> take_screenshot(const Region& region);
    // The prepared image read as one line of digits and "/"; absent when the engine fails.
    std::optional<std::string> ocr_number(const cv::Mat& image);
    // What the engine is given for a capture: the reading preparation, or the capture in grey
    // when that fails.
    static cv::Mat prepare_number_image(const cv::Mat& image);

    std::size_t number_thread_count() const;
    // Workers whose thread has not ended yet.
    int live_workers() const;

private:
    // The last thing logged for a region: an unreadable image, a text that did not parse, or a
    // number. A number and a text never compare equal.
    struct OcrFailed {
        bool operator==(const OcrFailed&) const = default;
    };
    using LastResult = std::variant<OcrFailed, std::string, long long>;

    int start_workers();
    // The region's worker: a cycle a second while the record is there, enabled and the
    // application runs; a failed key press is logged and rests 5 s. The region, threshold and
    // key are given at the start; the rest is read from the record at each use.
    void number_recognition_loop(int index, Region region, long long threshold, std::string key);
    // One cycle. Throws on a failed key press.
    void recognition_cycle(int index, const NumberRegion& record, const Region& region,
                           long long threshold, const std::string& key, NumberLooker& looker);
    // Stores `value` for the region (not once the worker's stop came); true when it differs
    // from what was stored.
    bool remember(int index, const LastResult& value);
    void log(const std::string& line) const;

    ModuleContext& ctx_;

    mutable std::mutex results_mutex_;
    std::map<int, LastResult> _last_results;

    const Trigger trigger_;

    WorkerSet number_threads_;
};

}  // namespace zerivo
