/*
 * Turns enabled screen regions into one polling thread each, and each thread captures its
 * rectangle, has the number in it read, logs a result that changed and fires the alarm and key
 * when the number is low. The GUI thread copies a region's rectangle, threshold and key into its
 * worker at the start, while the other settings are read from the live record in each cycle. The
 * workers share the table of last results, guarded by its mutex, which serves only to keep
 * repeated readings out of the log.
 */
#include "modules/number_module.h"

#include <chrono>
#include <exception>
#include <utility>

#include <stdexcept>

#include "modules/group_loop.h"
#include "platform/thread_stop.h"

namespace zerivo {

namespace {

// Written in place of the text when the engine could not read the image at all (its output is
// limited to digits and "/", so this never collides with a real reading).
constexpr const char* kOcrFailedText = "<识别失败>";

// A number under its threshold: the alarm (asked with the region's switch), then the key.
const TriggerPlan& number_plan() {
    // Built once on first use and then only read, so all workers can share it; initialising a
    // function-local static is thread-safe.
    static const TriggerPlan plan = [] {
        TriggerPlan p;
        p.order = {TriggerStep::alarm, TriggerStep::key};
        p.only_while_running = false;
        p.alarm_with_switch = true;
        p.no_key = "{who}按键配置为空，仅执行报警操作";
        p.before_key = "{who}触发按键: {key}";
        p.pressed = "{who}按下了 {key} 键，按住时长范围: {min}-{max} 毫秒";
        return p;
    }();
    return plan;
}

// Turns the zero-based list index into the number shown in the log: index 0 gives "数字识别1".
std::string region_name(int index) {
    return "数字识别" + std::to_string(index + 1);
}

}  // namespace

NumberModule::NumberModule(ModuleContext& ctx) : ctx_(ctx), trigger_(ctx, ENTRY.priority) {}

NumberModule::~NumberModule() {
    number_threads_.stop_all();
}

void NumberModule::log(const std::string& line) const {
    // Calling an empty std::function throws, so a context without a log is passed over.
    if (ctx_.log) {
        ctx_.log(line);
    }
}

// Passes no refusal, so a start without a usable region shows no box and comes back as 0. The
// second lambda runs only when the context has no start_module.
int NumberModule::start_number_recognition() {
    return start_group_kind(
        ctx_, ENTRY.name, std::nullopt, [this] { return start_workers(); },
        [this] { stop_number_recognition(); });
}

// Joins before taking the mutex: a worker may be waiting for it in remember(), and joining with it
// held would deadlock.
void NumberModule::stop_number_recognition() {
    number_threads_.stop_all();
    std::lock_guard lock(results_mutex_);
    _last_results.clear();
}

std::size_t NumberModule::number_thread_count() const {
    return number_threads_.count();
}

int NumberModule::live_workers() const {
    return number_threads_.live();
}

// Workers are keyed by list position, not by a running count: with records 0 and 2 usable, the
// workers get keys 0 and 2 and the result is 2.
int NumberModule::start_workers() {
    const auto records = ctx_.model.number_regions.items();
    int started = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        if (!record || !record->enabled->get()) {
            continue;
        }
        const std::optional<Region> region = record->region.get();
        if (!region) {
            continue;  // enabled but never given a rectangle: skipped without a word
        }
        const int index = static_cast<int>(i);
        // A threshold text that does not parse as a whole number falls back to the default instead
        // of keeping the region from starting.
        const long long threshold =
            parse_whole_number(record->threshold->get()).value_or(NumberRegion::FIRST_THRESHOLD);
        number_threads_.start(index,
                              [this, index, r = *region, threshold, key = record->key->get()] {
                                  number_recognition_loop(index, r, threshold, key);
                              });
        ++started;
    }
    return started;
}

std::optional<cv::Mat> NumberModule::take_screenshot(const Region& region) {
    try {
        auto image = ctx_.screenshots.get_region_screenshot(region, priority());
        if (!image || image->empty()) {
            return std::nullopt;  // a zero-sized crop counts as a failed capture
        }
        return image;
    } catch (const std::exception& e) {
        log(std::string("数字识别错误: 屏幕截图失败 - ") + e.what());
        return std::nullopt;
    }
}

cv::Mat NumberModule::prepare_number_image(const cv::Mat& image) {
    return NumberLooker::prepare(image);
}

std::optional<std::string> NumberModule::ocr_number(const cv::Mat& image) {
    return NumberRecognizer(ctx_.ocr_engine).recognize(prepare_number_image(image));
}

// For readings 50, 50, 40 it gives true, false, true, so two lines are logged. After a stop
// request a new value still gives true but is not stored.
bool NumberModule::remember(int index, const LastResult& value) {
    std::lock_guard lock(results_mutex_);
    auto it = _last_results.find(index);
    if (it != _last_results.end() && it->second == value) {
        return false;
    }
    // A worker finishing its cycle after a stop must not fill the emptied table, or the first
    // result of the next run would go unlogged.
    if (!platform::stop_requested()) {
        _last_results[index] = value;
    }
    return true;
}

void NumberModule::number_recognition_loop(int index, Region region, long long threshold,
                                           std::string key) {
    NumberLooker looker(ctx_.ocr_engine, &ctx_.number_cache);
    GroupLoop loop;
    loop.interval = [] { return Clock::Duration(std::chrono::seconds(1)); };
    loop.keep_going = [this, index] {
        const auto record = ctx_.model.number_regions.at(static_cast<std::size_t>(index));
        return record && record->enabled->get() && ctx_.state.is_running();
    };
    loop.who = region_name(index);
    loop.log = ctx_.log;
    loop.pass = [&] {
        const auto record = ctx_.model.number_regions.at(static_cast<std::size_t>(index));
        // Looked up again because the record may have gone since keep_going checked it.
        if (record) {
            recognition_cycle(index, *record, region, threshold, key, looker);
        }
        return Pass::nothing;
    };
    run_group_loop(ctx_.clock, loop);
}

void NumberModule::recognition_cycle(int index, const NumberRegion& record, const Region& region,
                                     long long threshold, const std::string& key,
                                     NumberLooker& looker) {
    const std::string who = region_name(index);
    const auto image = take_screenshot(region);
    if (!image) {
        return;
    }
    const NumberLook seen = looker.look({*image, {region.x1, region.y1}}, threshold);

    if (!seen.value) {
        // No text means the engine failed; a text without a number is kept as a string. Being
        // different variant alternatives, a change from one to the other is logged.
        const LastResult value = seen.text ? LastResult{*seen.text} : LastResult{OcrFailed{}};
        if (remember(index, value)) {
            log(who + "结果: '" + (seen.text ? *seen.text : std::string(kOcrFailedText)) + "'");
        }
        return;
    }
    if (remember(index, LastResult{*seen.value})) {
        log(who + "解析结果: " + std::to_string(*seen.value));
    }
    // Decided on every cycle, whether or not the value changed: a reading that stays at 400 under
    // a threshold of 500 is logged once but triggers each time.
    if (!seen.found) {
        return;
    }
    TriggerCall call;
    call.who = who;
    call.index = index;
    call.alarm = record.alarm->get();
    call.key = key;
    call.delay_min = record.delay_min->get();
    call.delay_max = record.delay_max->get();
    const TriggerResult done = trigger_.run(number_plan(), call);
    // The alarm step comes before the key in the plan, so a failed key does not hold it back. The
    // exception leaves the pass and reaches the group loop, which logs it and rests.
    if (!done.key) {
        throw std::runtime_error(done.key.error);
    }
}

}  // namespace zerivo
