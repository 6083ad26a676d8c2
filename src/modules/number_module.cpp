#include "modules/number_module.h"

#include <chrono>
#include <exception>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "vision/image_prep.h"

namespace zerivo {

namespace {

// Written in place of the text when the engine could not read the image at all (its output is
// limited to digits and "/", so this never collides with a real reading).
constexpr const char* kOcrFailedText = "<识别失败>";

cv::Mat grey_for_ocr(const cv::Mat& image) {
    cv::Mat grey;
    switch (image.channels()) {
        case 1:
            grey = image.clone();
            break;
        case 3:
            cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
            break;
        case 4:
            cv::cvtColor(image, grey, cv::COLOR_RGBA2GRAY);
            break;
        default:
            break;
    }
    if (!grey.empty() && grey.depth() != CV_8U) {
        grey.convertTo(grey, CV_8U);
    }
    return grey;
}

}  // namespace

NumberModule::NumberModule(ModuleContext& ctx) : ctx_(ctx) {}

NumberModule::~NumberModule() {
    number_threads_.stop_all();
}

void NumberModule::log(const std::string& line) const {
    if (ctx_.log) {
        ctx_.log(line);
    }
}

int NumberModule::start_number_recognition() {
    if (ctx_.start_module) {
        return ctx_.start_module(std::string(ENTRY.name), [this] { return start_workers(); });
    }
    stop_number_recognition();
    return start_workers();
}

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
        const long long threshold =
            parse_whole_number(record->threshold->get()).value_or(DEFAULT_THRESHOLD);
        const std::string key = record->key->get();

        number_threads_.start(index,
                              [this, index, r = *region, threshold, key](std::stop_token stop) {
                                  number_recognition_loop(index, r, threshold, key, stop);
                              });
        ++started;
    }
    return started;
}

std::optional<cv::Mat> NumberModule::take_screenshot(const Region& region) {
    try {
        auto image = ctx_.screenshots.get_region_screenshot(
            ScreenBox{region.x1, region.y1, region.x2, region.y2}, priority());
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
    cv::Mat prepared = prepare_for_reading(image).image;
    if (prepared.empty()) {
        prepared = grey_for_ocr(image);
    }
    return prepared;
}

std::optional<std::string> NumberModule::ocr_number(const cv::Mat& image) {
    return NumberRecognizer(ctx_.ocr_engine).recognize(prepare_number_image(image));
}

std::optional<std::string> NumberModule::read_number_text(int index, const cv::Mat& image) {
    std::shared_ptr<zerivo::LastResult<std::string>> last;
    {
        std::lock_guard lock(reads_mutex_);
        auto& slot = last_reads_[index];
        if (!slot) {
            slot = std::make_shared<zerivo::LastResult<std::string>>();
        }
        last = slot;
    }
    if (auto seen = last->find(image)) {
        return seen;
    }
    auto text = ocr_number(image);
    if (text) {
        last->store(image, *text);
    }
    return text;
}

bool NumberModule::remember(int index, const LastResult& value, const std::stop_token& stop) {
    std::lock_guard lock(results_mutex_);
    auto it = _last_results.find(index);
    if (it != _last_results.end() && it->second == value) {
        return false;
    }
    // A worker finishing its cycle after a stop must not fill the emptied table, or the first
    // result of the next run would go unlogged.
    if (!stop.stop_requested()) {
        _last_results[index] = value;
    }
    return true;
}

void NumberModule::number_recognition_loop(int index, Region region, long long threshold,
                                           const std::string& key, const std::stop_token& stop) {
    const std::string n = std::to_string(index + 1);
    while (!stop.stop_requested()) {
        const auto record = ctx_.model.number_regions.at(static_cast<std::size_t>(index));
        if (!record || !record->enabled->get()) {
            return;
        }
        if (!ctx_.state.is_running()) {
            return;
        }
        std::string error;
        bool ok = false;
        try {
            ok = recognition_cycle(index, *record, region, threshold, key, stop, &error);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "未知错误";
        }
        if (stop.stop_requested()) {
            return;
        }
        if (!ok) {
            log("数字识别" + n + "错误: " + error);
            ctx_.clock.wait_for(std::chrono::seconds(5), stop);
        }
    }
}

bool NumberModule::recognition_cycle(int index, const NumberRegion& record, const Region& region,
                                     long long threshold, const std::string& key,
                                     const std::stop_token& stop, std::string* error) {
    const std::string n = std::to_string(index + 1);
    if (!ctx_.clock.wait_for(std::chrono::seconds(1), stop)) {
        return true;
    }
    const auto image = take_screenshot(region);
    if (!image) {
        return true;
    }
    const std::optional<std::string> text = read_number_text(index, *image);
    const std::optional<long long> number =
        NumberRecognizer::parse_number(text, &ctx_.number_cache);

    if (!number) {
        const LastResult seen = text ? LastResult{*text} : LastResult{OcrFailed{}};
        if (remember(index, seen, stop)) {
            log("数字识别" + n + "结果: '" + (text ? *text : std::string(kOcrFailedText)) + "'");
        }
        return true;
    }

    if (remember(index, LastResult{*number}, stop)) {
        log("数字识别" + n + "解析结果: " + std::to_string(*number));
    }
    if (*number >= threshold) {
        return true;
    }

    ctx_.alarm.play_alarm_sound(*record.alarm);
    if (key.empty()) {
        log("数字识别" + n + "按键配置为空，仅执行报警操作");
        return true;
    }
    log("数字识别" + n + "触发按键: " + key);
    const std::string min_text = record.delay_min->get();
    const std::string max_text = record.delay_max->get();
    const Status pressed =
        press_with_random_hold(ctx_.input, key, min_text, max_text, priority(), ctx_.random);
    if (!pressed) {
        *error = pressed.error;
        return false;
    }
    auto as_number = [](const std::string& t) {
        const auto v = parse_whole_number(t);
        return v ? std::to_string(*v) : t;
    };
    log("数字识别" + n + "按下了 " + key + " 键，按住时长范围: " + as_number(min_text) + "-" +
        as_number(max_text) + " 毫秒");
    return true;
}

}  // namespace zerivo
