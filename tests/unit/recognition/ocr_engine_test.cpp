// The two OCR engines on images rendered here: English text, a keyword's word centre, a number
// readout and a Chinese line; both engines must give the same answers on the same image. A read
// cut short by a stop or its deadline is no result.

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <stop_token>
#include <thread>

#include "core/clock.h"
#include "platform/thread_stop.h"
#include "recognition/looks.h"
#include "recognition/recognizers.h"
#include "recognition_test_support.h"
#include "vision/image_prep.h"

namespace zerivo {
namespace {

// Strips spaces and newlines so that the Chinese comparison depends on the characters alone, since
// Tesseract may put spaces between them and ends its text with a newline. Going byte by byte is
// sound for UTF-8: the bytes of a multi-byte character are all 0x80 or above and never match
// either one.
std::string squeeze(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != ' ' && c != '\n') {
            out += c;
        }
    }
    return out;
}

TEST(OcrOptionsParse, FixedOptionStrings) {
    struct Case {
        std::string config;
        std::optional<OcrOptions> expected;
    };
    // The first two numbers come from --psm and --oem and are both 3 when not given. One bad part
    // rejects the whole string: a missing or non-numeric value, an unknown option, or a -c
    // variable with an empty name. An empty value is accepted, so "-c tessedit_char_whitelist="
    // yields a variable set to "".
    const std::vector<Case> cases{
        {"--psm 6 --oem 3", OcrOptions{6, 3, {}}},
        {"--psm 7 --oem 3 -c tessedit_char_whitelist=0123456789/",
         OcrOptions{7, 3, {{"tessedit_char_whitelist", "0123456789/"}}}},
        {"-c tessedit_char_whitelist=", OcrOptions{3, 3, {{"tessedit_char_whitelist", ""}}}},
        {"--psm", std::nullopt},
        {"--psm six", std::nullopt},
        {"--dpi 300", std::nullopt},
        {"-c =x", std::nullopt},
        {"; rm -rf /", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_ocr_options(c.config), c.expected) << c.config;
    }
}

// The input mixes CR LF and LF ends, a header, a page row without text and a line with too few
// columns. Header and short line are dropped, while the page row stays with an empty text. Of the
// twelve columns only level, the box and the text are compared; the confidence 96.5 has no place
// in the result.
TEST(OcrOptionsParse, TsvRowsWithAndWithoutHeader) {
    const std::string tsv =
        "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf"
        "\ttext\r\n"
        "1\t1\t0\t0\t0\t0\t0\t0\t300\t40\t-1\t\r\n"
        "5\t1\t1\t1\t1\t1\t7\t11\t60\t19\t96.5\tHello\n"
        "garbage line\n";
    const std::vector<OcrWord> expected{{1, 0, 0, 300, 40, ""}, {5, 7, 11, 60, 19, "Hello"}};
    EXPECT_EQ(parse_tsv(tsv), expected);
}

// Tesseract turns each code into the name of a language file, so separators, dots, spaces and a
// leading dash must be refused, while "+" stays allowed because it joins several languages.
TEST(OcrOptionsParse, LanguageCodesNameOnlyFilesInTheDataFolder) {
    for (const std::string ok : {"eng", "chi_sim", "chi_tra", "eng+chi_sim"}) {
        EXPECT_TRUE(is_valid_language_code(ok)) << ok;
    }
    for (const std::string bad : {"", "../eng", "/tmp/eng", "e ng", "-l", "eng;ls", "eng\\x"}) {
        EXPECT_FALSE(is_valid_language_code(bad)) << bad;
    }
}

// ---------------------------------------------------------------- real engines

class RealOcr : public ::testing::Test {
protected:
    // The skip returns from here and keeps the test body from running, so config may stay null in
    // that case. Where a body does run, config is set.
    void SetUp() override {
        if (test::installed_tesseract().empty()) {
            GTEST_SKIP() << "Tesseract is not installed";
        }
        config = test::installed_engine_config();
    }

    // Runs `check` with each engine, so that every answer is asserted for both.
    template <class Check>
    void for_both(Check check) {
        // Both engines are built anew for each call and share the fixture's config. An ASSERT
        // inside check returns only from that one call, so the executable is still tried after the
        // library has failed.
        LibraryOcrEngine library(config);
        ExecutableOcrEngine executable(config);
        {
            SCOPED_TRACE("library");
            check(static_cast<OcrEngine&>(library));
        }
        {
            SCOPED_TRACE("executable");
            check(static_cast<OcrEngine&>(executable));
        }
    }

    // The recognizer's own option string, so that direct engine reads use the same options. It has
    // to parse, because the optional is dereferenced without a test.
    const OcrOptions text_options = *parse_ocr_options(OCRRecognizer::TESSERACT_CONFIG);
    std::shared_ptr<TesseractEngineConfig> config;
};

TEST_F(RealOcr, EnglishLineTextAndWordTableAreTheSameFromBothEngines) {
    const cv::Mat img = test::render_line("open the doors now", {360, 48}, 8, 34);
    LibraryOcrEngine library(config);
    ExecutableOcrEngine executable(config);
    std::string error;
    const auto lib_text = library.read_text(img, "eng", text_options, &error);
    ASSERT_TRUE(lib_text) << error;
    EXPECT_EQ(strip_text(*lib_text), "open the doors now");
    // Compared unstripped, so the executable must match the library down to the trailing newline.
    EXPECT_EQ(executable.read_text(img, "eng", text_options), lib_text);

    const auto lib_words = library.read_words(img, "eng", text_options);
    ASSERT_TRUE(lib_words);
    // The whole tables are compared, boxes and non-word rows included, not only the words.
    EXPECT_EQ(executable.read_words(img, "eng", text_options), lib_words);
    std::vector<std::string> words;
    for (const auto& w : *lib_words) {
        // Level 5 marks a word row in Tesseract's table; the lower levels are page, block,
        // paragraph and line.
        if (w.level == 5) {
            words.push_back(w.text);
        }
    }
    EXPECT_EQ(words, (std::vector<std::string>{"open", "the", "doors", "now"}));
}

TEST_F(RealOcr, KeywordPositionIsTheCentreOfTheRenderedWord) {
    const std::string before = "open the ";
    const cv::Mat img = test::render_line(before + "doors now", {360, 48}, 8, 34);
    int base = 0;
    // Font, scale 1.0 and thickness 2 must equal render_line's defaults, or the measured widths no
    // longer tell where the word was drawn.
    const cv::Size pre = cv::getTextSize(before, cv::FONT_HERSHEY_SIMPLEX, 1.0, 2, &base);
    const cv::Size word = cv::getTextSize("doors", cv::FONT_HERSHEY_SIMPLEX, 1.0, 2, &base);
    const int expected_x = 8 + pre.width + word.width / 2;
    // Text grows upwards from its baseline at 34, and the measured height leaves out the part
    // below it, so the centre lies half a height above 34.
    const int expected_y = 34 - word.height / 2;
    for_both([&](OcrEngine& engine) {
        OCRRecognizer ocr(engine);
        // "door" is only a part of "doors", yet the position expected is the centre of the whole
        // word.
        const auto pos = ocr.find_keyword_position(img, {"door"});
        ASSERT_TRUE(pos);
        EXPECT_NEAR(pos->x, expected_x, 6);
        EXPECT_NEAR(pos->y, expected_y, 6);
        // The text group's look finds the same word through its own preparation.
        TextLooker looker(engine);
        // The spaces, the capital and the empty entry after the comma must not hinder the match.
        // The look reads its own prepared picture, but capture_point is in img's coordinates, so
        // the same expected centre applies.
        const TextLook seen = looker.look({img, {}}, {" Doors ,", "eng", true});
        EXPECT_TRUE(seen.found);
        ASSERT_TRUE(seen.capture_point);
        EXPECT_NEAR(seen.capture_point->x, expected_x, 6);
        EXPECT_NEAR(seen.capture_point->y, expected_y, 6);
    });
}

TEST_F(RealOcr, NumberReadoutReadsCurrentOverMaximum) {
    // Light digits on a dark bar, as a game shows its health, then prepared for OCR.
    cv::Mat bar(40, 160, CV_8UC3, cv::Scalar(60, 20, 20));
    cv::putText(bar, "350/1000", {10, 30}, cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(240, 240, 240),
                2, cv::LINE_AA);
    // The bar's grey is about 32 and falls below the threshold of 128 after the contrast step,
    // while the digits' 240 rises to white. The engines thus get white digits on black.
    const cv::Mat prepared = test::prepare_for_ocr(bar);
    for_both([&](OcrEngine& engine) {
        NumberRecognizer numbers(engine);
        const auto text = numbers.recognize(prepared);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, "350/1000");
        // Only the part before the slash is the value: "350/1000" gives 350.
        EXPECT_EQ(NumberRecognizer::parse_number(text), 350);
    });
}

// Fonts need a GUI application; the offscreen one serves.
void ensure_gui() {
    // A platform already chosen in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // must be static and not locals of this call.
    static int argc = 1;
    static char name[] = "unit_recognition";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process. The static makes later calls do nothing, and
    // the object is never deleted, so fonts stay usable for the tests that follow.
    static QGuiApplication* app =
        QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
}

// The text is drawn with these fonts (Debian's packages); where Qt has none of them (the Windows
// build under wine) the drawing would be empty boxes.
#define SKIP_WITHOUT_FONT(family)                            \
    if (!QFontDatabase::hasFamily(QStringLiteral(family))) { \
        GTEST_SKIP() << "no font " family " for Qt here";    \
    }

// A HUD line as games draw it: `size` px text on a bar, in a region a quarter of the text
// size larger on every side. `box` receives where `word` was drawn.
cv::Mat hud_line(const QString& text, const QFont& base, int size, QColor fg, QColor bar,
                 const QString& word = {}, cv::Rect* box = nullptr) {
    QFont font = base;
    font.setPixelSize(size);
    const QFontMetrics metrics(font);
    // The floor of 3 matters for small text: size 11 gives 11 / 4 = 2, raised to 3.
    const int pad = std::max(3, size / 4);
    QImage canvas(metrics.horizontalAdvance(text) + 2 * pad, metrics.height() + 2 * pad,
                  QImage::Format_RGB888);
    canvas.fill(QColor(30, 30, 30));
    {
        // The inner block ends the painter before the pixels are read through bits().
        QPainter painter(&canvas);
        // The inset leaves a 2 px dark frame around the bar.
        painter.fillRect(canvas.rect().adjusted(2, 2, -2, -2), bar);
        painter.setFont(font);
        painter.setPen(fg);
        // drawText takes the baseline, so the ascent is added to put the top of the text at pad.
        painter.drawText(pad, pad + metrics.ascent(), text);
    }
    if (box) {
        // The word must occur in the text; its first occurrence counts. For "complete" in "Quest
        // complete", x is pad plus the advance of "Quest ". The box has the full line height, not
        // just the height of the ink.
        const int x = pad + metrics.horizontalAdvance(text.left(text.indexOf(word)));
        *box = cv::Rect(x, pad, metrics.horizontalAdvance(word), metrics.height());
    }
    // QImage pads each row to a multiple of 4 bytes, so a 50 px row takes 152 bytes instead of
    // 150. Without the explicit stride the rows would shear.
    const cv::Mat rgb(canvas.height(), canvas.width(), CV_8UC3, canvas.bits(),
                      static_cast<std::size_t>(canvas.bytesPerLine()));
    // rgb only borrows the canvas memory, which is freed on return, so the pixels must be copied.
    return rgb.clone();
}

// Numbers 11 px high misread at their own size ("9/99" as "999" on a red bar); enlarged by the
// reading scale they read right. A keyword found in an enlarged line maps back onto the word.
TEST_F(RealOcr, SmallHudLinesReadRightWhenEnlarged) {
    ensure_gui();
    // This has to follow ensure_gui, as the font database needs the application. The macro's skip
    // returns from the function it stands in, so it belongs directly in the test body.
    SKIP_WITHOUT_FONT("DejaVu Serif");
    QFont bold(QStringLiteral("DejaVu Sans"));
    bold.setBold(true);
    const QFont serif(QStringLiteral("DejaVu Serif"));
    struct Case {
        QString text;
        QFont font;
        QColor fg;
        QColor bar;
    };
    const Case cases[] = {
        {QStringLiteral("9/99"), bold, Qt::white, QColor(180, 30, 30)},
        {QStringLiteral("350/1000"), serif, Qt::white, QColor(40, 40, 40)},
        {QStringLiteral("87/120"), serif, QColor(215, 215, 215), QColor(105, 105, 105)},
    };
    LibraryOcrEngine engine(config);
    NumberRecognizer numbers(engine);
    int misread_at_own_size = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const cv::Mat capture = hud_line(c.text, c.font, 11, c.fg, c.bar);
        const PreparedImage enlarged = prepare_for_reading(capture);
        ASSERT_GT(enlarged.scale, 1);
        EXPECT_EQ(numbers.recognize(enlarged.image), c.text.toStdString());
        // The explicit scale of 1 turns enlarging off, so both reads differ only in size.
        if (numbers.recognize(prepare_for_reading(capture, 1).image) != c.text.toStdString()) {
            ++misread_at_own_size;
        }
    }
    // At least one of the three must fail at its own size; otherwise the successes above would not
    // show that enlarging helps.
    EXPECT_GT(misread_at_own_size, 0);

    cv::Rect word;
    const cv::Mat line = hud_line(QStringLiteral("Quest complete"), bold, 12, Qt::white,
                                  QColor(40, 40, 40), QStringLiteral("complete"), &word);
    const PreparedImage prepared = prepare_for_reading(line);
    ASSERT_GT(prepared.scale, 1);
    OCRRecognizer ocr(engine);
    const auto found = ocr.find_keyword_position(prepared.image, {"complete"});
    ASSERT_TRUE(found);
    // The position found is in the enlarged picture and must be mapped back before it can be
    // compared with the box drawn in the line.
    const cv::Point at = prepared.to_capture({found->x, found->y});
    EXPECT_TRUE(word.contains(at)) << at << " not in " << word;
}

TEST_F(RealOcr, ChineseLineRenderedWithACjkFont) {
    ensure_gui();
    SKIP_WITHOUT_FONT("Noto Sans CJK SC");

    QImage canvas(320, 56, QImage::Format_RGB888);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(32);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(canvas.rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("生命值过低警告"));
    }
    const cv::Mat rgb(canvas.height(), canvas.width(), CV_8UC3, canvas.bits(),
                      static_cast<std::size_t>(canvas.bytesPerLine()));
    const cv::Mat img = rgb.clone();
    // Holds the library's answer, as for_both runs that engine first; the executable's is then
    // compared with it unsqueezed.
    std::optional<std::string> first;
    for_both([&](OcrEngine& engine) {
        OCRRecognizer ocr(engine);
        const auto text = ocr.get_text(img, "chi_sim");
        ASSERT_TRUE(text);
        EXPECT_EQ(squeeze(*text), "生命值过低警告");
        if (!first) {
            first = text;
        } else {
            EXPECT_EQ(text, first);
        }
    });
}

TEST_F(RealOcr, MissingLanguageIsAFailedReadNotACrash) {
    const cv::Mat img = test::render_line("door", {120, 40}, 5, 30);
    for_both([&](OcrEngine& engine) {
        std::string error;
        EXPECT_EQ(engine.read_text(img, "zz_missing", text_options, &error), std::nullopt);
        EXPECT_FALSE(error.empty());
        // Malformed codes must fail as well, here without an error string to write to.
        for (const std::string bad : {"../eng", ""}) {
            EXPECT_EQ(engine.read_text(img, bad, text_options), std::nullopt) << bad;
        }
    });
    // Without an executable to fall back on, the missing language is logged once.
    auto library_only = std::make_shared<TesseractEngineConfig>();
    // The empty program path takes away the fallback, while the data folder stays the real one, so
    // only the language is missing.
    library_only->set("", config->tessdata_dir());
    std::vector<std::string> engine_log;
    DefaultOcrEngine lone(library_only, [&](const std::string& l) { engine_log.push_back(l); });
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lone.read_text(img, "zz_missing", text_options), std::nullopt);
    }
    ASSERT_EQ(engine_log.size(), 1u);
    // rfind with position 0 tests for a prefix; the engine's own reason after the colon is left
    // open.
    EXPECT_EQ(engine_log[0].rfind("OCR引擎无法加载语言数据 zz_missing: ", 0), 0u) << engine_log[0];
}

TEST_F(RealOcr, LibraryWithoutLanguageDataFallsBackToTheExecutable) {
    test::TempDir empty_data;
    auto broken = std::make_shared<TesseractEngineConfig>();
    broken->set(config->executable(), empty_data.str());
    std::vector<std::string> log;
    DefaultOcrEngine engine(broken, [&](const std::string& l) { log.push_back(l); });
    const cv::Mat img = test::render_line("open the doors now", {360, 48}, 8, 34);
    OCRRecognizer ocr(engine);
    EXPECT_EQ(strip_text(ocr.get_text(img).value_or("")), "open the doors now");
    // A second read in the same language, this time for word boxes, so the single log line below
    // covers two reads.
    EXPECT_TRUE(ocr.find_keyword_position(img, {"doors"}));
    ASSERT_EQ(log.size(), 1u);  // the fallback is announced once per language
    EXPECT_EQ(log[0].rfind("OCR引擎库无法加载语言数据 eng，改用Tesseract程序: ", 0), 0u) << log[0];
}

TEST_F(RealOcr, OddImagesNeverCrash) {
    const std::vector<std::pair<std::string, cv::Mat>> bad{
        {"empty", cv::Mat()},
        {"16-bit", cv::Mat(20, 20, CV_16UC1, cv::Scalar(0))},
        {"two channels", cv::Mat(20, 20, CV_8UC2, cv::Scalar(0, 0))},
    };
    for_both([&](OcrEngine& engine) {
        for (const auto& [name, img] : bad) {
            std::string error;
            EXPECT_EQ(engine.read_text(img, "eng", text_options, &error), std::nullopt) << name;
            EXPECT_FALSE(error.empty()) << name;
            EXPECT_EQ(engine.read_words(img, "eng", text_options), std::nullopt) << name;
        }
        // Tiny and odd-strided images are read (as nothing).
        const cv::Mat one(1, 1, CV_8UC3, cv::Scalar(0, 0, 0));
        // A failed read would become "x" and break the comparison, so this asks for a successful
        // read with blank text.
        EXPECT_EQ(strip_text(engine.read_text(one, "eng", text_options).value_or("x")), "");
        const cv::Mat big = test::render_line("open the doors now", {400, 60}, 8, 40);
        // The view is 370 px of a 400 px row: each row holds 1110 bytes but the next starts 1200
        // further on. An engine that took the rows as packed would read a sheared picture. Cutting
        // 6 rows off the top moves the baseline from 40 to 34.
        const cv::Mat view = big(cv::Rect(0, 6, 370, 48));  // not continuous
        EXPECT_EQ(strip_text(engine.read_text(view, "eng", text_options).value_or("")),
                  "open the doors now");
    });
}

TEST_F(RealOcr, LibraryEngineServesManyThreadsAtOnce) {
    cv::Mat bar(40, 160, CV_8UC3, cv::Scalar(60, 20, 20));
    cv::putText(bar, "350/1000", {10, 30}, cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(240, 240, 240),
                2, cv::LINE_AA);
    const cv::Mat prepared = test::prepare_for_ocr(bar);
    const cv::Mat line = test::render_line("open the doors now", {360, 48}, 8, 34);
    LibraryOcrEngine engine(config);
    NumberCache cache;
    std::vector<std::thread> workers;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        // The engine and the number cache are shared by the threads, the recognizers are not. t is
        // captured by value because the loop goes on changing it while the thread runs. Even
        // threads read the number, odd ones the line.
        workers.emplace_back([&, t] {
            NumberRecognizer numbers(engine);
            OCRRecognizer ocr(engine);
            for (int i = 0; i < 3; ++i) {
                if (t % 2 == 0) {
                    // Each right answer adds 1 to the atomic counter, and the only assertion is
                    // made after the joins.
                    good +=
                        NumberRecognizer::parse_number(numbers.recognize(prepared), &cache) == 350;
                } else {
                    good += strip_text(ocr.get_text(line).value_or("")) == "open the doors now";
                }
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    // Four threads with three rounds each make 12 right answers.
    EXPECT_EQ(good.load(), 12);
}

// What Tesseract has read when a read is cut short is no result, never a text.
TEST_F(RealOcr, AReadCutShortIsNoResult) {
    const cv::Mat line = test::render_line("open the doors now", {360, 48}, 8, 34);
    {
        // A thread already stopped: no read is started by either engine.
        std::stop_source stop;
        // The stop is requested before the scope ties the token to this thread, so both engines
        // meet it on entry. The scope ends with the block, which leaves the deadline reads below
        // unaffected.
        stop.request_stop();
        platform::ThreadStopScope scope(stop.get_token());
        for_both([&](OcrEngine& engine) {
            std::string error;
            EXPECT_EQ(engine.read_text(line, "eng", text_options, &error), std::nullopt);
            EXPECT_EQ(error, "stopped");
            // Cleared so that the next check cannot pass on the message of the read before.
            error.clear();
            EXPECT_EQ(engine.read_words(line, "eng", text_options, &error), std::nullopt);
            EXPECT_EQ(error, "stopped");
        });
    }
    // A read past its deadline is given up after the words read so far.
    LibraryOcrEngine hasty(config, 1);
    // Eight lines of at least 66 characters each, so that the read outlasts the engine's deadline
    // of 1.
    const cv::Mat page = test::render_page(8, 1200);
    std::string error;
    EXPECT_EQ(hasty.read_text(page, "eng", text_options, &error), std::nullopt);
    // Only the start of the message is fixed, and it differs from "stopped", so the two causes can
    // be told apart.
    EXPECT_EQ(error.rfind("timed out", 0), 0u) << error;
    error.clear();
    EXPECT_EQ(hasty.read_words(page, "eng", text_options, &error), std::nullopt);
    EXPECT_EQ(error.rfind("timed out", 0), 0u) << error;
}

}  // namespace
}  // namespace zerivo
