/*
 * Watches a screen region for a colour on a worker thread and runs a script when it appears, with
 * a manager that ties this to the settings and the interface. start_color_recognition checks the
 * settings and hands a fixed copy to start_recognition, whose worker runs recognize: a pass looks
 * through recognize_color and, on a find, calls execute_commands. The region is the exception,
 * read from the shared settings at each look. running_ ends the loop, and replacing_ keeps an
 * outgoing worker from touching the flag and status that its successor now owns.
 */
#include "modules/color_recognition.h"

#include "core/text.h"
#include "modules/group_loop.h"
#include "modules/pacing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <typeinfo>
#include <utility>

namespace zerivo {

namespace {

// One count for all objects of the class: restart_single_worker receives it as the live counter
// and live_workers reports it.
std::atomic<int> g_live_workers{0};

// "(x1, y1, x2, y2)", the form of region log lines.
std::string region_log_text(const Region& r) {
    return "(" + std::to_string(r.x1) + ", " + std::to_string(r.y1) + ", " + std::to_string(r.x2) +
           ", " + std::to_string(r.y2) + ")";
}

}  // namespace

// ---------------------------------------------------------------- ColorRecognition

std::shared_ptr<ColorRecognition> ColorRecognition::create(ModuleContext& ctx, Options options) {
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<ColorRecognition>(new ColorRecognition(ctx, std::move(options)));
}

ColorRecognition::ColorRecognition(ModuleContext& ctx, Options options)
    : ctx_(ctx), options_(std::move(options)) {}

ColorRecognition::~ColorRecognition() {
    // The worker's lambda holds a bare `this`, so the thread must be joined before the members go
    // away.
    stop_recognition();
}

void ColorRecognition::log(const std::string& line) const {
    if (ctx_.log) {
        ctx_.log(line);
    }
}

std::optional<Region> ColorRecognition::region() const {
    return ctx_.model.settings.color_recognition_region.get();
}

std::shared_ptr<const ColorRecognitionSettings> ColorRecognition::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

int ColorRecognition::live_workers() {
    return g_live_workers.load();
}

bool ColorRecognition::start_recognition(ColorRecognitionSettings settings) {
    // An interval of -2 becomes 0. NaN does too, because std::max keeps its first argument when
    // the comparison is false.
    settings.interval = std::max(0.0, settings.interval);
    // The settings become constant and shared. The worker's lambda holds its own pointer, so a
    // later start that replaces settings_ cannot destroy them under a running recognize.
    auto fixed = std::make_shared<const ColorRecognitionSettings>(std::move(settings));
    {
        std::lock_guard lock(mutex_);
        settings_ = fixed;
    }
    std::string error;
    if (!restart_single_worker(
            worker_, replacing_, running_, g_live_workers, [this, fixed] { recognize(*fixed); },
            error)) {
        // After a failure settings_ still holds the values of this attempt.
        log(std::string("颜色识别启动失败: ") + error);
        return false;
    }
    return true;
}

void ColorRecognition::clear_running() {
    // Since nothing is joined here, the worker may still be inside a look when this returns.
    running_ = false;
    worker_.request_stop_all();
}

void ColorRecognition::stop_recognition() {
    // The flag goes first, so the woken loop's keep_going already says no.
    running_ = false;
    worker_.stop_all();
}

void ColorRecognition::recognize(const ColorRecognitionSettings& settings) {
    GroupLoop loop;
    // The lambdas hold `settings` by reference, which is valid because the worker's closure owns
    // the object until recognize returns.
    loop.interval = [&settings] { return pass_wait(seconds_wait(settings.interval)); };
    loop.keep_going = [this] { return running_.load(); };
    // A find waits one more interval before the next look.
    loop.after_found = loop.interval;
    // recognize_color and execute_commands catch exceptions themselves, so an ordinary failed look
    // does not end the worker through this rule.
    loop.end_on_error = true;
    loop.log_error_at_end = false;
    loop.pass = [this, &settings] {
        // A look that failed and a look without a match both count as nothing, so the watch goes
        // on after a lost capture and tries again.
        if (!recognize_color(settings)) {
            return Pass::nothing;
        }
        execute_commands(settings.commands);
        return Pass::found;
    };
    run_group_loop(ctx_.clock, loop);
    // A replaced worker leaves the flag and the status to its successor.
    if (!replacing_.load()) {
        running_ = false;
        ctx_.model.settings.status_var->set(COLOR_STOPPED_STATUS);
    }
}

bool ColorRecognition::recognize_color(const ColorRecognitionSettings& settings) {
    // The region and the capture permission are checked before a capture is requested, and each
    // failure has its own log line. Exceptions also end as a logged false.
    try {
        const std::optional<Region> region = this->region();
        if (!region) {
            log("颜色识别失败: 未设置识别区域");
            return false;
        }
        if (!options_.may_capture(ctx_.dispatcher)) {
            log("颜色识别失败: 缺少屏幕录制权限");
            return false;
        }
        auto capture = ctx_.screenshots.get_region_screenshot(*region, PRIORITY);
        if (!capture) {
            log("颜色识别失败: 无法获取截图");
            return false;
        }
        if (capture->cols == 0 || capture->rows == 0) {
            log("颜色识别失败: 截图为空");
            return false;
        }
        const ColorMatch match =
            look_.look({*capture, {}}, {settings.target, settings.tolerance, ctx_.log, {}}).match;
        if (!match.matched) {
            return false;
        }
        log("✅ 识别到目标颜色，匹配像素: " + std::to_string(match.count));
        return true;
    } catch (const std::exception& e) {
        log(std::string("颜色识别错误: ") + e.what());
        // typeid on a reference to a polymorphic class names the thrown object's actual type, in
        // the compiler's own spelling.
        log(std::string("错误详情: ") + typeid(e).name() + ": " + e.what());
        return false;
    } catch (...) {
        log("颜色识别错误: unknown error");
        log("错误详情: non-standard exception");
        return false;
    }
}

void ColorRecognition::execute_commands(const std::string& commands) {
    if (commands.empty() || !ctx_.run_script_once) {
        return;
    }
    // Errors are caught here so that a failing script start does not end the watch. An exception
    // that is not a std::exception is dropped without a log line.
    try {
        ctx_.run_script_once(commands);
    } catch (const std::exception& e) {
        log(std::string("脚本执行出错: ") + e.what());
    } catch (...) {
    }
}

// ---------------------------------------------------------------- ColorRecognitionManager

ColorRecognitionManager::ColorRecognitionManager(ModuleContext& ctx, Hooks hooks)
    : ctx_(ctx), hooks_(std::move(hooks)) {}

ColorRecognitionManager::~ColorRecognitionManager() {
    // color_recognition() hands out shared pointers, so releasing this one need not destroy the
    // object; the explicit stop ends the thread in either case.
    if (color_recognition_) {
        color_recognition_->stop_recognition();
    }
}

bool ColorRecognitionManager::running() const {
    // Asks for a live thread and not for the flag, so a worker told to stop counts as running
    // until it has finished.
    return color_recognition_ && color_recognition_->is_alive();
}

void ColorRecognitionManager::log(const std::string& line) const {
    if (ctx_.log) {
        ctx_.log(line);
    }
}

ColorRecognition& ColorRecognitionManager::ensure_worker() {
    // Created on first need and then reused, so that a restart meets the earlier worker in the
    // same object and can replace it.
    if (!color_recognition_) {
        color_recognition_ = ColorRecognition::create(ctx_, hooks_.worker);
    }
    return *color_recognition_;
}

void ColorRecognitionManager::select_color_region() {
    log("开始选择颜色识别区域...");
    if (hooks_.open_region_selector) {
        // The callback holds `this`, so the manager has to outlive an open selection.
        hooks_.open_region_selector([this](const Region& r) { on_color_region_selected(r); });
    }
}

void ColorRecognitionManager::on_color_region_selected(const Region& region) {
    // The worker reads the region from the settings at its next look.
    ensure_worker();
    // This is the value the worker reads; region_var carries just its text form.
    ctx_.model.settings.color_recognition_region.set(region);
    ctx_.model.settings.region_var->set(format_region_plain(region));
    log("已选择颜色识别区域: " + region_log_text(region));
}

void ColorRecognitionManager::select_color() {
    if (hooks_.open_color_picker) {
        hooks_.open_color_picker([this](const RgbColor& c) { on_color_picked(c); });
    }
}

void ColorRecognitionManager::on_color_picked(const RgbColor& color) {
    // A running worker keeps the colour it was started with, so a new pick counts from the next
    // start.
    ctx_.model.settings.target_color.set(color);
    ctx_.model.settings.color_var->set(format_rgb(color));
    if (hooks_.set_color_swatch) {
        hooks_.set_color_swatch(color_hex(color));
    }
}

int ColorRecognitionManager::start_color_recognition() {
    ColorRecognition& worker = ensure_worker();
    auto& settings = ctx_.model.settings;
    const auto target = settings.target_color.get();
    const auto tolerance = parse_whole_number(settings.tolerance_var->get());
    const auto interval = parse_real(settings.interval_var->get());
    std::optional<StartRefusal> refusal;
    // Just the first problem is reported, in the order target colour, number format, region.
    if (!target) {
        refusal = {"警告", "请先选择目标颜色！"};
    } else if (!tolerance || !interval) {
        refusal = {"警告", "颜色设置参数格式错误，请检查！"};
    } else if (!settings.color_recognition_region.get()) {
        refusal = {"警告", "请先选择颜色识别区域！"};
    }
    // A worker already running is replaced by the worker object itself.
    const auto step = [&]() -> int {
        // The dereferences in this step rely on the checks above, so it may run only when refusal
        // is empty.
        ColorRecognitionSettings look;
        look.target = *target;
        // The parsed number is a long long: 5000000000 is held at 2147483647 before the cast.
        look.tolerance = static_cast<int>(std::clamp<long long>(
            *tolerance, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        look.interval = *interval;
        // The command box's text always ends with a line break, so an empty box still makes a
        // (commandless) one-shot run per find, which reports that it found no command.
        look.commands = settings.color_commands->get();
        // "StopScript" gains one line break, while text that already ends in one stays as it is.
        // The worker's commands are therefore not empty, and execute_commands does not skip them.
        if (look.commands.empty() || look.commands.back() != '\n') {
            look.commands += '\n';
        }
        // The worker has already logged why it could not start, so the status keeps its text and
        // the count is 0.
        if (!worker.start_recognition(std::move(look))) {
            return 0;
        }
        settings.status_var->set("颜色识别中...");
        return 1;
    };
    return start_group_kind(
        ctx_, ColorRecognition::ENTRY.name, refusal, step, [this] { stop_color_recognition(); },
        StartLog::silent);
}

void ColorRecognitionManager::stop_color_recognition() {
    if (!color_recognition_) {
        return;
    }
    // is_alive also catches a worker whose flag is cleared while its thread is still finishing.
    // With neither true there is nothing to join, and the status is left alone.
    if (color_recognition_->is_running() || color_recognition_->is_alive()) {
        color_recognition_->stop_recognition();
        ctx_.model.settings.status_var->set(COLOR_STOPPED_STATUS);
    }
}

void ColorRecognitionManager::stop_for_global_stop() {
    if (color_recognition_) {
        // No status is written here: recognize sets the stopped text on its way out, before the
        // join completes.
        color_recognition_->stop_recognition();
    }
}

}  // namespace zerivo
