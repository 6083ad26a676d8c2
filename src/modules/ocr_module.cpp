#include "modules/ocr_module.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "modules/pacing.h"
#include "vision/average_hash.h"
#include "vision/image_prep.h"
#include "vision/last_result.h"

namespace zerivo {

struct OCRModule::Shared {
    explicit Shared(const ModuleContext& c) : ctx(c), recognizer(c.ocr_engine) {}

    void log(const std::string& line) const {
        if (ctx.log) {
            ctx.log(line);
        }
    }

    ModuleContext ctx;
    OCRRecognizer recognizer;
    const int priority = OCRModule::ENTRY.priority;

    mutable std::mutex texts_mutex;
    std::map<std::size_t, std::string> last_texts;  // guarded by texts_mutex
};

namespace {

using Shared = OCRModule::Shared;
using GroupPtr = std::shared_ptr<OcrGroup>;

constexpr auto kSlice = std::chrono::seconds(1);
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

// What a frame gave: its text in a language and, once asked for, where the first of a keyword
// list lies (capture pixels; absent when the word could not be located).
struct TextRead {
    std::string language;
    std::string text;
    std::optional<std::vector<std::string>> keywords;
    std::optional<cv::Point> position;
};

class Worker {
public:
    Worker(Shared& shared, std::stop_token stop)
        : s_(&shared), ctx_(shared.ctx), stop_(std::move(stop)) {}

    void ocr_loop();

private:
    struct GroupState {
        std::optional<Clock::TimePoint> last_read;
        std::optional<Clock::TimePoint> last_trigger;
        std::optional<std::uint64_t> last_hash;
        long long frames = 0;       // captured since the run began, read or skipped
        LastResult<TextRead> read;  // the last frame read and what it gave
    };

    // The run flag is shared by every module; the stop token is this worker's own.
    bool alive() const { return ctx_.state.is_running() && current(); }
    bool current() const { return !stop_.stop_requested(); }
    void log(const std::string& line) const { s_->log(line); }

    Clock::Duration pass_interval(const std::vector<GroupPtr>& groups) const;
    bool due(const GroupPtr& g, const GroupState& st, Clock::TimePoint now) const;
    void perform_ocr_for_group_optimized(const GroupPtr& group, std::size_t index);
    // Prepares and reads a captured frame, logs a new text and triggers on a keyword.
    void read_text(const GroupPtr& group, std::size_t index, const cv::Mat& capture,
                   const std::string& keywords, const std::string& language, bool click, int left,
                   int top, int right, int bottom);
    void trigger_action_for_group(const GroupPtr& group, std::size_t index, bool click_enabled,
                                  std::optional<PixelPos> position);
    // Stores the trimmed text; true when it differs from the last one of this run.
    bool remember_text(std::size_t index, const std::string& text);

    Shared* s_;
    ModuleContext& ctx_;
    const std::stop_token stop_;
    std::map<std::size_t, GroupState> groups_;
};

Clock::Duration Worker::pass_interval(const std::vector<GroupPtr>& groups) const {
    std::optional<long long> smallest;
    for (const auto& g : groups) {
        if (g && g->enabled->get()) {
            const long long v = seconds_setting(g->interval, OCRModule::DEFAULT_INTERVAL);
            smallest = smallest ? std::min(*smallest, v) : v;
        }
    }
    return std::chrono::seconds(smallest.value_or(OCRModule::DEFAULT_INTERVAL));
}

bool Worker::due(const GroupPtr& g, const GroupState& st, Clock::TimePoint now) const {
    if (!usable(g)) {
        return false;
    }
    const auto pause = std::chrono::seconds(seconds_setting(g->pause, OCRModule::DEFAULT_PAUSE));
    const auto interval =
        std::chrono::seconds(seconds_setting(g->interval, OCRModule::DEFAULT_INTERVAL));
    if (st.last_trigger && now - *st.last_trigger < pause) {
        return false;
    }
    return !st.last_read || now - *st.last_read >= interval;
}

void Worker::ocr_loop() {
    while (alive()) {
        try {
            // Never less than the least rest: a pass with nothing to read (paused, or no
            // group due) would otherwise follow the last one at once.
            const auto interval = pass_wait(pass_interval(ctx_.model.ocr_groups.items()));
            ctx_.clock.sleep_sliced(
                interval, kSlice, [this] { return alive(); }, stop_);
            if (!alive() || ctx_.state.is_paused()) {
                continue;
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
        } catch (const std::exception& e) {
            log(std::string("错误: ") + e.what());
            ctx_.clock.sleep_sliced(
                Clock::from_seconds(kErrorPause), kSlice, [this] { return alive(); }, stop_);
        }
    }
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
        std::string language = group->language->get();
        if (language.empty()) {
            language = "eng";
        }
        const bool click = group->click->get();

        const auto readable = OCRModule::readable_region(*region);
        if (!readable) {
            log(who + "错误: 识别区域太小");
            return;
        }
        const auto [left, top, right, bottom] = *readable;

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

        // An unchanged frame is read only on every fifth capture; the hash is compared with
        // the last frame that was read.
        GroupState& st = groups_[index];
        const auto hash = frame_hash(*capture);
        if (same_frame(hash, st.last_hash) && st.frames % 5 != 0) {
            ++st.frames;
            return;
        }
        st.last_hash = hash;
        ++st.frames;

        read_text(group, index, *capture, keywords, language, click, left, top, right, bottom);
    } catch (const std::exception& e) {
        log(who + "错误: 未知错误 - " + e.what());
        log("错误详情: perform_ocr_for_group_optimized(" + std::to_string(index) +
            "): " + e.what());
    }
}

void Worker::read_text(const GroupPtr& group, std::size_t index, const cv::Mat& capture,
                       const std::string& keywords, const std::string& language, bool click,
                       int left, int top, int right, int bottom) {
    const auto start = ctx_.clock.now();
    // A frame byte for byte the one read last gives the same text: it is not read again.
    LastResult<TextRead>& last = groups_[index].read;
    std::optional<TextRead> seen = last.find(capture);
    if (seen && seen->language != language) {
        seen.reset();
    }
    std::optional<PreparedImage> prepared;
    if (!seen) {
        prepared = prepare_for_reading(capture);
        if (prepared->image.empty()) {
            return;
        }
        const auto text = s_->recognizer.get_text(prepared->image, language);
        if (!text) {
            return;
        }
        seen = TextRead{language, *text, std::nullopt, std::nullopt};
        last.store(capture, *seen);
    }
    const std::string& text = seen->text;
    if (text.empty()) {
        return;
    }
    // Fast reads are topped up to 100 ms, and every read rests at least 10 ms, so the worker
    // never keeps a processor busy.
    const double elapsed = Clock::to_seconds(ctx_.clock.now() - start);
    const double wait = std::max(0.01, 0.1 - elapsed);
    ctx_.clock.wait_for(Clock::from_seconds(wait), stop_);

    const std::string trimmed = strip_text(text);
    const std::string who = group_name(index);
    if (remember_text(index, trimmed)) {
        std::string line =
            who + "识别结果: '" + trimmed + "' (耗时: " + two_decimals(elapsed) + "s";
        line += keywords.empty() ? ")" : ", 延迟: " + two_decimals(wait) + "s)";
        log(line);
    }
    if (keywords.empty()) {
        return;
    }

    const auto list = split_keywords(keywords);
    const std::string lower = lower_text(text);
    const bool matched = std::any_of(list.begin(), list.end(), [&](const std::string& k) {
        return lower.find(k) != std::string::npos;
    });
    if (!matched) {
        return;
    }
    std::optional<PixelPos> position;
    if (click) {
        if (seen->keywords != list) {
            if (!prepared) {
                prepared = prepare_for_reading(capture);
            }
            seen->keywords = list;
            seen->position.reset();
            // Found in the enlarged image: mapped back to the capture.
            const auto found = prepared->image.empty() ? std::nullopt
                                                       : s_->recognizer.find_keyword_position(
                                                             prepared->image, list, language);
            if (found && found->x >= 0 && found->y >= 0 && found->x < prepared->image.cols &&
                found->y < prepared->image.rows) {
                seen->position = prepared->to_capture({found->x, found->y});
            }
            last.store(capture, *seen);
        }
        if (seen->position) {
            position = PixelPos{left + seen->position->x, top + seen->position->y};
        }
    }
    if (!position) {
        const auto [cx, cy] = ClickHandler::calculate_region_center({left, top, right, bottom});
        position = PixelPos{*cx, *cy};
    }
    trigger_action_for_group(group, index, click, position);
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
                                      std::optional<PixelPos> position) {
    if (!alive() || ctx_.system_stopped.get()) {
        return;
    }
    const std::string who = group_name(index);
    bool alarm = false;
    try {
        if (!group) {
            log(who + "错误: 组配置为空");
            return;
        }
        const std::string key = group->key->get();
        alarm = group->alarm->get();
        const auto region = group->region.get();
        if (key.empty()) {
            log(who + "警告: 未设置触发按键");
        }
        log(who + "触发动作，按键: " + key);

        if (click_enabled) {
            std::optional<int> x;
            std::optional<int> y;
            if (position) {
                x = position->x;
                y = position->y;
            } else if (!region) {
                log(who + "错误: 未设置识别区域，无法计算点击位置");
            } else {
                std::tie(x, y) = ClickHandler::calculate_region_center(
                    {std::min(region->x1, region->x2), std::min(region->y1, region->y2),
                     std::max(region->x1, region->x2), std::max(region->y1, region->y2)});
            }
            if (current()) {
                ctx_.clicks.execute_click(x, y, s_->priority, "识别组", static_cast<int>(index));
            }
        }

        if (alive() && !ctx_.system_stopped.get() && !key.empty()) {
            // The hold range is read now, so a change made while the worker runs counts.
            const Status s =
                press_with_random_hold(ctx_.input, key, group->delay_min->get(),
                                       group->delay_max->get(), s_->priority, ctx_.random);
            if (s) {
                log(who + "按下了 " + key + " 键");
                // Only a pressed key starts the rest period.
                groups_[index].last_trigger = ctx_.clock.now();
            } else {
                log(who + "错误: 触发动作失败 - " + s.error);
                log("错误详情: press_with_random_hold(" + key + "): " + s.error);
            }
        }
    } catch (const std::exception& e) {
        log(who + "错误: 触发动作失败 - " + e.what());
        log("错误详情: trigger_action_for_group(" + std::to_string(index) + "): " + e.what());
    }

    if (alarm && current()) {
        try {
            ctx_.alarm.play_alarm_sound(true);
        } catch (const std::exception& e) {
            log(who + "错误: 播放报警声音失败 - " + e.what());
        }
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

OCRModule::OCRModule(const ModuleContext& ctx) : shared_(std::make_unique<Shared>(ctx)) {}

OCRModule::~OCRModule() {
    // Joined here, before the state the worker reads goes away; the run flag is left alone.
    worker_.stop_all();
}

int OCRModule::start_monitoring() {
    ModuleContext& ctx = shared_->ctx;
    auto refuse = [&](const char* title, const char* text) {
        if (ctx.show_message) {
            ctx.show_message(title, text);
        }
        return 0;
    };
    if (!ctx.tesseract_available || !ctx.tesseract_available()) {
        return refuse("提示",
                      "Tesseract OCR引擎未配置，请在设置中配置Tesseract路径后使用文字识别功能！");
    }
    const auto groups = ctx.model.ocr_groups.items();
    if (std::none_of(groups.begin(), groups.end(), usable)) {
        return refuse("警告", "请至少启用一个识别组并选择区域");
    }
    auto step = [this] { return start_worker(); };
    if (ctx.start_module) {
        return ctx.start_module(std::string(ENTRY.name), step);
    }
    stop_monitoring();
    return step();
}

int OCRModule::start_worker() {
    ModuleContext& ctx = shared_->ctx;
    worker_.stop_all();  // one worker at most, even when the starter did not stop us first
    ctx.state.set_running(true);
    ctx.state.set_paused(false);
    try {
        worker_.start(0, [s = shared_.get()](std::stop_token stop) {
            try {
                Worker(*s, std::move(stop)).ocr_loop();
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
