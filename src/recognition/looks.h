#pragma once
// One look per kind of recognition: a captured picture and a group's settings in; what was
// found, where, and the point a click would go out, in the coordinates the picture was taken in
// (screen pixels or window pixels, given by `Picture::origin`). The screen workers, the
// background monitors and the "测试" preview all look through these, so the preview shows the
// workers' own answer.
//
// Each look keeps the answer of its last picture: a picture byte for byte the last one (for text
// and numbers: a picture that prepares byte for byte as the last one did), with the same
// settings, gets that answer without another read. The key holds everything that changes the
// answer. A look object belongs to one group; it is thread-safe.

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/log.h"
#include "recognition/ocr_engine.h"
#include "recognition/recognizers.h"
#include "vision/last_result.h"

namespace zerivo {

// A captured picture (RGB CV_8UC3) and where its pixel (0, 0) lies.
struct Picture {
    cv::Mat image;
    PixelPos origin;
};

// What one look found. Positions in `box` and `capture_point` are picture pixels; `point` adds
// the picture's origin.
struct Look {
    bool found = false;
    std::optional<PixelPos> capture_point;  // the click point inside the picture
    std::optional<PixelPos> point;          // the same, in the picture's coordinates
    std::optional<cv::Rect> box;            // the found word or the template's place

    // The click point, or `fallback` (a region's centre) when the look could not tell one.
    PixelPos point_or(PixelPos fallback) const { return point.value_or(fallback); }
};

// ---------------------------------------------------------------- text

struct TextSettings {
    std::string keywords;  // comma-separated, as typed
    std::string language;  // "" reads as "eng"
    bool locate = true;    // find the keyword's word for the click point
};

struct TextLook : Look {
    cv::Mat prepared;                    // what the engine was given; empty: preparation failed
    std::optional<std::string> text;     // the text read, unchanged; absent: the read failed
    std::vector<std::string> keywords;   // the keyword list (split, trimmed, lower case)
    std::optional<std::string> keyword;  // the first keyword the text holds
    std::string word;                    // the located word's text ("" when none was located)
    std::string language;                // the language read in
};

class TextLooker {
public:
    explicit TextLooker(OcrEngine& engine) : engine_(engine) {}

    // Prepares and reads the picture; found when the text holds a keyword. With `locate`, the
    // first word that holds a keyword gives the click point (none: the caller's fallback).
    TextLook look(const Picture& picture, const TextSettings& settings);
    void forget() { last_.clear(); }

private:
    struct Key {
        std::string language;
        std::vector<std::string> keywords;
        bool locate = false;
        // Where the cut to the ink lies in the enlarged capture: the same ink elsewhere in the
        // region is the same text but another place to click.
        cv::Point offset;
        int scale = 1;
        bool operator==(const Key&) const = default;
    };
    struct Remembered {
        Key key;
        TextLook look;
    };
    OcrEngine& engine_;
    LastResult<Remembered> last_;
};

// ---------------------------------------------------------------- number

struct NumberLook : Look {
    cv::Mat prepared;
    std::optional<std::string> text;  // absent: the read failed
    std::optional<long long> value;   // the "current" of "current/maximum"
};

class NumberLooker {
public:
    explicit NumberLooker(OcrEngine& engine, NumberCache* cache = nullptr)
        : engine_(engine), cache_(cache) {}

    // Reads the number; found when it is below `threshold`.
    NumberLook look(const Picture& picture, long long threshold);
    void forget() { last_.clear(); }

    // The number read's preparation: the text preparation cut to its ink, or plain grey when
    // that fails.
    static cv::Mat prepare(const cv::Mat& capture);

private:
    OcrEngine& engine_;
    NumberCache* cache_;
    LastResult<NumberLook> last_;
};

// ---------------------------------------------------------------- template

struct TemplateSettings {
    cv::Mat templ;           // BGR CV_8UC3; empty: none
    double threshold = 0.8;  // a fraction
    LogFn log;               // failure and success lines, "检测组{n}" with `group_index`
    std::optional<int> group_index;
    // Whether the best placement is wanted also when it misses the threshold (the preview shows
    // its score and box). Without it a picture that holds no find is ruled out more cheaply,
    // and the look's `best` is then a score of 0 without a position.
    bool best_below_threshold = true;
};

struct TemplateLook : Look {
    // The best placement (its score even without a match); absent when nothing could be
    // compared (no template, a template larger than the picture, a bad picture).
    std::optional<TemplateMatch> best;
};

class TemplateLooker {
public:
    TemplateLook look(const Picture& picture, const TemplateSettings& settings);
    void forget() { last_.clear(); }

private:
    struct Remembered {
        cv::Mat templ;  // held, so a replaced template is never taken for the one scored
        std::optional<double> needed;  // the score below which no best was looked for
        std::optional<TemplateMatch> best;
    };
    LastResult<Remembered> last_;
};

// ---------------------------------------------------------------- colour

struct ColorSettings {
    std::optional<RgbColor> target;  // absent: never found
    int tolerance = 10;
    // Failure lines and, on a match, the success line ("监控组{n}" with `group_index`).
    LogFn log;
    std::optional<int> group_index;
};

struct ColorLook : Look {
    ColorMatch match;
};

class ColorLooker {
public:
    ColorLook look(const Picture& picture, const ColorSettings& settings);
    void forget() { last_.clear(); }

private:
    struct Remembered {
        std::optional<RgbColor> target;
        int tolerance = 0;
        ColorMatch match;
    };
    LastResult<Remembered> last_;
};

}  // namespace zerivo
