// Small text: how often the program's own preparation and recognizers read HUD-like lines right,
// by text size and colour style, read at the capture's size ("before"), enlarged 2x and 3x, by
// the scale the region's height gave ("region", the earlier rule), and as the program reads
// them ("ink": enlarged by the height of the ink, cut to its marks with a margin, dark on
// white). The set is rendered here with QPainter: numbers with and without the slash in DejaVu
// Sans Bold and a second installed font, English and Chinese keyword lines, sizes 10 to 32 px,
// five colour styles; and, tallied on their own, HUD readouts: pale digits of a regular weight,
// 13 to 16 px, on coloured bars in regions drawn tightly around them. Prints accuracy per size
// and per style, the keyword-position hits (the found word's centre mapped back into the
// capture), and the mean cost per read of each way.
//
// Run with OMP_THREAD_LIMIT=1 (as the program does). "--quick" reads a third of the set,
// "--misses" lists every line read wrong.

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "recognition/ocr_engine.h"
#include "recognition/recognizers.h"
#include "vision/image_prep.h"

namespace {

using namespace zerivo;

struct Style {
    const char* name;
    QColor text;
    QColor background;
    QColor bar;  // the bar behind the text; same as the background for plain styles
};

const std::vector<Style>& styles() {
    static const std::vector<Style> s = {
        {"black/white", QColor(0, 0, 0), QColor(255, 255, 255), QColor(255, 255, 255)},
        {"white/darkgrey", QColor(255, 255, 255), QColor(40, 40, 40), QColor(40, 40, 40)},
        {"white/red bar", QColor(255, 255, 255), QColor(30, 30, 30), QColor(180, 30, 30)},
        {"yellow/navy", QColor(255, 220, 0), QColor(20, 30, 90), QColor(20, 30, 90)},
        {"lightgrey/grey", QColor(215, 215, 215), QColor(105, 105, 105), QColor(105, 105, 105)},
    };
    return s;
}

const std::vector<int> kSizes = {10, 11, 12, 13, 14, 16, 18, 20, 24, 28, 32};

enum class Kind { Number, Keyword };

struct Sample {
    Kind kind;
    std::string language;
    std::string text;     // the line drawn
    std::string keyword;  // keyword lines: the word looked for
    QFont font;
    std::string font_name;
    int size = 0;
    std::size_t style = 0;
    cv::Mat capture;  // RGB
    cv::Rect keyword_box;
    bool hud = false;  // a HUD readout (see render_hud), tallied on its own
};

cv::Mat to_mat(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    cv::Mat out(rgb.height(), rgb.width(), CV_8UC3);
    for (int y = 0; y < rgb.height(); ++y) {
        std::memcpy(out.ptr(y), rgb.constScanLine(y), static_cast<std::size_t>(rgb.width()) * 3);
    }
    return out;
}

// The line inside a region about as tight as a user would draw it around a HUD readout: a
// quarter of the text size (at least 3 px) free on every side.
Sample render(Kind kind, const std::string& language, const std::string& text,
              const std::string& keyword, QFont font, const std::string& font_name, int size,
              std::size_t style) {
    font.setPixelSize(size);
    const QFontMetrics metrics(font);
    const QString line = QString::fromStdString(text);
    const int pad = std::max(3, size / 4);
    const int width = metrics.horizontalAdvance(line) + 2 * pad;
    const int height = metrics.height() + 2 * pad;
    const Style& st = styles()[style];
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(st.background);
    QPainter painter(&image);
    painter.fillRect(QRect(2, 2, width - 4, height - 4), st.bar);
    painter.setFont(font);
    painter.setPen(st.text);
    painter.drawText(pad, pad + metrics.ascent(), line);
    painter.end();

    Sample s{kind, language, text, keyword, font, font_name, size, style, to_mat(image), {}};
    if (kind == Kind::Keyword) {
        const QString k = QString::fromStdString(keyword);
        const int at = line.indexOf(k, 0, Qt::CaseInsensitive);
        const int x = pad + metrics.horizontalAdvance(line.left(at));
        s.keyword_box = cv::Rect(x, pad, metrics.horizontalAdvance(k), metrics.height());
    }
    return s;
}

// A HUD readout as games draw them: pale digits of a regular weight on a coloured bar, in a
// region drawn tightly around the number (2 px to the sides, the digits about half the
// region's height).
Sample render_hud(const std::string& text, QFont font, const std::string& font_name, int size,
                  QColor digits, QColor bar) {
    font.setPixelSize(size);
    const QFontMetrics metrics(font);
    const QString line = QString::fromStdString(text);
    const QRect ink = metrics.tightBoundingRect(line);
    const int pad_x = 2;
    const int pad_y = std::max(2, ink.height() / 2);
    QImage image(ink.width() + 2 * pad_x, ink.height() + 2 * pad_y, QImage::Format_RGB888);
    image.fill(bar);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(digits);
    painter.drawText(pad_x - ink.left(), pad_y - ink.top(), line);
    painter.end();
    Sample s{Kind::Number, "eng", text, "", font, font_name, size, 0, to_mat(image), {}};
    s.hud = true;
    return s;
}

std::optional<QFont> font_if_installed(const QString& family, QFont::Weight weight) {
    if (!QFontDatabase::families().contains(family)) {
        return std::nullopt;
    }
    QFont f(family);
    f.setWeight(weight);
    return f;
}

std::vector<Sample> build_set(bool quick) {
    struct Named {
        std::string name;
        QFont font;
    };
    std::vector<Named> latin;
    std::vector<Named> chinese;
    if (auto f = font_if_installed("DejaVu Sans", QFont::Bold)) {
        latin.push_back({"DejaVu Sans Bold", *f});
    }
    for (const char* family : {"Liberation Sans", "Noto Sans", "DejaVu Serif"}) {
        if (auto f = font_if_installed(family, QFont::Normal)) {
            latin.push_back({family, *f});
            break;
        }
    }
    for (auto weight : {QFont::Bold, QFont::Normal}) {
        if (auto f = font_if_installed("Noto Sans CJK SC", weight)) {
            chinese.push_back(
                {weight == QFont::Bold ? "Noto Sans CJK SC Bold" : "Noto Sans CJK SC", *f});
        }
    }
    if (latin.empty()) {
        latin.push_back({"default", QFont()});
    }
    std::vector<std::string> numbers = {"350/1000", "87/120", "1234/5000", "9/99", "350", "1234"};
    std::vector<std::pair<std::string, std::string>> english = {{"Quest complete", "complete"},
                                                                {"Open the gate", "gate"}};
    std::vector<std::pair<std::string, std::string>> hanzi = {{"点击 开始", "开始"},
                                                              {"任务完成", "任务"}};
    std::vector<Sample> set;
    int n = 0;
    for (int size : kSizes) {
        for (std::size_t style = 0; style < styles().size(); ++style) {
            auto take = [&] { return !quick || (n++ % 3 == 0); };
            for (const auto& f : latin) {
                for (const auto& t : numbers) {
                    if (take()) {
                        set.push_back(
                            render(Kind::Number, "eng", t, "", f.font, f.name, size, style));
                    }
                }
                for (const auto& [t, k] : english) {
                    if (take()) {
                        set.push_back(
                            render(Kind::Keyword, "eng", t, k, f.font, f.name, size, style));
                    }
                }
            }
            for (const auto& f : chinese) {
                for (const auto& [t, k] : hanzi) {
                    if (take()) {
                        set.push_back(
                            render(Kind::Keyword, "chi_sim", t, k, f.font, f.name, size, style));
                    }
                }
            }
        }
    }
    // HUD readouts of 13 to 16 px in the regular faces.
    std::vector<Named> regular;
    for (const char* family : {"DejaVu Sans", "Liberation Sans", "Noto Sans"}) {
        if (auto f = font_if_installed(family, QFont::Normal)) {
            regular.push_back({family, *f});
        }
    }
    const QColor bars[] = {QColor(170, 35, 35), QColor(40, 130, 60), QColor(40, 80, 170),
                           QColor(200, 120, 20)};
    const QColor pale[] = {QColor(255, 255, 255), QColor(240, 235, 190)};
    const std::vector<std::string> readouts = {"412/980", "60/3118", "87/120", "1234/5000"};
    for (int size : {13, 14, 15, 16}) {
        for (const auto& f : regular) {
            for (const QColor& bar : bars) {
                for (const QColor& digits : pale) {
                    for (const auto& t : readouts) {
                        if (!quick || (n++ % 3 == 0)) {
                            set.push_back(render_hud(t, f.font, f.name, size, digits, bar));
                        }
                    }
                }
            }
        }
    }
    std::printf("fonts:");
    for (const auto& f : latin) {
        std::printf(" [%s]", f.name.c_str());
    }
    for (const auto& f : chinese) {
        std::printf(" [%s]", f.name.c_str());
    }
    std::printf("\n");
    return set;
}

struct Way {
    const char* name;
    int scale;  // 0: the program's rule, by the ink's height; -1: by the region's height
    bool ink;   // the prepared image cut to its marks with a margin, as the program reads
};
const Way kWays[] = {
    {"before", 1, false}, {"2x", 2, false}, {"3x", 3, false}, {"region", -1, false},
    {"ink", 0, true}};
constexpr int kWayCount = 5;
constexpr int kRegionWay = 3;
constexpr int kInkWay = 4;

// The scale the program took from the region's height before it took it from the ink's: the
// smallest that made the region 44 px high, at most threefold.
int region_scale(int region_height) {
    return std::clamp((44 + region_height - 1) / region_height, 1, MAX_READ_SCALE);
}

struct Tally {
    int right = 0;
    int total = 0;
    void add(bool ok) {
        right += ok ? 1 : 0;
        ++total;
    }
    std::string pct() const {
        if (total == 0) {
            return "   -  ";
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, "%5.1f%%", 100.0 * right / total);
        return buf;
    }
};

struct Outcome {
    bool text_right = false;
    std::optional<bool> position_right;  // keyword lines whose text matched
    double ms = 0.0;
};

Outcome read(OcrEngine& engine, const Sample& s, const Way& way) {
    Outcome out;
    const auto start = std::chrono::steady_clock::now();
    const int scale = way.scale < 0 ? region_scale(s.capture.rows) : way.scale;
    PreparedImage prepared = prepare_for_reading(s.capture, scale);
    if (way.ink) {
        prepared = crop_to_ink(prepared);
    }
    if (prepared.blank) {
        // Nothing to read: wrong, at no cost.
    } else if (s.kind == Kind::Number) {
        const auto text = NumberRecognizer(engine).recognize(prepared.image);
        out.text_right = text && *text == s.text;
    } else {
        OCRRecognizer ocr(engine);
        const auto text = ocr.get_text(prepared.image, s.language);
        const std::string keyword = lower_text(s.keyword);
        out.text_right = text && lower_text(*text).find(keyword) != std::string::npos;
        if (out.text_right) {
            const auto p = ocr.find_keyword_position(prepared.image, {keyword}, s.language);
            if (p) {
                const cv::Point at = prepared.to_capture({p->x, p->y});
                cv::Rect box = s.keyword_box;
                box -= cv::Point(2, 2);
                box += cv::Size(4, 4);
                out.position_right = box.contains(at);
            } else {
                out.position_right = false;
            }
        }
    }
    out.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bool quick = false;
    bool misses = false;
    for (int i = 1; i < argc; ++i) {
        quick = quick || std::strcmp(argv[i], "--quick") == 0;
        misses = misses || std::strcmp(argv[i], "--misses") == 0;
    }
    if (!ocr_thread_limit_in_effect()) {
        std::printf("note: OMP_THREAD_LIMIT is not set; costs include OpenMP threads\n");
    }
    auto config = std::make_shared<TesseractEngineConfig>();
    const std::string exe =
        QStandardPaths::findExecutable(QStringLiteral("tesseract")).toStdString();
    config->set(exe, find_tessdata_dir(exe));
    LibraryOcrEngine engine(config);

    const std::vector<Sample> set = build_set(quick);
    std::printf("%zu lines; reading scale by region height: ", set.size());
    for (int h : {12, 16, 20, 24, 32, 40, 48, 64}) {
        std::printf("%d px->%dx ", h, reading_scale(h));
    }
    std::printf("\n\n");

    // [way][kind][size] and [way][kind][style]
    std::map<int, Tally> by_size[kWayCount][2];
    std::map<std::size_t, Tally> by_style[kWayCount][2];
    Tally small_numbers[kWayCount];  // numbers of 11 to 16 px
    Tally hud_numbers[kWayCount];    // HUD readouts in tight regions
    Tally overall[kWayCount][2];
    Tally positions[kWayCount];
    double ms[kWayCount] = {};
    int reads[kWayCount] = {};
    std::map<std::string, int> misses_before;
    for (const Sample& s : set) {
        for (int w = 0; w < kWayCount; ++w) {
            const Outcome o = read(engine, s, kWays[w]);
            if (misses && !o.text_right) {
                std::printf("miss %-6s %2d px %-22s %-16s '%s'\n", kWays[w].name, s.size,
                            s.font_name.c_str(), styles()[s.style].name, s.text.c_str());
            }
            if (s.hud) {
                hud_numbers[w].add(o.text_right);
                ms[w] += o.ms;
                ++reads[w];
                continue;
            }
            const int k = s.kind == Kind::Number ? 0 : 1;
            by_size[w][k][s.size].add(o.text_right);
            by_style[w][k][s.style].add(o.text_right);
            overall[w][k].add(o.text_right);
            if (s.kind == Kind::Number && s.size >= 11 && s.size <= 16) {
                small_numbers[w].add(o.text_right);
            }
            if (o.position_right) {
                positions[w].add(*o.position_right);
            }
            ms[w] += o.ms;
            ++reads[w];
        }
    }

    const char* kinds[2] = {"numbers", "keywords"};
    for (int k = 0; k < 2; ++k) {
        std::printf("%s right, by text size (px, region height):\n  size  height", kinds[k]);
        for (const Way& w : kWays) {
            std::printf("  %7s", w.name);
        }
        std::printf("\n");
        for (int size : kSizes) {
            int height = 0;
            for (const Sample& s : set) {
                if (s.size == size && s.kind == (k == 0 ? Kind::Number : Kind::Keyword)) {
                    height = s.capture.rows;
                    break;
                }
            }
            std::printf("  %4d  %6d", size, height);
            for (int w = 0; w < kWayCount; ++w) {
                std::printf("  %7s", by_size[w][k][size].pct().c_str());
            }
            std::printf("\n");
        }
        std::printf("%s right, by style:\n", kinds[k]);
        for (std::size_t st = 0; st < styles().size(); ++st) {
            std::printf("  %-16s", styles()[st].name);
            for (int w = 0; w < kWayCount; ++w) {
                std::printf("  %7s", by_style[w][k][st].pct().c_str());
            }
            std::printf("\n");
        }
        std::printf("  %-16s", "all");
        for (int w = 0; w < kWayCount; ++w) {
            std::printf("  %7s", overall[w][k].pct().c_str());
        }
        std::printf("   (of %d)\n\n", overall[0][k].total);
    }
    std::printf("%-34s", "numbers of 11-16 px right:");
    for (int w = 0; w < kWayCount; ++w) {
        std::printf("  %s %s (%d/%d)", kWays[w].name, small_numbers[w].pct().c_str(),
                    small_numbers[w].right, small_numbers[w].total);
    }
    std::printf("\n%-34s", "HUD readouts 13-16 px (tight) right:");
    for (int w = 0; w < kWayCount; ++w) {
        std::printf("  %s %s (%d/%d)", kWays[w].name, hud_numbers[w].pct().c_str(),
                    hud_numbers[w].right, hud_numbers[w].total);
    }
    std::printf("\n%-34s", "keyword positions inside the word:");
    for (int w = 0; w < kWayCount; ++w) {
        std::printf("  %s %s (%d/%d)", kWays[w].name, positions[w].pct().c_str(),
                    positions[w].right, positions[w].total);
    }
    std::printf("\n%-34s", "mean cost per read:");
    for (int w = 0; w < kWayCount; ++w) {
        std::printf("  %s %.1f ms", kWays[w].name, ms[w] / std::max(1, reads[w]));
    }
    const auto per_read = [&](int w) { return ms[w] / std::max(1, reads[w]); };
    std::printf("\n%-34s  region/before %.2f  ink/region %.2f\n", "cost ratio:",
                per_read(kRegionWay) / per_read(0), per_read(kInkWay) / per_read(kRegionWay));
    return 0;
}
