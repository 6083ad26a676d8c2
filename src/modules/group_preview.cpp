/*
 * Describes what a group would do with one capture, without doing it. Each public method checks
 * its record, takes the capture, runs the matching look and returns lines of text together with
 * the match, box and point. Screen groups capture through the screenshot manager at their module's
 * priority, while background groups capture from their window and then share the same three looks.
 * The looks read `out.capture`, so a capture has to succeed before one is called. Errors stop the
 * preview early, whereas a look that merely finds nothing ends with a line saying why.
 */
#include "modules/group_preview.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>

#include "core/text.h"
#include "input/click_handler.h"
#include "modules/color_recognition.h"
#include "modules/image_detection.h"
#include "modules/number_module.h"
#include "modules/ocr_module.h"
#include "vision/coordinate.h"
#include "vision/window_capture.h"

namespace zerivo {

namespace {

std::string fixed(double value, int digits) {
    // snprintf cuts the text at 63 characters, so a huge value is shortened and never overruns the
    // buffer. fixed(0.8, 3) gives "0.800".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, value);
    return buf;
}

std::string point_text(int x, int y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

int clamp_to_int(long long v) {
    // A plain cast would not keep the value of an oversized number; here 3000000000 becomes
    // 2147483647.
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The trigger's key as the lines name it.
std::string key_line(const std::string& key) {
    return key.empty() ? "未设置触发按键" : "触发按键: " + key + "（测试时不按下）";
}

GroupPreviewResult failed(std::string error) {
    GroupPreviewResult r;
    r.error = std::move(error);
    return r;
}

}  // namespace

bool GroupPreview::capture_region(const Region& region, int priority,
                                  GroupPreviewResult& out) const {
    // The clock starts before the request, so any time the screenshot call spends waiting counts
    // as capture time. A throw leaves capture_seconds at 0, while an empty capture still records
    // it.
    const auto start = s_.clock.now();
    std::optional<cv::Mat> capture;
    try {
        capture = s_.screenshots.get_region_screenshot(
            region, priority);
    } catch (const std::exception& e) {
        out.error = std::string("屏幕截图失败 - ") + e.what();
        return false;
    }
    out.capture_seconds = Clock::to_seconds(s_.clock.now() - start);
    if (!capture || capture->empty()) {
        out.error = "无法截取识别区域";
        return false;
    }
    // Assigning a cv::Mat shares the pixels instead of copying them, so this is cheap even for a
    // large region.
    out.capture = *capture;
    return true;
}

void GroupPreview::look_text(const std::string& keywords_text, std::string language, bool click,
                             PixelPos region_centre, PixelPos origin, const std::string& key,
                             GroupPreviewResult& out) const {
    // The stripped text goes to the look and is also what the "not found" line quotes.
    const std::string keywords = strip_text(keywords_text);
    const auto start = s_.clock.now();
    TextLooker looker(s_.ocr_engine);
    const TextLook seen = looker.look({out.capture, origin}, {keywords, language, true});
    out.recognition_seconds = Clock::to_seconds(s_.clock.now() - start);
    out.prepared = seen.prepared;
    // From here on the lines name the language the look reports, which may differ from the one
    // passed in.
    language = seen.language;
    // Without a prepared image there is nothing to recognise, so this counts as an error. A failed
    // recognition below is only a line, and the prepared image stays in the result for display.
    if (seen.prepared.empty()) {
        out.error = "图像预处理失败";
        return;
    }
    if (!seen.text) {
        out.lines.push_back("文字识别失败（语言: " + language + "）");
        return;
    }
    const std::string trimmed = strip_text(*seen.text);
    out.lines.push_back(trimmed.empty() ? "未识别到文字（语言: " + language + "）"
                                        : "识别结果: '" + trimmed + "'（语言: " + language + "）");
    // Checked after recognition, so a group without keywords still shows what was read. It also
    // keeps "no keywords set" apart from "keywords not found".
    if (seen.keywords.empty()) {
        out.lines.push_back("未设置关键词：只记录识别结果，不触发");
        return;
    }
    if (!seen.found) {
        out.lines.push_back("未找到关键词（" + keywords + "）：不触发");
        return;
    }
    out.matched = true;
    out.lines.push_back("找到关键词: " + *seen.keyword);
    out.box = seen.box;
    if (click) {
        // The word's own centre is used when the look located it, otherwise the centre of the
        // region. The line below tells the two apart.
        const PixelPos at = seen.point_or(region_centre);
        const std::string where =
            seen.point ? "（关键词 '" + seen.word + "' 的中心）" : std::string("（区域中心）");
        // The look answers in the coordinates of `origin`, but the result's point is in capture
        // pixels. With origin (100, 200) and a click at (150, 230), the line says (150, 230) and
        // the point is (50, 30).
        out.point = PixelPos{at.x - origin.x, at.y - origin.y};
        out.lines.push_back("点击位置: " + point_text(at.x, at.y) + where);
    } else {
        out.lines.push_back("不点击（点击未开启）");
    }
    out.lines.push_back(key_line(key));
}

// `threshold` is a fraction here; callers divide the record's percentage by 100 first, so 80
// arrives as 0.8.
void GroupPreview::look_template(const cv::Mat& templ, double threshold, bool click,
                                 PixelPos origin, GroupPreviewResult& out) const {
    const auto start = s_.clock.now();
    TemplateLooker looker;
    const TemplateLook seen = looker.look({out.capture, origin}, {templ, threshold, {}, {}});
    out.recognition_seconds = Clock::to_seconds(s_.clock.now() - start);
    if (!seen.best) {
        // A template that exceeds the capture in either direction has no position to be compared
        // at, so that cause gets its own line.
        out.lines.push_back(templ.cols > out.capture.cols || templ.rows > out.capture.rows
                                ? "模板比检测区域大，无法比较"
                                : "无法比较模板");
        return;
    }
    out.lines.push_back("最高匹配度: " + fixed(seen.best->score, 3) +
                        "（阈值: " + fixed(threshold, 3) + "）");
    // Set before the threshold is checked, so a near miss also shows where the best match lay.
    out.box = seen.box;
    if (!seen.found) {
        out.lines.push_back("低于阈值：不触发");
        return;
    }
    out.matched = true;
    // Set even when clicking is off, since the place of the match is worth showing either way.
    // `seen.point` beside it is the same spot in the coordinates of `origin`, for the line.
    out.point = seen.capture_point;
    const PixelPos at = *seen.point;
    out.lines.push_back(click ? "匹配成功，点击位置: " + point_text(at.x, at.y)
                              : "匹配成功，位置: " + point_text(at.x, at.y) + "（点击未开启）");
}

// `target` must hold a value, because it is dereferenced for the line below. Both callers return
// with an error before this when no colour is set.
void GroupPreview::look_color(const std::optional<RgbColor>& target, int tolerance,
                              GroupPreviewResult& out) const {
    const auto start = s_.clock.now();
    ColorLooker looker;
    // The empty origin keeps the look in capture pixels; a caller that wants screen points adds
    // its own origin afterwards.
    const ColorLook seen = looker.look({out.capture, {}}, {target, tolerance, {}, {}});
    out.recognition_seconds = Clock::to_seconds(s_.clock.now() - start);
    out.lines.push_back("目标颜色: " + format_rgb(*target) + "，容差: " + std::to_string(tolerance));
    if (!seen.found) {
        out.lines.push_back("未找到目标颜色：不触发");
        return;
    }
    out.matched = true;
    out.point = seen.capture_point;
    out.lines.push_back("找到 " + std::to_string(seen.match.count) +
                        " 个匹配的取样像素，第一个在区域内 " +
                        point_text(seen.capture_point->x, seen.capture_point->y));
}

GroupPreviewResult GroupPreview::text(const OcrGroup& group) const {
    const auto region = group.region.get();
    if (!region) {
        return failed("未设置识别区域");
    }
    // The capture, the centre and the origin below are all taken from this readable region, not
    // from the stored one, so that positions fit the pixels actually captured.
    const auto readable = OCRModule::readable_region(*region);
    if (!readable) {
        return failed("识别区域太小");
    }
    const auto [left, top, right, bottom] = *readable;
    GroupPreviewResult out;
    if (!capture_region(Region{left, top, right, bottom}, OCRModule::ENTRY.priority, out)) {
        return out;
    }
    const auto [cx, cy] = ClickHandler::calculate_region_center({left, top, right, bottom});
    // Either half of the centre may be absent, and the region's left or top edge then stands in
    // for it.
    look_text(group.keywords->get(), group.language->get(), group.click->get(),
              PixelPos{cx.value_or(left), cy.value_or(top)}, PixelPos{left, top}, group.key->get(),
              out);
    return out;
}

GroupPreviewResult GroupPreview::number(const NumberRegion& record) const {
    const auto region = record.region.get();
    if (!region) {
        return failed("未设置识别区域");
    }
    GroupPreviewResult out;
    if (!capture_region(*region, NumberModule::ENTRY.priority, out)) {
        return out;
    }
    // A threshold that does not parse falls back to the default instead of refusing the preview,
    // unlike the image group's below.
    const long long threshold =
        parse_whole_number(record.threshold->get()).value_or(NumberRegion::FIRST_THRESHOLD);
    const auto start = s_.clock.now();
    NumberLooker looker(s_.ocr_engine);
    // No origin is needed, since a number group reports no position.
    const NumberLook seen = looker.look({out.capture, {}}, threshold);
    out.recognition_seconds = Clock::to_seconds(s_.clock.now() - start);
    out.prepared = seen.prepared;
    const auto& text = seen.text;
    const auto& value = seen.value;
    if (!text) {
        out.lines.push_back("数字识别失败");
        return out;
    }
    out.lines.push_back("识别结果: '" + *text + "'");
    // Text was read but holds no usable number; the recognised text has already been added, so the
    // user can see why.
    if (!value) {
        out.lines.push_back("无法解析出数字：不触发");
        return out;
    }
    out.lines.push_back("当前数值: " + std::to_string(*value) +
                        "，阈值: " + std::to_string(threshold));
    if (!seen.found) {
        out.lines.push_back("不低于阈值：不触发");
        return out;
    }
    out.matched = true;
    out.lines.push_back("低于阈值：会触发");
    out.lines.push_back(key_line(record.key->get()));
    return out;
}

GroupPreviewResult GroupPreview::image(const ImageGroup& group) const {
    // Template, region and threshold are checked before the capture, so an incomplete group is
    // refused without touching the screen.
    const cv::Mat templ = group.template_image.get();
    if (templ.empty()) {
        return failed("未设置参考图像");
    }
    const auto region = group.region.get();
    if (!region) {
        return failed("未设置检测区域");
    }
    const auto threshold = parse_real(group.threshold->get());
    if (!threshold) {
        return failed("匹配阈值格式错误，请检查！");
    }
    GroupPreviewResult out;
    if (!capture_region(*region, ImageDetection::PRIORITY, out)) {
        return out;
    }
    // The smaller of each pair of corners is the capture's top-left pixel, whichever way the
    // region was stored. A region from (500, 400) to (300, 100) has its origin at (300, 100).
    look_template(templ, *threshold / 100.0, group.click->get(),
                  PixelPos{std::min(region->x1, region->x2), std::min(region->y1, region->y2)},
                  out);
    if (out.matched) {
        out.lines.push_back(key_line(group.key->get()));
    }
    return out;
}

GroupPreviewResult GroupPreview::color(const Settings& settings) const {
    const auto target = settings.target_color.get();
    if (!target) {
        return failed("请先选择目标颜色！");
    }
    const auto tolerance = parse_whole_number(settings.tolerance_var->get());
    if (!tolerance) {
        return failed("颜色设置参数格式错误，请检查！");
    }
    const auto region = settings.color_recognition_region.get();
    if (!region) {
        return failed("请先选择颜色识别区域！");
    }
    GroupPreviewResult out;
    if (!capture_region(*region, ColorRecognition::PRIORITY, out)) {
        return out;
    }
    // The tolerance was parsed as a wider integer and is limited to int before the look takes it.
    look_color(*target, clamp_to_int(*tolerance), out);
    return out;
}

GroupPreviewResult GroupPreview::background(const BackgroundGroup& group,
                                            std::optional<platform::WindowId> target) const {
    if (!target) {
        return failed("请先绑定目标窗口");
    }
    // The region now, as the monitor takes it: the ratio against the window's current size,
    // else the stored pixels.
    std::optional<WindowRegion> region;
    // A ratio that cannot be turned into pixels leaves `region` empty, and the stored pixels are
    // then tried.
    if (const auto ratio = group.region_ratio.get()) {
        region = RelativeCoordinate::ratio_to_pixel(ratio, get_window_size(s_.windows, *target));
    }
    if (!region) {
        region = group.region.get();
    }
    if (!region) {
        return failed("未设置识别区域");
    }
    GroupPreviewResult out;
    const auto start = s_.clock.now();
    const auto capture = capture_window_region(s_.windows, *target, region);
    out.capture_seconds = Clock::to_seconds(s_.clock.now() - start);
    if (!capture || capture->empty()) {
        out.error = "无法截取目标窗口的识别区域";
        return out;
    }
    out.capture = *capture;
    // Lines name screen points: the window's corner plus the window-relative position.
    const auto rect = get_window_rect(s_.windows, *target);
    // When the window's rectangle cannot be read, the corner counts as (0, 0) and the lines give
    // window-relative positions.
    const PixelPos window{rect ? rect->x1 : 0, rect ? rect->y1 : 0};
    // A negative start counts as the window's edge. With the window at (300, 100), a region
    // starting at (-20, 50) gives the origin (300, 150).
    const PixelPos origin{window.x + std::max(0, region->x1), window.y + std::max(0, region->y1)};
    const bool click = group.click_enabled->get();
    if (group.type == "ocr") {
        // floor rounds down on both sides of zero: edges 10 and 15 give 12, and edges -3 and 0
        // give -2, where integer division would give -1.
        const PixelPos centre{
            window.x + static_cast<int>(std::floor((region->x1 + region->x2) / 2.0)),
            window.y + static_cast<int>(std::floor((region->y1 + region->y2) / 2.0))};
        look_text(group.keywords->get(), group.language->get(), click, centre, origin,
                  group.key->get(), out);
        // look_text has already added the key line, so returning here keeps it from appearing
        // twice.
        return out;
    }
    if (group.type == "image") {
        const cv::Mat templ = group.template_image.get();
        if (templ.empty()) {
            out.error = "未设置参考图像";
            return out;
        }
        const auto threshold = parse_real(group.threshold->get());
        // An unreadable threshold falls back to the default percentage here, where the screen
        // image group reports an error.
        const double percent =
            threshold ? *threshold : static_cast<double>(BackgroundGroup::DEFAULT_THRESHOLD_PERCENT);
        look_template(templ, percent / 100.0, click, origin, out);
    } else if (group.type == "color") {
        const auto color = group.target_color.get();
        if (!color) {
            out.error = "请先选择目标颜色！";
            return out;
        }
        const auto tolerance = parse_whole_number(group.tolerance->get());
        // A tolerance that does not parse counts as 10.
        look_color(*color,
                   tolerance ? clamp_to_int(*tolerance) : 10, out);
        // look_color leaves the point in capture pixels, so the origin is added for the line:
        // origin (340, 150) and point (12, 8) give (352, 158).
        if (out.matched && click && out.point) {
            out.lines.push_back("点击位置: " +
                                point_text(origin.x + out.point->x, origin.y + out.point->y));
        }
    }
    if (out.matched) {
        out.lines.push_back(key_line(group.key->get()));
    }
    return out;
}

}  // namespace zerivo
