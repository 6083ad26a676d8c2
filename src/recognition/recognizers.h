#pragma once
// The recognizers: text and keyword position (OCR), template, colour and number. Positions are
// pixels relative to the image passed in. No operation throws: every failure becomes its
// no-match result, with a log line where a logging callback is given.

#include <array>
#include <map>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/geometry.h"
#include "core/log.h"
#include "recognition/ocr_engine.h"

namespace zerivo {

struct PixelPos {
    int x = 0;
    int y = 0;
    bool operator==(const PixelPos&) const = default;
};

// Surrounding white space removed (Unicode white space included).
std::string strip_text(const std::string& text);
// Unicode-aware lower case.
std::string lower_text(const std::string& text);
// "Door , ,men" -> {"door", "men"}: split at commas, strip, lower-case, drop empty pieces.
std::vector<std::string> split_keywords(const std::string& keywords);

// A word of the word table that holds one of the keywords: its box, its centre and its text.
struct KeywordWord {
    PixelPos centre;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::string text;
};

class OCRRecognizer {
public:
    static constexpr const char* TESSERACT_CONFIG = "--psm 6 --oem 3";

    explicit OCRRecognizer(OcrEngine& engine) : engine_(engine) {}

    // The text read from the whole image, unchanged, or absent on any error.
    std::optional<std::string> get_text(const cv::Mat& image,
                                        const std::string& language = "eng") const;
    // Centre of the first word-table row containing one of the (lower-case) keywords.
    std::optional<PixelPos> find_keyword_position(const cv::Mat& image,
                                                  const std::vector<std::string>& keywords,
                                                  const std::string& language = "eng") const;
    // The same search, with the whole word.
    std::optional<KeywordWord> find_keyword_word(const cv::Mat& image,
                                                 const std::vector<std::string>& keywords,
                                                 const std::string& language = "eng") const;

private:
    std::optional<std::string> read_text(const cv::Mat& image, const std::string& language,
                                         std::string* error) const;
    std::optional<KeywordWord> keyword_word(const cv::Mat& image,
                                            const std::vector<std::string>& keywords,
                                            const std::string& language, std::string* error) const;
    OcrEngine& engine_;
};

struct TemplateMatch {
    bool matched = false;
    std::optional<PixelPos> position;  // centre of the find
    double score = 0.0;                // best score, given even without a match
};

class ImageRecognizer {
public:
    // `capture` is RGB, `templ` BGR as read from a file; an empty template counts as absent.
    // The same as accept(best_placement(...)).
    static TemplateMatch match_template(const cv::Mat& capture, const cv::Mat& templ,
                                        double threshold = 0.8, const LogFn& log_func = nullptr,
                                        std::optional<int> group_index = {});
    // The two halves of match_template. best_placement scores every placement and gives back
    // the best score and the template's centre there (unmatched), or absent when there is
    // nothing to compare (no template, a template larger than the capture, a bad capture: the
    // last is logged). accept applies the threshold and logs the success line. With `needed`,
    // a best placement scoring below it is not looked for: such a best comes back without a
    // position and with the score 0 (cheaper where the template is absent).
    static std::optional<TemplateMatch> best_placement(const cv::Mat& capture, const cv::Mat& templ,
                                                       const LogFn& log_func = nullptr,
                                                       std::optional<int> group_index = {},
                                                       std::optional<double> needed = {});
    static TemplateMatch accept(const std::optional<TemplateMatch>& best, double threshold,
                                const LogFn& log_func = nullptr,
                                std::optional<int> group_index = {});
};

struct ColorMatch {
    bool matched = false;
    std::optional<PixelPos> position;  // first matching sampled pixel in row order
    int count = 0;                     // matching sampled pixels
};

class ColorRecognizer {
public:
    // `target` absent gives no match; channels are clipped to 0..255 first.
    static ColorMatch match_color(const cv::Mat& image, const std::optional<RgbColor>& target,
                                  int tolerance = 10, const LogFn& log_func = nullptr,
                                  std::optional<int> group_index = {});
    // The two halves of match_color: the scan (failures logged, no success line) and the
    // success line of a match.
    static ColorMatch scan_color(const cv::Mat& image, const std::optional<RgbColor>& target,
                                 int tolerance = 10, const LogFn& log_func = nullptr,
                                 std::optional<int> group_index = {});
    static void log_match(const ColorMatch& match, const LogFn& log_func = nullptr,
                          std::optional<int> group_index = {});
    static std::optional<RgbColor> get_pixel_color(const cv::Mat& image, int x, int y);
};

// Texts already parsed, shared by every number worker; only grows.
class NumberCache {
public:
    std::optional<long long> find(const std::string& key) const;
    void store(const std::string& key, long long value);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, long long> values_;
};

class NumberRecognizer {
public:
    static constexpr const char* NUMBER_CONFIG =
        "--psm 7 --oem 3 -c tessedit_char_whitelist=0123456789/";

    explicit NumberRecognizer(OcrEngine& engine) : engine_(engine) {}

    // The text read as one line of the whitelisted characters, stripped and without line
    // breaks (possibly empty), or absent on error.
    std::optional<std::string> recognize(const cv::Mat& image,
                                         const std::string& whitelist = "0123456789/") const;

    // The "current" of a "current/maximum" text at the very start, or absent.
    static std::optional<long long> parse_number(const std::optional<std::string>& text,
                                                 NumberCache* cache = nullptr);

private:
    OcrEngine& engine_;
};

}  // namespace zerivo
