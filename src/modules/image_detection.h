#pragma once
// Image detection: each started group has a worker that looks for the group's template inside
// its screen region and answers a find with a click on it, a key press, the alarm and an
// optional one-shot script. ImageDetectionManager starts and stops the workers on the GUI
// thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "modules/module_context.h"
#include "modules/worker_set.h"

namespace zerivo {

// A template found on the screen: its centre in virtual-screen pixels and its match score.
struct ImageFind {
    int x = 0;
    int y = 0;
    double score = 0.0;
};

using ImageDetectionOptions = ScreenWatchOptions;

// One started group's worker. Always held by a shared_ptr (create()): its thread keeps it
// alive after the manager has let go of it.
class ImageDetection : public std::enable_shared_from_this<ImageDetection> {
public:
    // The priority of module "image" in MODULE_PRIORITIES: captures, clicks and key presses.
    static constexpr int PRIORITY = 4;
    // Seconds slept after a trigger before the next interval begins.
    static constexpr double AFTER_TRIGGER_SLEEP = 5.0;

    using Options = ImageDetectionOptions;

    static std::shared_ptr<ImageDetection> create(ModuleContext& ctx, int group_index = 0,
                                                  Options options = {});
    ~ImageDetection();
    ImageDetection(const ImageDetection&) = delete;
    ImageDetection& operator=(const ImageDetection&) = delete;

    void set_region(std::optional<Region> region);
    // `templ` is BGR CV_8UC3 as decoded from `path`; an empty image means none.
    void set_template(cv::Mat templ, std::string path);

    // Threshold in percent (80 -> 0.8), interval in seconds, pause in whole seconds. Replaces a
    // worker this object already runs, so one object never has two active workers. False,
    // with nothing started, without a template or a region.
    bool start_detection(double threshold_percent, double interval, int pause,
                         std::string commands);
    // Ends the worker at its next check and waits for it at most `stop_wait`.
    void stop_detection();
    // Ends the worker at its next check without waiting.
    void request_stop() { worker_.request_stop(); }

    // One look: the find in virtual-screen pixels, or absent.
    std::optional<ImageFind> detect_image();
    // The trigger: click, key, alarm, commands, unless the system is stopped. False when one
    // of them failed (which ends the worker).
    bool execute_commands(const ImageFind& find);

    bool is_running() const { return worker_.is_running(); }
    // A worker thread of this object has not finished yet (it may be a replaced one).
    bool is_alive() const { return worker_.is_alive(); }
    // Waits (real time) until no worker thread of this object is left. True when none is.
    bool wait_finished(std::chrono::milliseconds timeout) const {
        return worker_.wait_finished(timeout);
    }

    int group_index() const { return group_index_; }
    double threshold() const;
    double interval() const;
    int pause() const;
    std::string template_path() const;
    std::optional<ImageFind> last_match_pos() const;

    // Worker threads of every ImageDetection still running (a snapshot).
    static int live_workers();

private:
    ImageDetection(ModuleContext& ctx, int group_index, Options options);

    void detect(std::uint64_t generation);
    void log(const std::string& line) const;

    ModuleContext& ctx_;
    const int group_index_;
    const Options options_;

    mutable std::mutex mutex_;  // guards the fields below
    std::optional<Region> region_;
    cv::Mat template_image_;
    std::string template_path_;
    double threshold_ = 0.8;
    double interval_ = 5.0;
    int pause_ = 180;
    std::string commands_;
    std::optional<ImageFind> last_match_pos_;

    LatestWorker worker_;
};

class ImageDetectionManager {
public:
    // Everything runs on the GUI thread.
    explicit ImageDetectionManager(ModuleContext& ctx, ImageDetection::Options options = {});

    // The global start of image detection: refuses without an enabled group, else starts the
    // usable groups through the application's start_module. Gives back how many started.
    int start_all_detection();
    // The start step handed to start_module: every enabled group with a template and a
    // region, in list order. Gives back the count.
    int start_enabled_groups();
    // Starts one group; false when it was refused or skipped.
    bool start_detection(int index);
    void stop_detection(int index);
    void stop_all_detection();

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
inline constexpr const char* IMAGE_LABEL = "图像检测";
inline constexpr const char* IMAGE_STOPPED_STATUS = "图像检测已停止";

}  // namespace zerivo
