#include "modules/ocr_module.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include "modules/group_loop.h"
#include "modules/pacing.h"
#include "modules/trigger.h"
#include "platform/thread_stop.h"
#include "recognition/looks.h"
#include "vision/last_result.h"

namespace zerivo {

struct OCRModule::Shared {
    Shared(const ModuleContext& c, ScreenWatchOptions s)
        : ctx(c), screen(std::move(s)), trigger(ctx, OCRModule::ENTRY.priority) {}

    void log(const std::string& line) const {
        if (ctx.log) {
            ctx.log(line);
        }
    }

    ModuleContext ctx;
    ScreenWatchOptions screen;
    Trigger trigger;
    const int priority = OCRModule::ENTRY.priority;

    mutable std::mutex texts_mutex;
    std::map<std::size_t, std::string> last_texts;  // guarded by texts_mutex
};

namespace {

using Shared = OCRModule::Shared;
using GroupPtr = std::shared_ptr<OcrGroup>;

constexpr double kErrorPause = 5.0;

long long seconds_setting(const TextVarPtr& var, long long fallback) {
    const auto v = var ? parse_whole_number(var->get()) : std::nullopt;
    return clamp_wait_seconds(v.value_or(fallback));
}

std::string two_decimals(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", seconds);
    return buf;
}

std::string group_name(std::size_t index) {
    return "识别组" + std::to_string(index + 1);
}

bool usable(const GroupPtr& g) {
    return g && g->enabled->get() && g->region.get().has_value();
}

// A text group's answer to a keyword: click (on the word, else the region's centre), key,
// then the alarm.
const TriggerPlan& text_plan() {
    static const TriggerPlan plan = [] {
        TriggerPlan p;
        p.order = {TriggerStep::click, TriggerStep::key, TriggerStep::alarm};
        p.click_module = "识别组";
        p.pressed = "{who}按下了 {key} 键";
        p.key_failed =
            "{who}错误: 触发动作失败 - {error}\n错误详情: press_with_random_hold({key}): {error}";
        return p;
    }();
    return plan;
}

class Worker {
public:
    explicit Worker(Shared& shared) : s_(&shared), ctx_(shared.ctx) {}

    void ocr_loop();

private:
    struct GroupState {
        std::optional<Clock::TimePoint> last_read;
        std::optional<Clock::TimePoint> last_trigger;
        cv::Mat last_frame;    // a copy of the last frame that was read
        long long frames = 0;  // captured since the run began, read or skipped
        std::unique_ptr<TextLooker> look;
    };

    // The run flag is shared by every module; the stop token is this worker's own.
    bool alive() const { return ctx_.state.is_running() && current(); }
    bool current() const { return !platform::stop_requested(); }
    void log(const std::string& line) const { s_->log(line); }

    Clock::Duration pass_interval(const std::vector<GroupPtr>& groups) const;
    bool due(const GroupPtr& g, const GroupState& st, Clock::TimePoint now) const;
    void perform_ocr_for_group_optimized(const GroupPtr& group, std::size_t index);
    // Prepares and reads a captured frame, logs a new text and triggers on a keyword.
    void read_text(const GroupPtr& group, std::size_t index, const cv::Mat& capture,
                   const std::string& keywords, const std::string& language, bool click,
                   const Region& region);
    void trigger_action_for_group(const GroupPtr& group, std::size_t index, bool click_enabled,
                                  PixelPos position);
    // Stores the trimmed text; true when it differs from the last one of this run.
    bool remember_text(std::size_t index, const std::string& text);

    Shared* s_;
    ModuleContext& ctx_;
    std::map<std::size_t, GroupState> groups_;
};

Clock::Duration Worker::pass_interval(const std::vector<GroupPtr>& groups) const {
    std::optional<long long> smallest;
    for (const auto& g : groups) {
        if (g && g->enabled->get()) {
            const long long v = seconds_setting(g->interval, OcrGroup::DEFAULT_INTERVAL_S);
            smallest = smallest ? std::min(*smallest, v) : v;
        }
    }
    return std::chrono::seconds(smallest.value_or(OcrGroup::DEFAULT_INTERVAL_S));
}

bool Worker::due(const GroupPtr& g, const GroupState& st, Clock::TimePoint now) const {
    if (!usable(g)) {
        return false;
    }
    const auto pause = std::chrono::seconds(seconds_setting(g->pause, OcrGroup::DEFAULT_PAUSE_S));
    const auto interval =
        std::chrono::seconds(seconds_setting(g->interval, OcrGroup::DEFAULT_INTERVAL_S));
    if (st.last_trigger && now - *st.last_trigger < pause) {
        return false;
    }
    return !st.last_read || now - *st.last_read >= interval;
}

void Worker::ocr_loop() {
    GroupLoop loop;
    // Never less than the least rest: a pass with nothing to read (paused, or no group due)
    // would otherwise follow the last one at once.
    loop.interval = [this] { return pass_wait(pass_interval(ctx_.model.ocr_groups.items())); };
    loop.keep_going = [this] { return alive(); };
    loop.log = ctx_.log;
    loop.error_rest = Clock::from_seconds(kErrorPause);
    loop.pass = [this] {
        if (ctx_.state.is_paused()) {
            return Pass::nothing;
        }
        const auto now = ctx_.clock.now();
        const auto groups = ctx_.model.ocr_groups.items();
        for (std::size_t i = 0; i < groups.size(); ++i) {
            GroupState& st = groups_[i];
            if (due(groups[i], st, now)) {
                perform_ocr_for_group_optimized(groups[i], i);
                st.last_read = now;
            }
        }
        return Pass::nothing;
    };
    run_group_loop(ctx_.clock, loop);
}

void Worker::perform_ocr_for_group_optimized(const GroupPtr& group, std::size_t index) {
    if (!alive()) {
        return;
    }
    const std::string who = group_name(index);
    try {
        if (!group) {
            log(who + "错误: 组配置为空");
            return;
        }
        const auto region = group->region.get();
        if (!region) {
            log(who + "错误: 未设置识别区域");
            return;
        }
        const std::string keywords = strip_text(group->keywords->get());
        const std::string language = group->language->get();  // the look reads "" as "eng"
        const bool click = group->click->get();

        const auto readable = OCRModule::readable_region(*region);
        if (!readable) {
            log(who + "错误: 识别区域太小");
            return;
        }
        const auto [left, top, right, bottom] = *readable;

        if (!s_->screen.may_capture(ctx_.dispatcher)) {
            log(who + "错误: 缺少屏幕录制权限");
            return;
        }
        std::optional<cv::Mat> capture;
        try {
            capture =
                ctx_.screenshots.get_region_screenshot(left, top, right, bottom, s_->priority);
        } catch (const std::exception& e) {
            log(who + "错误: 屏幕截图失败 - " + e.what());
            return;
        }
        if (!capture) {
            return;
        }

        // A frame byte for byte the last one read is passed over, except on every fifth
        // capture (which the look answers from its kept read). Only exact equality counts: a
        // text that changed in place often leaves any reduced likeness of the frame alike.
        GroupState& st = groups_[index];
        if (same_pixels(*capture, st.last_frame) && st.frames % 5 != 0) {
            ++st.frames;
            return;
        }
        capture->copyTo(st.last_frame);
        ++st.frames;

        read_text(group, index, *capture, keywords, language, click,
                  Region{left, top, right, bottom});
    } catch (const std::exception& e) {
        log(who + "错误: 未知错误 - " + e.what());
        log("错误详情: perform_ocr_for_group_optimized(" + std::to_string(index) +
            "): " + e.what());
    }
}

void Worker::read_text(const GroupPtr& group, std::size_t index, const cv::Mat& capture,
                       const std::string& keywords, const std::string& language, bool click,
                       const Region& region) {
    const auto start = ctx_.clock.now();
    auto& looker = groups_[index].look;
    if (!looker) {
        looker = std::make_unique<TextLooker>(ctx_.ocr_engine);
    }
    // The word is looked for only when a click will go to it.
    const TextLook seen =
        looker->look({capture, PixelPos{region.x1, region.y1}}, {keywords, language, click});
    if (!seen.text || seen.text->empty()) {
        return;
    }
    // Fast reads are topped up to 100 ms, and every read rests at least 10 ms, so the worker
    // never keeps a processor busy.
    const double elapsed = Clock::to_seconds(ctx_.clock.now() - start);
    const double wait = std::max(0.01, 0.1 - elapsed);
    ctx_.clock.wait_for(Clock::from_seconds(wait));

    const std::string trimmed = strip_text(*seen.text);
    const std::string who = group_name(index);
    if (remember_text(index, trimmed)) {
        std::string line =
            who + "识别结果: '" + trimmed + "' (耗时: " + two_decimals(elapsed) + "s";
        line += keywords.empty() ? ")" : ", 延迟: " + two_decimals(wait) + "s)";
        log(line);
    }
    if (keywords.empty() || !seen.found) {
        return;
    }
    const auto [cx, cy] =
        ClickHandler::calculate_region_center({region.x1, region.y1, region.x2, region.y2});
    trigger_action_for_group(group, index, click, seen.point_or(PixelPos{*cx, *cy}));
}

bool Worker::remember_text(std::size_t index, const std::string& text) {
    std::lock_guard lock(s_->texts_mutex);
    // A stop clears the map once the worker is joined; a worker told to stop adds nothing.
    if (!current()) {
        return false;
    }
    auto it = s_->last_texts.find(index);
    if (it != s_->last_texts.end() && it->second == text) {
        return false;
    }
    s_->last_texts[index] = text;
    return true;
}

void Worker::trigger_action_for_group(const GroupPtr& group, std::size_t index, bool click_enabled,
                                      PixelPos position) {
    if (!alive() || ctx_.system_stopped.get()) {
        return;
    }
    const std::string who = group_name(index);
    try {
        TriggerCall call;
        call.who = who;
        call.index = static_cast<int>(index);
        call.key = group->key->get();
        call.delay_min = group->delay_min->get();
        call.delay_max = group->delay_max->get();
        call.alarm = group->alarm->get();
        if (click_enabled) {
            call.click_at = position;
        }
        if (call.key.empty()) {
            log(who + "警告: 未设置触发按键");
        }
        log(who + "触发动作，按键: " + call.key);
        const TriggerResult done = s_->trigger.run(text_plan(), call);
        if (done.pressed) {
            // Only a pressed key starts the rest period.
            groups_[index].last_trigger = ctx_.clock.now();
        }
    } catch (const std::exception& e) {
        log(who + "错误: 触发动作失败 - " + e.what());
        log("错误详情: trigger_action_for_group(" + std::to_string(index) + "): " + e.what());
    }
}

}  // namespace

std::optional<Region> OCRModule::readable_region(const Region& region) {
    const Region r{std::min(region.x1, region.x2), std::min(region.y1, region.y2),
                   std::max(region.x1, region.x2), std::max(region.y1, region.y2)};
    if (static_cast<long long>(r.x2) - r.x1 < MIN_REGION_SIZE ||
        static_cast<long long>(r.y2) - r.y1 < MIN_REGION_SIZE) {
        return std::nullopt;
    }
    return r;
}

OCRModule::OCRModule(const ModuleContext& ctx, ScreenWatchOptions screen)
    : shared_(std::make_unique<Shared>(ctx, std::move(screen))) {}

OCRModule::~OCRModule() {
    // Joined here, before the state the worker reads goes away; the run flag is left alone.
    worker_.stop_all();
}

int OCRModule::start_monitoring() {
    ModuleContext& ctx = shared_->ctx;
    std::optional<StartRefusal> refusal;
    const auto groups = ctx.model.ocr_groups.items();
    if (!ctx.tesseract_available || !ctx.tesseract_available()) {
        refusal = {"提示",
                   "Tesseract OCR引擎未配置，请在设置中配置Tesseract路径后使用文字识别功能！"};
    } else if (std::none_of(groups.begin(), groups.end(), usable)) {
        refusal = {"警告", "请至少启用一个识别组并选择区域"};
    }
    return start_group_kind(
        ctx, ENTRY.name, refusal, [this] { return start_worker(); }, [this] { stop_monitoring(); });
}

int OCRModule::start_worker() {
    ModuleContext& ctx = shared_->ctx;
    worker_.stop_all();  // one worker at most, even when the starter did not stop us first
    ctx.state.set_running(true);
    ctx.state.set_paused(false);
    try {
        worker_.start(0, [s = shared_.get()] {
            try {
                Worker(*s).ocr_loop();
            } catch (const std::exception& e) {
                s->log(std::string("错误: ") + e.what());
            } catch (...) {
                s->log("错误: 未知错误");
            }
        });
    } catch (const std::exception& e) {
        shared_->log("启动" + std::string(ENTRY.label) + "失败: " + e.what());
        return 0;
    }
    return 1;
}

void OCRModule::stop_monitoring() {
    shared_->ctx.state.set_running(false);
    worker_.stop_all();
    std::lock_guard lock(shared_->texts_mutex);
    shared_->last_texts.clear();
}

int OCRModule::start() {
    return start_monitoring();
}

void OCRModule::stop() {
    stop_monitoring();
}

bool OCRModule::running() const {
    return worker_.live() > 0;
}

int OCRModule::live_workers() const {
    return worker_.live();
}

bool OCRModule::wait_for_workers(std::chrono::milliseconds timeout) const {
    return worker_.wait_idle(timeout);
}

std::optional<std::string> OCRModule::last_text(std::size_t index) const {
    std::lock_guard lock(shared_->texts_mutex);
    auto it = shared_->last_texts.find(index);
    if (it == shared_->last_texts.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace zerivo
