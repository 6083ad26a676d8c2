#include "modules/background_monitor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "input/key_event_executor.h"
#include "modules/pacing.h"
#include "vision/image_prep.h"

namespace zerivo {

namespace {

// One switch at a time across every monitor: the foreground is one for the whole system.
std::mutex g_switch_mutex;

}  // namespace

// ---------------------------------------------------------------- QuickSwitchBackend

std::pair<bool, std::string> QuickSwitchBackend::find_window(const std::string& keyword) {
    if (keyword.empty()) {
        return {false, "请输入窗口标题关键字"};
    }
    const auto found = find_window_by_title(windows_, keyword);
    if (!found) {
        return {false, "未找到匹配的窗口"};
    }
    hwnd_ = found;
    return {true, get_window_title(windows_, *found).value_or(std::string())};
}

platform::Status QuickSwitchBackend::run_in_target(const std::function<platform::Status()>& act) {
    if (!hwnd_ || *hwnd_ == 0) {
        return platform::Status::failure("no target window", platform::ErrorKind::Gone);
    }
    std::lock_guard lock(g_switch_mutex);
    return windows_.with_foreground(*hwnd_, act);
}

// ---------------------------------------------------------------- BackgroundMonitor

BackgroundMonitor::BackgroundMonitor(ModuleContext& ctx, platform::Windows& windows,
                                     int group_index, std::string recognition_type)
    : ctx_(ctx),
      windows_(windows),
      group_index_(group_index),
      recognition_type_(std::move(recognition_type)) {}

BackgroundMonitor::~BackgroundMonitor() {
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

void BackgroundMonitor::set_window(std::optional<WindowId> hwnd) {
    std::lock_guard lock(mutex_);
    hwnd_ = hwnd && *hwnd != 0 ? hwnd : std::nullopt;
}

void BackgroundMonitor::set_region(std::optional<WindowRegion> region, bool keep_ratio) {
    std::optional<WindowId> hwnd;
    {
        std::lock_guard lock(mutex_);
        region_ = region;
        hwnd = hwnd_;
    }
    if (!keep_ratio || !hwnd || !region) {
        return;
    }
    const auto ratio = RelativeCoordinate::pixel_to_ratio(region, get_window_size(windows_, *hwnd));
    if (ratio) {
        std::lock_guard lock(mutex_);
        region_ratio_ = ratio;
    }
}

void BackgroundMonitor::set_region_ratio(std::optional<RatioRegion> ratio) {
    std::lock_guard lock(mutex_);
    region_ratio_ = ratio;
}

void BackgroundMonitor::set_recognition_type(std::string type) {
    std::lock_guard lock(mutex_);
    recognition_type_ = std::move(type);
}

void BackgroundMonitor::configure_ocr(std::string keywords, std::string language) {
    std::lock_guard lock(mutex_);
    keywords_ = std::move(keywords);
    language_ = language.empty() ? std::string("eng") : std::move(language);
}

void BackgroundMonitor::configure_image(cv::Mat templ, double threshold) {
    std::lock_guard lock(mutex_);
    template_ = std::move(templ);
    threshold_ = threshold;
}

void BackgroundMonitor::configure_color(std::optional<PixelRgb> target, int tolerance) {
    std::lock_guard lock(mutex_);
    target_color_ = target;
    tolerance_ = tolerance;
}

void BackgroundMonitor::set_timing(double interval, int pause) {
    std::lock_guard lock(mutex_);
    interval_ = interval;
    pause_ = pause;
}

void BackgroundMonitor::configure_trigger(std::string key, int delay_min, int delay_max, bool click,
                                          bool alarm) {
    std::lock_guard lock(mutex_);
    trigger_key_ = std::move(key);
    delay_min_ = delay_min;
    delay_max_ = delay_max;
    trigger_click_ = click;
    alarm_enabled_ = alarm;
}

std::string BackgroundMonitor::recognition_type() const {
    std::lock_guard lock(mutex_);
    return recognition_type_;
}

std::optional<WindowId> BackgroundMonitor::window() const {
    std::lock_guard lock(mutex_);
    return hwnd_;
}

std::optional<WindowRegion> BackgroundMonitor::region() const {
    std::lock_guard lock(mutex_);
    return region_;
}

std::optional<RatioRegion> BackgroundMonitor::region_ratio() const {
    std::lock_guard lock(mutex_);
    return region_ratio_;
}

double BackgroundMonitor::interval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}

int BackgroundMonitor::pause() const {
    std::lock_guard lock(mutex_);
    return pause_;
}

bool BackgroundMonitor::start_monitoring() {
    if (running_.load()) {
        return true;
    }
    {
        std::lock_guard lock(mutex_);
        if (!hwnd_ || (!region_ && !region_ratio_)) {
            return false;
        }
        last_trigger_time_.reset();
    }
    std::string error;
    if (!restart_single_worker(
            worker_, replacing_, running_, live_,
            [this](std::stop_token stop) { monitor_loop(stop); }, error)) {
        log(name() + "错误: " + error);
        return false;
    }
    return true;
}

void BackgroundMonitor::request_stop() {
    running_ = false;
    worker_.request_stop_all();
}

void BackgroundMonitor::stop_monitoring() {
    running_ = false;
    worker_.stop_all();
    std::lock_guard lock(mutex_);
    last_text_.reset();
}

std::optional<WindowRegion> BackgroundMonitor::current_region() const {
    std::optional<WindowId> hwnd;
    std::optional<WindowRegion> region;
    std::optional<RatioRegion> ratio;
    {
        std::lock_guard lock(mutex_);
        hwnd = hwnd_;
        region = region_;
        ratio = region_ratio_;
    }
    if (ratio && hwnd) {
        if (const auto size = get_window_size(windows_, *hwnd)) {
            if (auto pixels = RelativeCoordinate::ratio_to_pixel(ratio, size)) {
                return pixels;
            }
        }
    }
    return region;
}

bool BackgroundMonitor::wait_interval(const std::stop_token& stop) {
    const auto keep_going = [this, &stop] { return running_.load() && !stop.stop_requested(); };
    // Whole seconds only, in one-second slices; every pass rests a little all the same, so an
    // interval under a second cannot spin a processor core.
    const double interval = this->interval();
    const Clock::Duration wait =
        pass_wait(seconds_wait(std::isnan(interval) ? 0.0 : std::trunc(interval)));
    return ctx_.clock.sleep_sliced(wait, Clock::from_seconds(1.0), keep_going, stop);
}

void BackgroundMonitor::monitor_loop(const std::stop_token& stop) {
    const auto keep_going = [this, &stop] { return running_.load() && !stop.stop_requested(); };
    const auto half_second = Clock::from_seconds(0.5);
    if (!wait_interval(stop)) {
        if (!replacing_.load()) {
            running_ = false;
        }
        return;
    }
    while (keep_going()) {
        try {
            const double now = ctx_.clock.seconds();
            std::optional<double> last_trigger;
            int pause;
            std::optional<WindowId> hwnd;
            {
                std::lock_guard lock(mutex_);
                last_trigger = last_trigger_time_;
                pause = pause_;
                hwnd = hwnd_;
            }
            if (last_trigger && now - *last_trigger < pause) {
                ctx_.clock.sleep_sliced(half_second, half_second, keep_going, stop);
                continue;
            }
            const auto region = current_region();
            if (!region) {
                ctx_.clock.wait_for(pass_wait(seconds_wait(interval())), stop);
                continue;
            }
            const auto image =
                hwnd ? capture_window_region(windows_, *hwnd, region) : std::optional<cv::Mat>();
            if (!image || image->empty()) {
                wait_interval(stop);
                continue;
            }
            auto [found, position] = look(*image);
            if (found) {
                // The capture starts at the region's corner, pulled into the window.
                if (position) {
                    position->x += std::max(0, region->x1);
                    position->y += std::max(0, region->y1);
                }
                trigger_action(position);
                std::lock_guard lock(mutex_);
                last_trigger_time_ = now;
            }
            wait_interval(stop);
        } catch (const std::exception& e) {
            log(name() + "错误: " + e.what());
            ctx_.clock.sleep_sliced(Clock::from_seconds(ERROR_REST), Clock::from_seconds(1.0),
                                    keep_going, stop);
        } catch (...) {
            log(name() + "错误: 未知错误");
            ctx_.clock.sleep_sliced(Clock::from_seconds(ERROR_REST), Clock::from_seconds(1.0),
                                    keep_going, stop);
        }
    }
    if (!replacing_.load()) {
        running_ = false;
    }
}

std::pair<bool, std::optional<PixelPos>> BackgroundMonitor::look(const cv::Mat& image) {
    std::string type;
    std::string keywords;
    std::string language;
    cv::Mat templ;
    double threshold;
    std::optional<PixelRgb> target;
    int tolerance;
    {
        std::lock_guard lock(mutex_);
        type = recognition_type_;
        keywords = keywords_;
        language = language_;
        templ = template_;
        threshold = threshold_;
        target = target_color_;
        tolerance = tolerance_;
    }
    if (type == "ocr") {
        if (keywords.empty()) {
            return {false, std::nullopt};
        }
        const PreparedImage prepared = prepare_for_reading(image);
        if (prepared.image.empty()) {
            return {false, std::nullopt};
        }
        const auto list = split_keywords(keywords);
        if (list.empty()) {
            return {false, std::nullopt};
        }
        const OCRRecognizer recognizer(ctx_.ocr_engine);
        const auto text = recognizer.get_text(prepared.image, language);
        const std::string trimmed = text ? strip_text(*text) : std::string();
        if (text && !text->empty()) {
            std::lock_guard lock(mutex_);
            if (last_text_ != trimmed) {
                last_text_ = trimmed;
                log(name() + "识别结果: '" + trimmed + "'");
            }
        }
        if (!text || text->empty()) {
            return {false, std::nullopt};
        }
        const std::string lower = lower_text(*text);
        const bool hit = std::any_of(list.begin(), list.end(), [&](const std::string& k) {
            return lower.find(k) != std::string::npos;
        });
        if (!hit) {
            return {false, std::nullopt};
        }
        log(name() + "识别到关键词: " + trimmed);
        const auto at = recognizer.find_keyword_position(prepared.image, list, language);
        if (at && at->x >= 0 && at->y >= 0 && at->x < prepared.image.cols &&
            at->y < prepared.image.rows) {
            const cv::Point p = prepared.to_capture({at->x, at->y});
            return {true, PixelPos{p.x, p.y}};
        }
        return {true, std::nullopt};
    }
    if (type == "image") {
        if (templ.empty()) {
            return {false, std::nullopt};
        }
        const TemplateMatch match =
            ImageRecognizer::match_template(image, templ, threshold, ctx_.log, group_index_);
        return {match.matched, match.matched ? match.position : std::nullopt};
    }
    if (type == "color") {
        if (!target) {
            return {false, std::nullopt};
        }
        const ColorMatch match =
            ColorRecognizer::match_color(image, target, tolerance, ctx_.log, group_index_);
        return {match.matched, match.matched ? match.position : std::nullopt};
    }
    return {false, std::nullopt};
}

void BackgroundMonitor::trigger_action(std::optional<PixelPos> position) {
    if (!ctx_.state.is_running() || ctx_.system_stopped.get()) {
        return;
    }
    std::optional<WindowId> hwnd;
    std::string key;
    int delay_min, delay_max;
    bool click, alarm;
    {
        std::lock_guard lock(mutex_);
        hwnd = hwnd_;
        key = trigger_key_;
        delay_min = delay_min_;
        delay_max = delay_max_;
        click = trigger_click_;
        alarm = alarm_enabled_;
    }
    if (alarm) {
        try {
            ctx_.alarm.play_alarm_sound(true);
        } catch (...) {
        }
    }
    if (!click && key.empty()) {
        return;
    }
    QuickSwitchBackend switcher(windows_);
    switcher.set_hwnd(hwnd);
    const platform::Status switched = switcher.run_in_target([&]() -> platform::Status {
        if (click) {
            const auto rect = get_window_rect(windows_, *hwnd);
            std::optional<PixelPos> at = position;
            if (!at) {
                if (const auto region = current_region()) {
                    at = PixelPos{static_cast<int>(std::floor((region->x1 + region->x2) / 2.0)),
                                  static_cast<int>(std::floor((region->y1 + region->y2) / 2.0))};
                }
            }
            if (rect && at) {
                const platform::Status s =
                    ctx_.input.click(rect->left + at->x, rect->top + at->y, PRIORITY);
                if (!s.ok) {
                    throw std::runtime_error(s.error);
                }
            }
        }
        ctx_.clock.sleep_for(Clock::from_seconds(0.1));
        if (!key.empty()) {
            const platform::Status s =
                press_with_random_hold(ctx_.input, key, std::to_string(delay_min),
                                       std::to_string(delay_max), PRIORITY, ctx_.random);
            if (!s.ok) {
                throw std::runtime_error(s.error);
            }
        }
        return platform::Status::success();
    });
    if (!switched.ok && switched.kind == platform::ErrorKind::Gone) {
        log(name() + "窗口切换失败，跳过操作");
    }
}

}  // namespace zerivo
