/*
 * Turns a captured picture and a group's settings into an answer: whether something was found, and
 * where to click. Each look searches the answer kept from its last picture, runs the recogniser
 * when picture or settings differ, and then derives the find from the result. Text and numbers
 * compare the prepared image, templates and colours the raw capture. Click points are first worked
 * out in picture pixels, and place() then adds the picture's origin, so a kept answer also serves
 * a region that has moved.
 */
#include "recognition/looks.h"

#include <opencv2/imgproc.hpp>

#include "vision/image_prep.h"

namespace zerivo {

namespace {

// Gives a look's capture point the picture's coordinates.
void place(Look& look, PixelPos origin) {
    // Worked out anew on each call. With origin (100, 50) and capture point (7, 3) the point is
    // (107, 53); without a capture point it stays absent.
    look.point.reset();
    if (look.capture_point) {
        look.point = PixelPos{origin.x + look.capture_point->x, origin.y + look.capture_point->y};
    }
}

PixelPos as_pos(cv::Point p) {
    return {p.x, p.y};
}

// Gives an 8-bit, one-channel image, or an empty one for a channel count other than 1, 3 or 4. A
// grey input is cloned so that the result does not share the caller's pixels.
cv::Mat grey_for_reading(const cv::Mat& image) {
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

// ---------------------------------------------------------------- text

TextLook TextLooker::look(const Picture& picture, const TextSettings& settings) {
    // The default language is filled in before the key is made, so "" and "eng" share one answer.
    Key key{settings.language.empty() ? std::string("eng") : settings.language,
            split_keywords(settings.keywords), settings.locate};
    TextLook out;
    out.language = key.language;
    out.keywords = key.keywords;
    // The engine reads only the part that holds ink; a region without a mark is not read.
    const PreparedImage prepared = crop_to_ink(prepare_for_reading(picture.image));
    out.prepared = prepared.image;
    if (prepared.image.empty()) {
        return out;
    }
    // Known only after the preparation, and part of the key because the click point depends on
    // them.
    key.offset = prepared.offset;
    key.scale = prepared.scale;
    // The engine sees only the prepared image: two captures that prepare alike (a small change
    // of colour or light) get one answer.
    if (auto seen = last_.find(prepared.image); seen && seen->key == key) {
        place(seen->look, picture.origin);
        return seen->look;
    }
    const OCRRecognizer reader(engine_);
    // An empty string means read and without text; an absent one means that the read failed.
    out.text = prepared.blank ? std::optional<std::string>(std::string())
                              : reader.get_text(prepared.image, out.language);
    if (!out.text) {
        return out;  // a failed or cancelled read is not remembered
    }
    const std::string lower = lower_text(*out.text);
    // The order of the list decides, not the place in the text: keywords "b,a" on the text "a b"
    // give "b".
    for (const auto& k : out.keywords) {
        if (lower.find(k) != std::string::npos) {
            out.keyword = k;
            break;
        }
    }
    out.found = out.keyword.has_value();
    if (out.found && key.locate) {
        const auto word = reader.find_keyword_word(prepared.image, out.keywords, out.language);
        // A word outside the read image is no place to click.
        if (word && word->centre.x >= 0 && word->centre.y >= 0 &&
            word->centre.x < prepared.image.cols && word->centre.y < prepared.image.rows) {
            // Found in the enlarged image: mapped back to the capture.
            out.capture_point = as_pos(prepared.to_capture({word->centre.x, word->centre.y}));
            // Both corners are mapped back, so the box has the size of the word in the capture and
            // not in the enlarged image.
            out.box =
                cv::Rect(prepared.to_capture({word->left, word->top}),
                         prepared.to_capture({word->left + word->width, word->top + word->height}));
            out.word = word->text;
        }
    }
    // Stored before place(), so the kept look holds no point that belongs to one origin.
    last_.store(prepared.image, Remembered{std::move(key), out});
    place(out, picture.origin);
    return out;
}

// ---------------------------------------------------------------- number

namespace {

// The fallback image keeps the default offset and scale. That is enough here, since a number look
// gives no click point.
PreparedImage prepared_number(const cv::Mat& capture) {
    PreparedImage prepared = crop_to_ink(prepare_for_reading(capture));
    if (prepared.image.empty()) {
        prepared = PreparedImage{grey_for_reading(capture)};
    }
    return prepared;
}

}  // namespace

cv::Mat NumberLooker::prepare(const cv::Mat& capture) {
    return prepared_number(capture).image;
}

NumberLook NumberLooker::look(const Picture& picture, long long threshold) {
    NumberLook out;
    const PreparedImage prepared = prepared_number(picture.image);
    if (auto seen = last_.find(prepared.image)) {
        out = std::move(*seen);
    } else {
        out.prepared = prepared.image;
        out.text = prepared.blank ? std::optional<std::string>(std::string())
                                  : NumberRecognizer(engine_).recognize(out.prepared);
        // A failed read is not stored, so the same picture is read again next time.
        if (out.text) {
            last_.store(prepared.image, out);
        }
    }
    // Value and find are derived on each call because the threshold is not part of what is
    // remembered. A kept text that parses to 40 is found with threshold 50 and not with 30; a
    // value equal to the threshold is not found.
    out.value = NumberRecognizer::parse_number(out.text, cache_);
    out.found = out.value && *out.value < threshold;
    return out;
}

// ---------------------------------------------------------------- template

TemplateLook TemplateLooker::look(const Picture& picture, const TemplateSettings& settings) {
    TemplateLook out;
    const cv::Mat& templ = settings.templ;
    // Absent means that the best placement is wanted whatever its score. Being part of the
    // comparison below, a changed threshold forces a new search only when this is set.
    const std::optional<double> needed =
        settings.best_below_threshold ? std::nullopt : std::optional<double>(settings.threshold);
    auto seen = last_.find(picture.image);
    // Templates are compared by pixel buffer and size, not by content; an equal template in
    // another buffer is scored again.
    if (!seen || seen->templ.data != templ.data || seen->templ.size() != templ.size() ||
        seen->needed != needed) {
        seen = Remembered{templ, needed,
                          ImageRecognizer::best_placement(picture.image, templ, settings.log,
                                                          settings.group_index, needed)};
        if (seen->best) {
            last_.store(picture.image, *seen);
        }
    }
    out.best = seen->best;
    if (out.best && out.best->position) {
        // The position is the centre of the placement. A template 5 wide at x = 10 starts at 10 -
        // 2 = 8 and covers 8 to 12. The box is set even when the score misses the threshold.
        out.box = cv::Rect(out.best->position->x - templ.cols / 2,
                           out.best->position->y - templ.rows / 2, templ.cols, templ.rows);
    }
    // Judged on each call, so a new threshold applies to a remembered placement too.
    const TemplateMatch match =
        ImageRecognizer::accept(out.best, settings.threshold, settings.log, settings.group_index);
    out.found = match.matched && match.position.has_value();
    if (out.found) {
        out.capture_point = match.position;
    }
    place(out, picture.origin);
    return out;
}

// ---------------------------------------------------------------- colour

ColorLook ColorLooker::look(const Picture& picture, const ColorSettings& settings) {
    ColorLook out;
    auto seen = last_.find(picture.image);
    if (!seen || seen->target != settings.target || seen->tolerance != settings.tolerance) {
        seen = Remembered{
            settings.target, settings.tolerance,
            ColorRecognizer::scan_color(picture.image, settings.target, settings.tolerance,
                                        settings.log, settings.group_index)};
        // A scan without a match is kept as well, so an unchanged picture is not scanned again.
        last_.store(picture.image, *seen);
    }
    out.match = seen->match;
    // Called for remembered answers too, so the log does not depend on whether the picture was
    // scanned anew.
    ColorRecognizer::log_match(out.match, settings.log, settings.group_index);
    out.found = out.match.matched && out.match.position.has_value();
    if (out.found) {
        out.capture_point = out.match.position;
    }
    place(out, picture.origin);
    return out;
}

}  // namespace zerivo
