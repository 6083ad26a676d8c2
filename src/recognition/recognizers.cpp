/*
 * Turns captured images into answers about text, template placements, colours and numbers. Text
 * and number reading go through the OCR engine; template and colour checks work on the pixels
 * directly. A template check first finds the best placement and then judges it against the
 * threshold, and a number is first read as text and then parsed. Standard exceptions raised during
 * recognition become absent or unmatched results, so a caller sees "nothing found" instead of a
 * throw. Threads share the counter that limits simultaneous template comparisons, and may share a
 * number cache, which has its own lock.
 */
#include "recognition/recognizers.h"

#include <QChar>
#include <QString>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <thread>

#include "recognition/template_search.h"

namespace zerivo {

namespace {

// Group indexes count from 0 but are shown from 1: index 0 with "检测组" gives "检测组1". Without an
// index the prefix is empty.
std::string prefix(const char* word, std::optional<int> group_index) {
    return group_index ? word + std::to_string(*group_index + 1) : std::string();
}

void log_line(const LogFn& log_func, const std::string& line) {
    if (log_func) {
        log_func(line);
    }
}

// Parsed once, on first use; C++ makes this initialisation thread-safe. The result is dereferenced
// unchecked, so TESSERACT_CONFIG must stay a string that parse_ocr_options accepts.
const OcrOptions& text_options() {
    static const OcrOptions options = *parse_ocr_options(OCRRecognizer::TESSERACT_CONFIG);
    return options;
}

// A template comparison holds several MB of working memory (the transforms of the correlation)
// while it runs. Image groups started together look at the same moment, and fifteen of them
// side by side held about 60 MB at once for nothing: no more comparisons run at a time than
// there are processors, and the others wait their turn.
class ComparisonTurn {
public:
    // Blocks until a slot is free, then takes it. The predicate is checked under the mutex, so a
    // spurious wake-up or a slot already taken by another thread just leads to more waiting.
    ComparisonTurn() {
        auto& t = turns();
        std::unique_lock lock(t.mutex);
        t.freed.wait(lock, [&] { return t.left > 0; });
        --t.left;
    }
    // Gives the slot back on normal return and also when an exception unwinds the comparison.
    ~ComparisonTurn() {
        auto& t = turns();
        {
            std::lock_guard lock(t.mutex);
            ++t.left;
        }
        // Notified after the mutex is released, so the woken thread need not block on it at once.
        // One freed slot can serve one waiter.
        t.freed.notify_one();
    }
    // A copy would return the same slot twice and raise the limit for good.
    ComparisonTurn(const ComparisonTurn&) = delete;
    ComparisonTurn& operator=(const ComparisonTurn&) = delete;

private:
    // A counter under a mutex, not std::counting_semaphore: that one's blocking wait can miss
    // its wake-up in mingw-w64's C++ library, and a comparison would wait for ever.
    struct Turns {
        std::mutex mutex;
        std::condition_variable freed;
        // hardware_concurrency() may return 0 when the count is unknown; without the lower bound
        // of 1 the first comparison would wait for ever.
        unsigned left = std::clamp(std::thread::hardware_concurrency(), 1u, 64u);
    };
    static Turns& turns() {
        static Turns t;
        return t;
    }
};

}  // namespace

// Trims through QString so that Unicode spaces go too, such as the full-width space U+3000, which
// a bytewise check would leave in the UTF-8 text.
std::string strip_text(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// Maps case by Unicode rules, so letters outside ASCII are lowered as well.
std::string lower_text(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

// Splits at ASCII commas and normalises the pieces into the lower-case form that keyword_word
// compares with: "Start, ,OK" gives "start" and "ok".
std::vector<std::string> split_keywords(const std::string& keywords) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // start may equal the size after a trailing comma; substr then yields an empty piece, which is
    // dropped.
    while (start <= keywords.size()) {
        const auto comma = keywords.find(',', start);
        const std::string piece =
            keywords.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::string k = lower_text(strip_text(piece));
        // An empty keyword must not get through: find("") succeeds in every string, so it would
        // match the first row of any word table.
        if (!k.empty()) {
            out.push_back(std::move(k));
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return out;
}

// ---------------------------------------------------------------- OCRRecognizer

std::optional<std::string> OCRRecognizer::read_text(const cv::Mat& image,
                                                    const std::string& language,
                                                    std::string* error) const {
    try {
        return engine_.read_text(image, language, text_options(), error);
    } catch (const std::exception& e) {
        // An exception is reported the same way as a failure the engine returns itself: absent,
        // with the reason in error.
        if (error) {
            *error = e.what();
        }
        return std::nullopt;
    }
}

// Keywords must already be lower-case, as split_keywords leaves them, because just the row text is
// lowered here. Matching works within a single row, so a keyword spread over two rows is not
// found.
std::optional<KeywordWord> OCRRecognizer::keyword_word(const cv::Mat& image,
                                                       const std::vector<std::string>& keywords,
                                                       const std::string& language,
                                                       std::string* error) const {
    try {
        const auto rows = engine_.read_words(image, language, text_options(), error);
        if (!rows) {
            return std::nullopt;
        }
        // Row order decides before keyword order: if the first row contains the second keyword,
        // that row wins even when a later row contains the first. Rows above word level have empty
        // text and cannot match a non-empty keyword.
        for (const OcrWord& row : *rows) {
            const std::string text = lower_text(strip_text(row.text));
            for (const std::string& k : keywords) {
                // Equality is a special case of containment.
                if (text.find(k) != std::string::npos) {
                    // The centre uses integer division: left 100 and width 31 give x = 100 + 15 =
                    // 115. The returned text is trimmed but keeps its original case.
                    return KeywordWord{{row.left + row.width / 2, row.top + row.height / 2},
                                       row.left,
                                       row.top,
                                       row.width,
                                       row.height,
                                       strip_text(row.text)};
                }
            }
        }
        // No row matched. Unlike the exception path, this writes no reason, since the read itself
        // succeeded.
        return std::nullopt;
    } catch (const std::exception& e) {
        if (error) {
            *error = e.what();
        }
        return std::nullopt;
    }
}

std::optional<std::string> OCRRecognizer::get_text(const cv::Mat& image,
                                                   const std::string& language) const {
    return read_text(image, language, nullptr);
}

// Passes no error pointer, so a failed read and a missing keyword look the same to the caller.
std::optional<PixelPos> OCRRecognizer::find_keyword_position(
    const cv::Mat& image, const std::vector<std::string>& keywords,
    const std::string& language) const {
    const auto word = keyword_word(image, keywords, language, nullptr);
    return word ? std::optional<PixelPos>(word->centre) : std::nullopt;
}

std::optional<KeywordWord> OCRRecognizer::find_keyword_word(
    const cv::Mat& image, const std::vector<std::string>& keywords,
    const std::string& language) const {
    return keyword_word(image, keywords, language, nullptr);
}

// ---------------------------------------------------------------- ImageRecognizer

TemplateMatch ImageRecognizer::match_template(const cv::Mat& capture, const cv::Mat& templ,
                                              double threshold, const LogFn& log_func,
                                              std::optional<int> group_index) {
    // The comparison slot is already released when accept runs, so a slow log function there does
    // not hold up other comparisons.
    return accept(best_placement(capture, templ, log_func, group_index), threshold, log_func,
                  group_index);
}

// Absent means that no comparison took place or that it failed. Otherwise the result still has
// matched = false, because the threshold is applied later by accept.
std::optional<TemplateMatch> ImageRecognizer::best_placement(const cv::Mat& capture,
                                                             const cv::Mat& templ,
                                                             const LogFn& log_func,
                                                             std::optional<int> group_index,
                                                             std::optional<double> needed) {
    try {
        // A missing template is passed over silently, while an empty capture below throws and is
        // therefore logged.
        if (templ.empty()) {
            return std::nullopt;
        }
        if (capture.empty()) {
            throw std::runtime_error("empty capture");
        }
        if (capture.channels() != 3 || capture.depth() != CV_8U) {
            throw std::runtime_error("capture must be 8-bit RGB, got type " +
                                     std::to_string(capture.type()));
        }
        // The template must fit inside the capture in both directions, or there is no position to
        // compare at.
        if (templ.cols > capture.cols || templ.rows > capture.rows) {
            return std::nullopt;
        }
        // Taken after the cheap checks, so rejected input does not queue, and held through the
        // colour conversion and the search until this block is left.
        const ComparisonTurn turn;
        cv::Mat bgr;
        // The capture arrives as RGB and is searched as BGR. templ is passed on unconverted, so it
        // has to be in BGR order already.
        cv::cvtColor(capture, bgr, cv::COLOR_RGB2BGR);
        // Moves the position from the top-left corner to the centre: corner (40, 10) with a 25 by
        // 16 template gives (52, 18).
        const auto centre = [&](const template_search::Placement& p) {
            return TemplateMatch{
                false, PixelPos{p.top_left.x + templ.cols / 2, p.top_left.y + templ.rows / 2},
                p.score};
        };
        // When this search finds nothing, the result is present with score 0.0 and no position.
        // That 0.0 is a placeholder, not the best score in the image.
        if (needed) {
            const auto found = template_search::search_at_least(bgr, templ, *needed);
            return found ? centre(*found) : TemplateMatch{false, std::nullopt, 0.0};
        }
        return centre(template_search::coarse_to_fine_search(bgr, templ));
    } catch (const std::exception& e) {
        log_line(log_func, prefix("检测组", group_index) + "图像识别失败: " + e.what());
        return std::nullopt;
    }
}

// The threshold is inclusive: 0.80 against 0.80 matches. A miss keeps its score for the caller but
// drops the position, so 0.70 against 0.80 gives unmatched, no position, 0.70.
TemplateMatch ImageRecognizer::accept(const std::optional<TemplateMatch>& best, double threshold,
                                      const LogFn& log_func, std::optional<int> group_index) {
    if (!best) {
        return {};
    }
    if (best->score >= threshold) {
        // Scores are logged as percentages with two decimals: 0.9234 becomes "92.34%". snprintf
        // cuts off at the buffer size.
        char pct[32];
        std::snprintf(pct, sizeof pct, "%.2f%%", best->score * 100.0);
        log_line(log_func, prefix("检测组", group_index) + "图像匹配成功: " + pct);
        return {true, best->position, best->score};
    }
    return {false, std::nullopt, best->score};
}

// ---------------------------------------------------------------- ColorRecognizer

ColorMatch ColorRecognizer::match_color(const cv::Mat& image, const std::optional<RgbColor>& target,
                                        int tolerance, const LogFn& log_func,
                                        std::optional<int> group_index) {
    // scan_color logs failures but not matches; log_match adds the success line, so a caller can
    // also scan without announcing a match.
    const ColorMatch match = scan_color(image, target, tolerance, log_func, group_index);
    log_match(match, log_func, group_index);
    return match;
}

void ColorRecognizer::log_match(const ColorMatch& match, const LogFn& log_func,
                                std::optional<int> group_index) {
    if (match.matched) {
        log_line(log_func, prefix("监控组", group_index) +
                               "颜色匹配成功: " + std::to_string(match.count) + "个像素");
    }
}

// Looks at every second pixel of every second row, so count is a number of samples, not of
// matching pixels: a fully matching 100 by 100 image counts 2500. A matching pixel on an odd row
// or column is not seen.
ColorMatch ColorRecognizer::scan_color(const cv::Mat& image, const std::optional<RgbColor>& target,
                                       int tolerance, const LogFn& log_func,
                                       std::optional<int> group_index) {
    const std::string pre = prefix("监控组", group_index);
    try {
        if (!target) {
            return {};
        }
        // A default-constructed cv::Mat reports one channel, so it ends up here and is logged as a
        // failure.
        if (image.channels() != 3) {
            throw std::runtime_error("image must have 3 channels, got " +
                                     std::to_string(image.channels()));
        }
        if (image.depth() != CV_8U) {
            throw std::runtime_error("image must be 8-bit");
        }
        // Inclusive bounds per channel, in RGB order like the pixels. Target 250 with tolerance 10
        // gives 240 to 255. With a negative tolerance no pixel matches.
        int lo[3];
        int hi[3];
        const int channels[3] = {target->r, target->g, target->b};
        for (int c = 0; c < 3; ++c) {
            const int t = std::clamp(channels[c], 0, 255);
            // Widen before adding so that extreme tolerances cannot overflow.
            lo[c] = static_cast<int>(std::max<long long>(0, static_cast<long long>(t) - tolerance));
            hi[c] =
                static_cast<int>(std::min<long long>(255, static_cast<long long>(t) + tolerance));
        }
        ColorMatch result;
        for (int y = 0; y < image.rows; y += 2) {
            const auto* row = image.ptr<cv::Vec3b>(y);
            for (int x = 0; x < image.cols; x += 2) {
                const cv::Vec3b& p = row[x];
                if (p[0] >= lo[0] && p[0] <= hi[0] && p[1] >= lo[1] && p[1] <= hi[1] &&
                    p[2] >= lo[2] && p[2] <= hi[2]) {
                    // Keeps the first hit in scan order, top row first and then from the left;
                    // later hits just raise the count.
                    if (result.count == 0) {
                        result.position = PixelPos{x, y};
                    }
                    ++result.count;
                }
            }
        }
        if (result.count > 0) {
            result.matched = true;
            return result;
        }
        return {};
    } catch (const std::exception& e) {
        log_line(log_func, pre + "颜色识别失败: " + e.what());
        return {};
    }
}

// Takes images with three or more channels and returns the first three, so the alpha of an RGBA
// image is ignored. Coordinates outside the image give absent.
std::optional<RgbColor> ColorRecognizer::get_pixel_color(const cv::Mat& image, int x, int y) {
    if (image.empty() || x < 0 || y < 0 || x >= image.cols || y >= image.rows ||
        image.channels() < 3 || image.depth() != CV_8U) {
        return std::nullopt;
    }
    // ptr(y) accounts for row padding; within the row, x is scaled by the channel count, so x = 10
    // in a four-channel image starts at byte 40.
    const uchar* p = image.ptr<uchar>(y) + static_cast<std::size_t>(x) * image.channels();
    return RgbColor{p[0], p[1], p[2]};
}

// ---------------------------------------------------------------- NumberRecognizer

std::optional<long long> NumberCache::find(const std::string& key) const {
    // Returns a copy of the number, which stays valid after the lock is released.
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) {
        return it->second;
    }
    return std::nullopt;
}

void NumberCache::store(const std::string& key, long long value) {
    std::lock_guard lock(mutex_);
    // Overwriting is harmless for parse_number: two threads that miss on the same key compute the
    // same value from it.
    values_[key] = value;
}

std::size_t NumberCache::size() const {
    std::lock_guard lock(mutex_);
    return values_.size();
}

std::optional<std::string> NumberRecognizer::recognize(const cv::Mat& image,
                                                       const std::string& whitelist) const {
    try {
        OcrOptions options = *parse_ocr_options(NUMBER_CONFIG);
        // The options are a fresh local copy, so a whitelist set for one call does not leak into
        // another.
        options.variables["tessedit_char_whitelist"] = whitelist;
        auto text = engine_.read_text(image, "eng", options, nullptr);
        if (!text) {
            return std::nullopt;
        }
        std::string out;
        // Removes line breaks inside the text too, joining what was read as several lines:
        // "350\n/1000" becomes "350/1000". Blank output gives an empty string, which parse_number
        // turns into absent.
        for (char c : strip_text(*text)) {
            if (c != '\n' && c != '\r') {
                out += c;
            }
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Returns the number before the slash; what follows the slash is not checked, so "350/1000" and
// "350/" both give 350. cache may be null.
std::optional<long long> NumberRecognizer::parse_number(const std::optional<std::string>& text,
                                                        NumberCache* cache) {
    try {
        if (!text || text->empty()) {
            return std::nullopt;
        }
        const QString stripped = QString::fromStdString(*text).trimmed();
        if (stripped.isEmpty()) {
            return std::nullopt;
        }
        // The key is the trimmed, lower-cased text, so readings that differ just in outer spaces
        // or case share one entry.
        const std::string key = stripped.toLower().toStdString();
        if (cache) {
            if (auto hit = cache->find(key)) {
                return hit;
            }
        }
        // "<digits> /" at the start, spaces allowed around the digits; digits and spaces as
        // Unicode classes: a full-width "０３５０/1000" reads 350. (Scanned by hand: Qt's
        // regular expressions keep a thread-local JIT stack whose destructor is not safe at the
        // end of a worker thread with mingw-w64.)
        const std::u32string chars = stripped.toStdU32String();
        std::size_t i = 0;
        const auto is_digit = [&](std::size_t at) {
            return at < chars.size() && QChar::category(chars[at]) == QChar::Number_DecimalDigit;
        };
        while (i < chars.size() && QChar::isSpace(chars[i])) {
            ++i;
        }
        if (!is_digit(i)) {
            return std::nullopt;
        }
        long long value = 0;
        constexpr long long kMax = std::numeric_limits<long long>::max();
        // Builds the value digit by digit: 3, 35, 350. The check comes before the multiplication,
        // so nothing overflows, and once the value is kMax further digits leave it there.
        for (; is_digit(i); ++i) {
            const int digit = QChar::digitValue(chars[i]);
            if (digit < 0) {
                return std::nullopt;
            }
            // A run too long for the type saturates: it stays far above any threshold.
            value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
        }
        while (i < chars.size() && QChar::isSpace(chars[i])) {
            ++i;
        }
        // Requires an ASCII slash right after the digits and spaces. "350" alone is absent, and so
        // is "1 000/5", where a digit follows the space.
        if (i == chars.size() || chars[i] != U'/') {
            return std::nullopt;
        }
        // Stored on success alone; a text that does not parse is scanned again next time.
        if (cache) {
            cache->store(key, value);
        }
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace zerivo
