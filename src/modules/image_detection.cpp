/*
 * Watches screen regions for a template image and answers a find with clicks, keys, an alarm and
 * commands. The manager validates a group's record, turns it into a settings snapshot and starts
 * one detection object per group index. That object's worker runs the shared group loop, whose
 * pass looks first and then triggers. Region, template, threshold and timing stay fixed for a run,
 * while the key, delays, alarm and click switch are read from the record at each trigger. The
 * mutex guards the settings pointer and the last match, which other threads may read while the
 * worker runs.
 */
#include "modules/image_detection.h"

#include "core/text.h"
#include "modules/group_loop.h"
#include "modules/pacing.h"
#include "modules/trigger.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

namespace zerivo {

namespace {

// Worker threads of every ImageDetection.
std::atomic<int> g_live_workers{0};

std::string group_name(int index) {
    // Indexes count from 0 and the shown names from 1, so index 0 is "检测组1".
    return "检测组" + std::to_string(index + 1);
}

// An image group's answer: click on the find, key, alarm, then its one-shot script. A failed
// key ends the worker.
const TriggerPlan& image_plan() {
    // Built once, on the first trigger; initialisation of a local static is thread-safe, so
    // workers of several groups can share it.
    static const TriggerPlan plan = [] {
        TriggerPlan p;
        p.order = {TriggerStep::click, TriggerStep::key, TriggerStep::alarm, TriggerStep::commands};
        p.click_module = "检测组";
        p.pressed = "{who}按下了 {key} 键";
        p.stop_after_key_failure = true;
        return p;
    }();
    return plan;
}

}  // namespace

// ---------------------------------------------------------------- ImageDetection

std::shared_ptr<ImageDetection> ImageDetection::create(ModuleContext& ctx, int group_index,
                                                       Options options) {
    return std::shared_ptr<ImageDetection>(
        new ImageDetection(ctx, group_index, std::move(options)));
}

ImageDetection::ImageDetection(ModuleContext& ctx, int group_index, Options options)
    : ctx_(ctx), group_index_(group_index), options_(std::move(options)), trigger_(ctx, PRIORITY) {}

ImageDetection::~ImageDetection() {
    // The worker's function holds a bare `this`, so it is told to stop before the members go away.
    stop_detection();
}

std::shared_ptr<const ImageDetectionSettings> ImageDetection::settings() const {
    std::lock_guard lock(mutex_);
    // Hands out a share of the snapshot, so a reader keeps a whole, unchanging set even if a
    // restart replaces the pointer meanwhile.
    return settings_;
}

std::optional<ImageFind> ImageDetection::last_match_pos() const {
    std::lock_guard lock(mutex_);
    return last_match_pos_;
}

int ImageDetection::live_workers() {
    return g_live_workers.load();
}

void ImageDetection::log(const std::string& line) const {
    if (ctx_.log) {
        ctx_.log(line);
    }
}

bool ImageDetection::start_detection(ImageDetectionSettings settings) {
    if (settings.template_image.empty() || !settings.region) {
        return false;
    }
    // A negative interval becomes 0. The argument order matters too: with 0.0 first, std::max also
    // turns a NaN into 0.
    settings.interval = std::max(0.0, settings.interval);
    auto fixed = std::make_shared<const ImageDetectionSettings>(std::move(settings));
    {
        std::lock_guard lock(mutex_);
        // Published before the worker starts, because execute_commands reads the commands through
        // settings() and must find those of this run.
        settings_ = fixed;
    }
    std::string error;
    // The worker's function owns its own share of the snapshot, which keeps the reference used by
    // detect valid for the whole run, even after settings_ points to a newer one.
    if (!restart_single_worker(
            worker_, replacing_, running_, g_live_workers, [this, fixed] { detect(*fixed); },
            error)) {
        log(group_name(group_index_) + "启动失败: " + error);
        return false;
    }
    return true;
}

void ImageDetection::request_stop() {
    // Lowering the flag ends the loop at its next check, and the stop request covers the waits.
    running_ = false;
    worker_.request_stop_all();
}

void ImageDetection::stop_detection() {
    running_ = false;
    worker_.stop_all();
}

// Body of the worker thread. `rest_poll` stays at zero, so a pass that falls due during the pause
// is skipped and the next one comes an interval later. With an interval of 2 s and a pause of 5 s,
// the loop keeps its 2 s rhythm and looks again at the first turn past the pause.
void ImageDetection::detect(const ImageDetectionSettings& settings) {
    GroupLoop loop;
    loop.interval = [&settings] { return pass_wait(seconds_wait(settings.interval)); };
    loop.rest = [&settings] { return whole_seconds_wait(settings.pause); };
    loop.keep_going = [this] { return running_.load(); };
    loop.after_found = [] { return Clock::from_seconds(AFTER_TRIGGER_SLEEP); };
    // A failed trigger or look ends the worker, without a line of its own.
    loop.end_on_error = true;
    loop.log_error_at_end = false;
    bool failed = false;
    loop.pass = [this, &failed, &settings] {
        const auto find = detect_image(settings);
        if (!find) {
            return Pass::nothing;
        }
        if (!execute_commands(*find)) {
            // Pass::end makes the loop return true as if nothing had gone wrong, so the failure is
            // carried out through this flag.
            failed = true;
            return Pass::end;
        }
        return Pass::found;
    };
    // Adds errors the loop itself caught, without losing a failure the pass has already noted.
    failed |= !run_group_loop(ctx_.clock, loop);
    // A replaced worker leaves the flag and the status to its successor.
    if (!replacing_.load()) {
        running_ = false;
        // After a failure the status text is left as it stands, so the normal "stopped" text does
        // not cover it.
        if (!failed) {
            ctx_.model.settings.status_var->set(IMAGE_STOPPED_STATUS);
        }
    }
}

// Every obstacle, from a missing template to an exception, counts as "nothing found", so a bad
// capture costs one pass and does not end the worker.
std::optional<ImageFind> ImageDetection::detect_image(const ImageDetectionSettings& settings) {
    try {
        const std::optional<Region>& region = settings.region;
        const cv::Mat& templ = settings.template_image;
        if (!region || templ.empty()) {
            return std::nullopt;
        }
        // Asked before every capture; a refusal skips this pass only.
        if (!options_.may_capture(ctx_.dispatcher)) {
            return std::nullopt;
        }
        auto capture = ctx_.screenshots.get_region_screenshot(*region, PRIORITY);
        if (!capture || capture->cols == 0 || capture->rows == 0) {
            return std::nullopt;
        }
        // The capture's pixel (0, 0) is the region's top-left corner, whatever order the
        // corners were stored in.
        const PixelPos corner{std::min(region->x1, region->x2), std::min(region->y1, region->y2)};
        const TemplateLook seen = look_.look(
            {*capture, corner}, {templ, settings.threshold, ctx_.log, group_index_, false});
        if (!seen.found) {
            return std::nullopt;
        }
        ImageFind find{seen.point->x, seen.point->y, seen.best->score};
        // Locked only now, so readers of the last match never wait for a capture or a look. A
        // later miss does not clear the value, so it stays the most recent find.
        std::lock_guard lock(mutex_);
        last_match_pos_ = find;
        return find;
    } catch (...) {
        return std::nullopt;
    }
}

bool ImageDetection::execute_commands(const ImageFind& find) {
    auto group = ctx_.model.image_groups.at(static_cast<std::size_t>(group_index_));
    // A group that no longer exists has nothing to trigger, and true lets the worker carry on.
    if (!group) {
        return true;
    }
    try {
        // Read at the moment of use, so edits made during a run count from the next trigger.
        TriggerCall call;
        call.who = group_name(group_index_);
        call.index = group_index_;
        call.key = group->key->get();
        call.delay_min = group->delay_min->get();
        call.delay_max = group->delay_max->get();
        call.alarm = group->alarm->get();
        // `click_at` stays unset when clicking is off, which leaves the click step of the plan
        // without a position.
        if (group->click->get()) {
            call.click_at = PixelPos{find.x, find.y};
        }
        // The commands come from the snapshot of the start, unlike the fields above.
        if (const auto started = settings()) {
            call.commands = started->commands;
        }
        const TriggerResult done = trigger_.run(image_plan(), call);
        // Only the key's outcome decides whether the worker goes on; the results of the other
        // steps are not looked at.
        return done.key.ok;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- ImageDetectionManager

ImageDetectionManager::ImageDetectionManager(ModuleContext& ctx, ImageDetection::Options options)
    : ctx_(ctx), options_(std::move(options)) {}

ImageDetectionManager::~ImageDetectionManager() {
    // Stops in two rounds like stop_all_detection, but leaves the status text alone.
    for (auto& [index, detection] : image_detections_) {
        detection->request_stop();
    }
    for (auto& [index, detection] : image_detections_) {
        detection->stop_detection();
    }
}

bool ImageDetectionManager::running() const {
    return std::any_of(image_detections_.begin(), image_detections_.end(),
                       [](const auto& entry) { return entry.second->is_alive(); });
}

void ImageDetectionManager::set_status(const std::string& text) {
    ctx_.model.settings.status_var->set(text);
}

std::shared_ptr<ImageDetection> ImageDetectionManager::detection(int index) const {
    auto it = image_detections_.find(index);
    // The caller gets a share of the object, which therefore outlives its removal from the map for
    // as long as the caller holds it.
    return it == image_detections_.end() ? nullptr : it->second;
}

int ImageDetectionManager::start_all_detection() {
    const auto groups = ctx_.model.image_groups.items();
    const bool any_enabled = std::any_of(groups.begin(), groups.end(), [](const auto& g) {
        return g && g->enabled && g->enabled->get();
    });
    std::optional<StartRefusal> refusal;
    // Only the case of no enabled group is refused here. Enabled groups that lack a template or
    // region are sorted out in start_enabled_groups.
    if (!any_enabled) {
        refusal = {"警告", "请至少启用一个检测组"};
    }
    return start_group_kind(
        ctx_, ImageDetection::ENTRY.name, refusal, [this] { return start_enabled_groups(); },
        [this] { stop_all_detection(); });
}

int ImageDetectionManager::start_enabled_groups() {
    int started = 0;
    const auto groups = ctx_.model.image_groups.items();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& g = groups[i];
        // Incomplete groups are passed over silently, so starting everything does not raise a
        // message for each; start_detection does raise one when called for a single group.
        if (!g || !g->enabled->get() || g->template_image.get().empty() || !g->region.get()) {
            continue;
        }
        if (start_detection(static_cast<int>(i))) {
            ++started;
        }
    }
    return started;
}

bool ImageDetectionManager::start_detection(int index) {
    // Must come before the cast, which would turn -1 into a huge unsigned index.
    if (index < 0) {
        return false;
    }
    auto group = ctx_.model.image_groups.at(static_cast<std::size_t>(index));
    if (!group || !group->enabled->get()) {
        return false;
    }
    const std::string name = group_name(index);
    const cv::Mat templ = group->template_image.get();
    const auto region = group->region.get();
    if (templ.empty()) {
        if (ctx_.show_message) {
            ctx_.show_message("警告", name + "未设置参考图像！");
        }
        return false;
    }
    if (!region) {
        if (ctx_.show_message) {
            ctx_.show_message("警告", name + "未设置检测区域！");
        }
        return false;
    }
    const auto threshold = parse_real(group->threshold->get());
    const auto interval = parse_real(group->interval->get());
    const auto pause = parse_whole_number(group->pause->get());
    // All three texts must parse before anything is created, so a bad record leaves a detection
    // already running for this index untouched.
    if (!threshold || !interval || !pause) {
        if (ctx_.show_message) {
            ctx_.show_message("警告", name + "参数格式错误，请检查！");
        }
        return false;
    }

    // Indexing the map adds an empty entry for a new index, filled right below. An existing object
    // is reused, so a second start replaces its worker instead of setting a rival beside it.
    auto& detection = image_detections_[index];
    if (!detection) {
        detection = ImageDetection::create(ctx_, index, options_);
    }
    ImageDetectionSettings settings;
    settings.region = region;
    settings.template_image = templ;
    settings.template_path = group->reference_image.get().value_or(std::string());
    settings.threshold = *threshold / 100.0;  // a percentage in the record
    settings.interval = *interval;
    // Limits the pause to int before the narrowing cast, so 3000000000 becomes 2147483647.
    settings.pause = static_cast<int>(std::clamp<long long>(*pause, std::numeric_limits<int>::min(),
                                                            std::numeric_limits<int>::max()));
    // The group record holds no command text, so a find runs none.
    if (!detection->start_detection(std::move(settings))) {
        return false;
    }
    set_status("图像检测组" + std::to_string(index + 1) + "运行中...");
    return true;
}

void ImageDetectionManager::stop_detection(int index) {
    auto it = image_detections_.find(index);
    if (it != image_detections_.end()) {
        it->second->stop_detection();
        // Erased after the stop, so a later start of this index creates a fresh object.
        image_detections_.erase(it);
    }
    set_status(IMAGE_STOPPED_STATUS);
}

void ImageDetectionManager::stop_all_detection() {
    // Every worker hears the stop first, so their last steps overlap instead of adding up.
    for (auto& [index, detection] : image_detections_) {
        detection->request_stop();
    }
    for (auto& [index, detection] : image_detections_) {
        detection->stop_detection();
    }
    image_detections_.clear();
    set_status(IMAGE_STOPPED_STATUS);
}

}  // namespace zerivo
