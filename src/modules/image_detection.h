#pragma once
// Image detection: each started group has a worker that looks for the group's template inside
// its screen region and answers a find with a click on it, a key press, the alarm and an
// optional one-shot script. ImageDetectionManager starts and stops the workers on the GUI
// thread. Each ImageDetection owns its worker thread; a stop wakes it at once and joins it.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "core/module.h"
#include "modules/module_context.h"
#include "modules/trigger.h"
#include "modules/worker_set.h"
#include "recognition/looks.h"
#include "recognition/recognizers.h"

namespace zerivo {

// A template found on the screen: its centre in virtual-screen pixels and its match score.
struct ImageFind {
    int x = 0;
    int y = 0;
    double score = 0.0;
};

using ImageDetectionOptions = ScreenWatchOptions;

// What a started group's worker looks with, taken from the group when it starts and fixed for
// the worker's life (the trigger's key, hold, click and alarm are read from the group at each
// find).
struct ImageDetectionSettings {
    std::optional<Region> region;
    cv::Mat template_image;  // BGR CV_8UC3 as decoded from template_path; empty means none
    std::string template_path;
    double threshold = 0;  // a fraction of a perfect match
    double interval = 0;   // seconds between looks
    int pause = 0;         // the rest period after a find, whole seconds
    std::string commands;  // a one-shot script per find (the group records hold none)
};

// One started group's worker. Its destructor stops and joins the worker.
class ImageDetection {
public:
    // The module's row (name "image", label "图像检测"); its priority (4) is that of captures,
    // clicks and key presses.
    static constexpr const ModuleEntry& ENTRY = *find_module("image");
    static constexpr int PRIORITY = ENTRY.priority;
    // Seconds slept after a trigger before the next interval begins.
    static constexpr double AFTER_TRIGGER_SLEEP = 5.0;

    using Options = ImageDetectionOptions;

    static std::shared_ptr<ImageDetection> create(ModuleContext& ctx, int group_index = 0,
                                                  Options options = {});
    ~ImageDetection();
    ImageDetection(const ImageDetection&) = delete;
    ImageDetection& operator=(const ImageDetection&) = delete;

    // Starts the worker with `settings` (a negative interval counts as 0). A worker this
    // object already runs is replaced, so one object never has two workers. False, with
    // nothing started, without a template or a region.
    bool start_detection(ImageDetectionSettings settings);
    // Stops the worker (its waits end at once) and joins it.
    void stop_detection();
    // Raises the worker's stop without joining (stop_detection joins).
    void request_stop();

    // One look with `settings`: the find in virtual-screen pixels, or absent.
    std::optional<ImageFind> detect_image(const ImageDetectionSettings& settings);
    // The trigger: click, key, alarm, the last start's commands, unless the system is stopped.
    // False when one of them failed (which ends the worker).
    bool execute_commands(const ImageFind& find);

    bool is_running() const { return running_.load(); }
    // The worker thread has not finished yet.
    bool is_alive() const { return worker_.live() > 0; }
    // Waits (real time) until the worker thread has finished. True when it has.
    bool wait_finished(std::chrono::milliseconds timeout) const {
        return worker_.wait_idle(timeout);
    }

    int group_index() const { return group_index_; }
    // The last start's settings (nullptr before the first start).
    std::shared_ptr<const ImageDetectionSettings> settings() const;
    std::optional<ImageFind> last_match_pos() const;

    // Worker threads of every ImageDetection still running (a snapshot).
    static int live_workers();

private:
    ImageDetection(ModuleContext& ctx, int group_index, Options options);

    void detect(const ImageDetectionSettings& settings);
    void log(const std::string& line) const;

    ModuleContext& ctx_;
    const int group_index_;
    const Options options_;

    mutable std::mutex mutex_;  // guards the fields below
    std::shared_ptr<const ImageDetectionSettings> settings_;
    std::optional<ImageFind> last_match_pos_;

    const Trigger trigger_;
    TemplateLooker look_;  // the last frame compared and its best placement

    std::atomic<bool> running_{false};
    // Set while a start replaces the worker: the replaced one leaves the status alone.
    std::atomic<bool> replacing_{false};
    WorkerSet worker_;  // declared last: joined before the fields it reads go away
};

class ImageDetectionManager final : public Module {
public:
    // Everything runs on the GUI thread.
    explicit ImageDetectionManager(ModuleContext& ctx, ImageDetection::Options options = {});
    // Stops and joins every group's worker.
    ~ImageDetectionManager() override;
    ImageDetectionManager(const ImageDetectionManager&) = delete;
    ImageDetectionManager& operator=(const ImageDetectionManager&) = delete;

    // The global start of image detection: refuses without an enabled group, else starts the
    // usable groups through the application's start_module. Gives back how many started.
    int start_all_detection();
    // The start step handed to start_module: every enabled group with a template and a
    // region, in list order. Gives back the count.
    int start_enabled_groups();
    // Starts one group; false when it was refused or skipped.
    bool start_detection(int index);
    void stop_detection(int index);
    // Stops every group's worker and joins them all.
    void stop_all_detection();

    // Module: start_all_detection, stop_all_detection, a group's worker runs.
    const ModuleEntry& info() const override { return ImageDetection::ENTRY; }
    int start() override { return start_all_detection(); }
    void stop() override { stop_all_detection(); }
    bool running() const override;

    // The group's worker object while started, else nullptr.
    std::shared_ptr<ImageDetection> detection(int index) const;
    std::size_t started_count() const { return image_detections_.size(); }

private:
    void set_status(const std::string& text);

    ModuleContext& ctx_;
    ImageDetection::Options options_;
    std::map<int, std::shared_ptr<ImageDetection>> image_detections_;
};

// "检测组{n}" texts and the status lines.
inline constexpr const char* IMAGE_STOPPED_STATUS = "图像检测已停止";

}  // namespace zerivo
