/*
 * Turns one group's record and a window id into a worker that captures, looks and answers in a
 * loop. start_monitoring stores the record, the window and an optional start ratio under the
 * mutex, clears the lookers and launches monitor_loop through restart_single_worker. A pass goes
 * from current_region to the capture, then to look and, on a find, to trigger_action, whose result
 * decides whether the pass counts as found. The mutex guards the fields shared with the worker,
 * while running_ ends the loop and replacing_ decides whether the ending worker may clear that
 * flag.
 */
#include "modules/background_monitor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "core/text.h"
#include "input/key_event_executor.h"
#include "modules/group_loop.h"
#include "modules/pacing.h"
#include "vision/image_prep.h"

namespace zerivo {

// ---------------------------------------------------------------- BackgroundMonitor

namespace {

// The answer inside the target window: alarm first (also for a group that sends nothing),
// then the switch, click, 0.1 s, key and the switch back.
const TriggerPlan& background_plan() {
    // Built once on first use. C++ makes this initialisation thread-safe, so the workers of
    // several monitors can share the constant plan.
    static const TriggerPlan plan = [] {
        TriggerPlan p;
        p.order = {TriggerStep::alarm, TriggerStep::click, TriggerStep::key};
        p.in_window = true;
        return p;
    }();
    return plan;
}

}  // namespace

BackgroundMonitor::BackgroundMonitor(ModuleContext& ctx, platform::Windows& windows,
                                     int group_index)
    : ctx_(ctx),
      windows_(windows),
      group_index_(group_index),
      trigger_(ctx, PRIORITY, &windows),
      text_(ctx.ocr_engine) {}

BackgroundMonitor::~BackgroundMonitor() {
    // The worker's lambda holds a bare `this`, so the thread has to be joined before the object
    // goes away.
    stop_monitoring();
}

std::string BackgroundMonitor::name() const {
    return "后台监控组" + std::to_string(group_index_ + 1);
}

void BackgroundMonitor::log(const std::string& line) const {
    if (ctx_.log) {
        ctx_.log(line);
    }
}

std::shared_ptr<BackgroundGroup> BackgroundMonitor::record() const {
    // The lock covers just the copy of the pointer. That copy keeps the record alive even if a
    // later start stores another one, so a method takes it once and uses it throughout.
    std::lock_guard lock(mutex_);
    return record_;
}

std::string BackgroundMonitor::recognition_type() const {
    const auto r = record();
    return r ? r->type : std::string();
}

std::optional<WindowId> BackgroundMonitor::window() const {
    std::lock_guard lock(mutex_);
    return hwnd_;
}

std::pair<double, long long> BackgroundMonitor::timing() const {
    const auto r = record();
    // For example, an interval of "0.5" with a pause of "abc" gives the default interval as well,
    // not 0.5.
    const auto interval = r ? parse_real(r->interval->get()) : std::nullopt;
    const auto pause = r ? parse_whole_number(r->pause->get()) : std::nullopt;
    // Both or neither: an unreadable one makes the pair the record's defaults.
    if (!interval || !pause) {
        return {static_cast<double>(BackgroundGroup::DEFAULT_INTERVAL_S),
                BackgroundGroup::DEFAULT_PAUSE_S};
    }
    return {*interval, *pause};
}

bool BackgroundMonitor::start_monitoring(std::shared_ptr<BackgroundGroup> record,
                                         std::optional<WindowId> window) {
    // A start during a run reports success but ignores the new record and window; changing them
    // takes a stop first.
    if (running_.load()) {
        return true;
    }
    // An id of zero counts as no window and so fails the check below.
    if (window && *window == 0) {
        window.reset();
    }
    if (!record || !window) {
        return false;
    }
    const auto region = record->region.get();
    std::optional<RatioRegion> ratio;
    // The derived ratio stays in the monitor and is not written to the record. A ratio already in
    // the record takes precedence, so none is derived then.
    if (region && !record->region_ratio.get()) {
        ratio = RelativeCoordinate::pixel_to_ratio(region, get_window_size(windows_, *window));
    }
    if (!region && !record->region_ratio.get()) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        record_ = std::move(record);
        hwnd_ = window;
        start_ratio_ = ratio;
        // Each new run may log a refused input once again.
        refusal_logged_ = false;
    }
    // What the lookers remember may come from an earlier run with another window or record, so it
    // is dropped before the new worker starts.
    text_.forget();
    template_.forget();
    color_.forget();
    std::string error;
    if (!restart_single_worker(
            worker_, replacing_, running_, live_, [this] { monitor_loop(); }, error)) {
        log(name() + "错误: " + error);
        return false;
    }
    return true;
}

void BackgroundMonitor::request_stop() {
    // The flag drops before the worker is woken, so a loop that wakes up finds keep_going already
    // false.
    running_ = false;
    worker_.request_stop_all();
}

void BackgroundMonitor::stop_monitoring() {
    running_ = false;
    worker_.stop_all();
    // The lock is taken only after the join: the worker locks the same mutex in record, window and
    // look, so joining with it held could deadlock. The order also keeps a last look from setting
    // the text again after the reset.
    std::lock_guard lock(mutex_);
    last_text_.reset();
}

std::optional<WindowRegion> BackgroundMonitor::current_region() const {
    std::shared_ptr<BackgroundGroup> r;
    std::optional<WindowId> hwnd;
    std::optional<RatioRegion> ratio;
    {
        // Record, window and ratio are copied together so that they belong to the same start; the
        // window is then asked for its size without the lock.
        std::lock_guard lock(mutex_);
        r = record_;
        hwnd = hwnd_;
        ratio = start_ratio_;
    }
    if (!r) {
        return std::nullopt;
    }
    // Read at each call, so a ratio put into the record during the run overrides the one taken at
    // the start.
    if (const auto stored = r->region_ratio.get()) {
        ratio = stored;
    }
    // A region from x 200 to 400 in a window 800 wide is the ratio 0.25 to 0.5; at a width of 1200
    // it becomes 300 to 600. Without a size or a conversion the pixel region below serves, and
    // that may itself be absent.
    if (ratio && hwnd) {
        if (const auto size = get_window_size(windows_, *hwnd)) {
            if (auto pixels = RelativeCoordinate::ratio_to_pixel(ratio, size)) {
                return pixels;
            }
        }
    }
    return r->region.get();
}

void BackgroundMonitor::monitor_loop() {
    GroupLoop loop;
    // Whole seconds only; every pass rests a little all the same, so an interval under a
    // second cannot spin a processor core.
    loop.interval = [this] {
        // An interval of 2.7 becomes 2 s and 0.5 becomes 0, which leaves just the small rest from
        // pass_wait. NaN is turned into 0 before it reaches the conversion.
        const double interval = this->interval();
        return pass_wait(seconds_wait(std::isnan(interval) ? 0.0 : std::trunc(interval)));
    };
    loop.rest = [this] { return whole_seconds_wait(pause()); };
    loop.rest_poll = Clock::from_seconds(0.5);
    loop.keep_going = [this] { return running_.load(); };
    loop.who = name();
    loop.log = ctx_.log;
    loop.error_rest = Clock::from_seconds(ERROR_REST);
    loop.wait_after_error = false;
    loop.pass = [this] {
        const auto region = current_region();
        if (!region) {
            // Without a region the pass does its own waiting, and here the fraction counts: 2.7 is
            // not cut to 2.
            ctx_.clock.wait_for(pass_wait(seconds_wait(interval())));
            return Pass::again;
        }
        const auto hwnd = window();
        const auto image =
            hwnd ? capture_window_region(windows_, *hwnd, region) : std::optional<cv::Mat>();
        // A failed or empty capture is not treated as an error, so it brings no ERROR_REST wait.
        if (!image || image->empty()) {
            return Pass::nothing;
        }
        // The capture starts at the region's corner, pulled into the window.
        const auto [found, position] =
            look(*image, PixelPos{std::max(0, region->x1), std::max(0, region->y1)});
        if (!found) {
            return Pass::nothing;
        }
        return trigger_action(position) ? Pass::found : Pass::nothing;
    };
    run_group_loop(ctx_.clock, loop);
    // During a replacement running_ already belongs to the next worker; clearing it here would
    // make that worker's keep_going false and end it.
    if (!replacing_.load()) {
        running_ = false;
    }
}

// Chooses the looker by the type string, working from one copy of the record. A missing setting or
// an unknown type gives "not found" instead of an error.
std::pair<bool, std::optional<PixelPos>> BackgroundMonitor::look(const cv::Mat& image,
                                                                 PixelPos origin) {
    const auto r = record();
    if (!r) {
        return {false, std::nullopt};
    }
    const Picture picture{image, origin};
    if (r->type == "ocr") {
        TextSettings settings{r->keywords->get(), r->language->get(), true};
        // Text that is not empty can still split into no keywords. Both cases skip the
        // recognition, as there would be nothing to find.
        if (settings.keywords.empty() || split_keywords(settings.keywords).empty()) {
            return {false, std::nullopt};
        }
        const TextLook seen = text_.look(picture, settings);
        if (!seen.text) {
            return {false, std::nullopt};
        }
        const std::string trimmed = strip_text(*seen.text);
        // A text is logged when it differs from the last one, so an unchanged window does not fill
        // the log. An empty optional differs from any string, so the first text is logged even if
        // it trims to nothing.
        if (!seen.text->empty()) {
            std::lock_guard lock(mutex_);
            if (last_text_ != trimmed) {
                last_text_ = trimmed;
                log(name() + "识别结果: '" + trimmed + "'");
            }
        }
        if (!seen.found) {
            return {false, std::nullopt};
        }
        log(name() + "识别到关键词: " + trimmed);
        return {true, seen.point};
    }
    if (r->type == "image") {
        const cv::Mat templ = r->template_image.get();
        if (templ.empty()) {
            return {false, std::nullopt};
        }
        // The record holds percent and the looker takes a fraction: "80" gives 0.8, and unreadable
        // text gives the default percentage divided by 100.
        const auto threshold = parse_real(r->threshold->get());
        const double fraction =
            (threshold ? *threshold
                       : static_cast<double>(BackgroundGroup::DEFAULT_THRESHOLD_PERCENT)) /
            100.0;
        const TemplateLook seen =
            template_.look(picture, {templ, fraction, ctx_.log, group_index_, false});
        return {seen.found, seen.point};
    }
    if (r->type == "color") {
        const auto color = r->target_color.get();
        if (!color) {
            return {false, std::nullopt};
        }
        const auto tolerance = parse_whole_number(r->tolerance->get());
        // Clamping comes before the narrowing cast, so 3000000000 becomes 2147483647 instead of
        // wrapping to a negative number.
        const int tol = static_cast<int>(std::clamp<long long>(
            tolerance.value_or(BackgroundGroup::DEFAULT_TOLERANCE), INT_MIN, INT_MAX));
        const ColorLook seen = color_.look(picture, {*color, tol, ctx_.log, group_index_});
        return {seen.found, seen.point};
    }
    return {false, std::nullopt};
}

// Fills one call from the record, runs the plan and sorts the outcome: false keeps the group on
// its normal interval, true starts the rest, and an exception goes up to the group loop.
bool BackgroundMonitor::trigger_action(std::optional<PixelPos> position) {
    const auto r = record();
    if (!r) {
        return false;
    }
    TriggerCall call;
    call.who = name();
    call.index = group_index_;
    call.alarm = r->alarm->get();
    call.key = r->key->get();
    call.delay_min = r->delay_min->get();
    call.delay_max = r->delay_max->get();
    // Both limits or neither: an unreadable one makes the range the record's default.
    if (!parse_whole_number(call.delay_min) || !parse_whole_number(call.delay_max)) {
        call.delay_min = std::to_string(BackgroundGroup::DEFAULT_DELAY_MIN_MS);
        call.delay_max = std::to_string(BackgroundGroup::DEFAULT_DELAY_MAX_MS);
    }
    call.window = window();
    if (r->click_enabled->get()) {
        call.click_at = position;
        if (!call.click_at) {
            // The centre is rounded down: x1 = 10 and x2 = 25 give 17.5 and so 17. If the region
            // is gone too, click_at stays empty.
            if (const auto region = current_region()) {
                call.click_at =
                    PixelPos{static_cast<int>(std::floor((region->x1 + region->x2) / 2.0)),
                             static_cast<int>(std::floor((region->y1 + region->y2) / 2.0))};
            }
        }
    }
    const TriggerResult done = trigger_.run(background_plan(), call);
    // Nothing was carried out, so the find does not use up a rest period.
    if (!done.ran) {
        return false;
    }
    if (done.switch_failed) {
        // A switch a stop cut short is no failure of the window's.
        if (running_.load()) {
            log(name() + "窗口切换失败，跳过操作");
        }
        return true;
    }
    if (done.refused()) {
        // A more privileged window (or a withheld permission) refuses the input: switching to
        // it again every few seconds would only take the foreground from the user.
        bool first = false;
        {
            // The flag is tested and set under the lock, while the logging waits until the lock is
            // released.
            std::lock_guard lock(mutex_);
            first = !refusal_logged_;
            refusal_logged_ = true;
        }
        if (first) {
            log(name() + "错误: 目标窗口拒绝了模拟输入，本组进入休息时间 - " +
                (done.click.ok ? done.key.error : done.click.error));
        }
        return true;
    }
    // Failures other than a refusal become exceptions, which lead to the ERROR_REST wait. The
    // click is checked first, so its error is the one reported when both inputs failed.
    if (!done.click.ok) {
        throw std::runtime_error(done.click.error);
    }
    if (!done.key.ok) {
        throw std::runtime_error(done.key.error);
    }
    return true;
}

}  // namespace zerivo
