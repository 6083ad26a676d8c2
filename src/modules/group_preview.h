#pragma once
// The "测试" preview of a group: its region captured once and looked at with the group's own
// recognition and settings, exactly as its worker would look, and the outcome described. It
// presses nothing, clicks nothing, starts no rest period and writes no setting; its capture
// takes its turn at the screen with the group's own priority. Callable from any thread; the
// recognition may take a second, so callers keep it off the GUI thread.

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "config/settings_model.h"
#include "core/clock.h"
#include "platform/platform.h"
#include "recognition/looks.h"
#include "recognition/ocr_engine.h"
#include "recognition/recognizers.h"
#include "vision/screenshot_manager.h"

namespace zerivo {

struct GroupPreviewResult {
    // Empty when the group could be looked at; otherwise why not (nothing else is set then,
    // except a capture that was made).
    std::string error;
    cv::Mat capture;   // RGB CV_8UC3, what the group sees
    cv::Mat prepared;  // grey CV_8UC1 the engine was given (text and number groups), else empty
    // The group would act on this capture (keyword found, number below its threshold,
    // template at or over its threshold, colour found).
    bool matched = false;
    // The outcome, one line each, as the window shows it.
    std::vector<std::string> lines;
    // Capture pixels: the found word or the template's place; the click point or the first
    // matching pixel.
    std::optional<cv::Rect> box;
    std::optional<PixelPos> point;
    double capture_seconds = 0.0;
    double recognition_seconds = 0.0;
};

class GroupPreview {
public:
    struct Services {
        ScreenshotManager& screenshots;
        OcrEngine& ocr_engine;
        platform::Windows& windows;  // the background groups' target window
        Clock& clock;                // the times shown
    };

    explicit GroupPreview(Services services) : s_(services) {}

    GroupPreviewResult text(const OcrGroup& group) const;
    GroupPreviewResult number(const NumberRegion& record) const;
    GroupPreviewResult image(const ImageGroup& group) const;
    // The colour page's one setting: region, target colour and tolerance.
    GroupPreviewResult color(const Settings& settings) const;
    // A background group in its target window (absent: none bound).
    GroupPreviewResult background(const BackgroundGroup& group,
                                  std::optional<platform::WindowId> target) const;

private:
    // Captures the absolute region at the priority; false (with the error set) on failure.
    bool capture_region(const Region& region, int priority, GroupPreviewResult& out) const;
    // The three looks on `out.capture`; `origin` turns capture pixels into the coordinates
    // the click lines are written in.
    void look_text(const std::string& keywords, std::string language, bool click,
                   PixelPos region_centre, PixelPos origin, const std::string& key,
                   GroupPreviewResult& out) const;
    void look_template(const cv::Mat& templ, double threshold, bool click, PixelPos origin,
                       GroupPreviewResult& out) const;
    void look_color(const std::optional<RgbColor>& target, int tolerance,
                    GroupPreviewResult& out) const;

    Services s_;
};

}  // namespace zerivo
