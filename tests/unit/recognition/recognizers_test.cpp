// Recognizer rules checked against canned OCR answers and images built here: keyword splitting
// and matching, template and colour matching, number parsing and its cache.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "recognition/recognizers.h"
#include "recognition_test_support.h"
#include "support/sprites.h"

namespace zerivo {
namespace {

using test::CannedOcrEngine;

// Checks the recognizers against answers fixed in advance. A canned engine supplies the OCR rows
// and text, while images are drawn here or filled from seeded noise, so the right place, score or
// count is known. The keyword and number tests swap the canned answer between calls and read back
// the options the engine was given. The template and colour tests call static functions on images
// alone and look at both the result and the log lines. Captures are RGB and templates BGR, so a
// patch cut from a capture is converted before it serves as a template.
struct LogSink {
    std::vector<std::string> lines;
    // The callback holds a pointer to this sink, so the sink must stay in place and outlive every
    // call that may log through it.
    LogFn fn() {
        return [this](const std::string& l) { lines.push_back(l); };
    }
};

// The values fill OcrWord in member order. The first five are all ints, so two swapped arguments
// would still compile and merely move the box.
OcrWord row(int level, int left, int top, int width, int height, std::string text) {
    return OcrWord{level, left, top, width, height, std::move(text)};
}

TEST(SplitKeywords, SplitsStripsLowersAndDropsEmptyPieces) {
    // The ideographic space U+3000 is stripped like an ASCII one, and lower-casing reaches past
    // ASCII (Ä becomes ä). A space inside a piece stays, so "open door" is one keyword.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"Door , ,men", {"door", "men"}},
        {" , ,, ", {}},
        {"", {}},
        {"HP,\u3000Ärger\u3000,低血量", {"hp", "ärger", "低血量"}},
        {"open door", {"open door"}},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(split_keywords(input), expected) << input;
    }
}

// ---------------------------------------------------------------- keyword position

class KeywordPosition : public ::testing::Test {
protected:
    // Declared before the recognizer that is constructed from it, since members are initialised in
    // declaration order.
    CannedOcrEngine engine;
    OCRRecognizer ocr{engine};
    // A blank page is enough, because the matches come from the canned rows and not from the
    // pixels.
    cv::Mat image = cv::Mat(40, 300, CV_8UC1, cv::Scalar(255));

    // Runs on a fresh fixture before each test, so a test that replaces the rows does not disturb
    // the others.
    void SetUp() override {
        // Page, block, paragraph and line rows come first and carry no text.
        engine.words = std::vector<OcrWord>{
            row(1, 0, 0, 300, 40, ""),         row(2, 5, 5, 290, 30, ""),
            row(3, 5, 5, 290, 30, ""),         row(4, 5, 5, 290, 30, ""),
            row(5, 5, 8, 41, 21, "Indoor"),    row(5, 60, 8, 35, 21, "door"),
            row(5, 110, 8, 51, 21, " DOORS "), row(5, 170, 9, 30, 20, "低血量"),
        };
    }
};

TEST_F(KeywordPosition, FirstRowContainingAKeywordGivesItsCentreRoundedDown) {
    struct Case {
        std::vector<std::string> keywords;
        std::optional<PixelPos> expected;
    };
    // The centre is left plus half the width and top plus half the height, in integer division.
    // "Indoor" gives 5 + 20 = 25 and 8 + 10 = 18; the last row gives 170 + 15 = 185 and 9 + 10 =
    // 19.
    const std::vector<Case> cases{
        {{"door"}, PixelPos{5 + 41 / 2, 8 + 21 / 2}},  // "indoor" comes first
        {{"doors"}, PixelPos{110 + 25, 8 + 10}},       // stripped, lower-cased word
        {{"men", "door"}, PixelPos{25, 18}},           // any keyword of the list
        {{"血量"}, PixelPos{185, 19}},
        {{"open door"}, std::nullopt},  // a space never occurs inside one word
        {{"windows"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ocr.find_keyword_position(image, c.keywords), c.expected) << c.keywords[0];
    }
    // Looks at the options of the first lookup. Mode 6 makes Tesseract read the image as one
    // uniform block of text.
    EXPECT_EQ(engine.options_seen.front(), *parse_ocr_options("--psm 6 --oem 3"));
}

// Containment runs one way: the word has to contain the keyword, so "door" on screen does not
// satisfy "doors".
TEST_F(KeywordPosition, LongerKeywordDoesNotMatchShorterWord) {
    engine.words = std::vector<OcrWord>{row(5, 0, 0, 10, 10, "door")};
    EXPECT_EQ(ocr.find_keyword_position(image, {"doors"}), std::nullopt);
}

TEST_F(KeywordPosition, EngineFailureIsAbsent) {
    // An unset optional stands for a failed read, which differs from a successful read with no
    // rows. The lookup reports it as absent, just like a keyword that was not found.
    engine.words.reset();
    EXPECT_EQ(ocr.find_keyword_position(image, {"door"}), std::nullopt);
}

// ---------------------------------------------------------------- template matching

// A capture (RGB) with a few distinct patches on a noisy background.
cv::Mat make_capture(cv::Size size) {
    cv::Mat rgb(size, CV_8UC3);
    // The fixed seed gives the same pixels on every run, which keeps positions and scores
    // repeatable. The upper bound 256 is exclusive, so bytes run from 0 to 255.
    cv::RNG rng(7);
    rng.fill(rgb, cv::RNG::UNIFORM, 0, 256);
    return rgb;
}

// Writes into a new matrix, so the result shares no pixels with the capture it came from.
cv::Mat bgr_of(const cv::Mat& rgb) {
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

TEST(MatchTemplate, FindsTemplateAtKnownPlaceAndLogsPercentage) {
    const cv::Mat capture = make_capture({400, 300});
    const cv::Mat templ = bgr_of(capture(cv::Rect(120, 80, 64, 40))).clone();
    LogSink log;
    // The group index counts from 0 but is logged from 1, so index 2 appears as group 3 in the
    // expected line.
    const auto m = ImageRecognizer::match_template(capture, templ, 0.8, log.fn(), 2);
    EXPECT_TRUE(m.matched);
    EXPECT_EQ(m.position, (PixelPos{120 + 32, 80 + 20}));
    EXPECT_NEAR(m.score, 1.0, 1e-5);
    EXPECT_EQ(log.lines, std::vector<std::string>{"检测组3图像匹配成功: 100.00%"});
}

TEST(MatchTemplate, ComparesInBgrOrder) {
    // A red square on white: as a BGR template it is (0, 0, 255).
    cv::Mat capture(60, 60, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(capture, cv::Rect(30, 10, 12, 12), cv::Scalar(255, 0, 0), cv::FILLED);  // RGB
    cv::Mat templ(16, 16, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(templ, cv::Rect(2, 2, 12, 12), cv::Scalar(0, 0, 255), cv::FILLED);  // BGR
    // The square sits 2 pixels inside the template, so the best top-left corner is (30 - 2, 10 -
    // 2) = (28, 8). Without the channel swap the template would look for a blue square and the
    // colours would disagree.
    const auto m = ImageRecognizer::match_template(capture, templ);
    EXPECT_TRUE(m.matched);
    EXPECT_EQ(m.position, (PixelPos{28 + 8, 8 + 8}));
}

TEST(MatchTemplate, ExactSizeTemplateGivesTheCaptureCentre) {
    const cv::Mat capture = make_capture({41, 21});
    // With equal sizes there is a single possible placement, at (0, 0). The centre is again
    // rounded down: 41 / 2 = 20 and 21 / 2 = 10.
    const auto m = ImageRecognizer::match_template(capture, bgr_of(capture));
    EXPECT_TRUE(m.matched);
    EXPECT_EQ(m.position, (PixelPos{20, 10}));
}

TEST(MatchTemplate, TemplateLargerThanCaptureIsNoMatchWithoutLog) {
    const cv::Mat capture = make_capture({40, 20});
    LogSink log;
    // One size is a column too wide, one a row too high, and the zero size stands for an empty
    // template. These are ordinary misses, so nothing is logged, unlike the bad images further
    // down.
    for (const cv::Size s : {cv::Size(41, 20), cv::Size(40, 21), cv::Size(0, 0)}) {
        const cv::Mat templ = s.area() ? make_capture(s) : cv::Mat();
        const auto m = ImageRecognizer::match_template(capture, templ, 0.8, log.fn(), 0);
        EXPECT_FALSE(m.matched);
        EXPECT_EQ(m.position, std::nullopt);
        EXPECT_EQ(m.score, 0.0);
    }
    EXPECT_TRUE(log.lines.empty());
}

TEST(MatchTemplate, UnreadableTemplateFileIsAnAbsentTemplate) {
    test::TempDir dir;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before imread opens the file. For data it cannot decode, imread returns an empty matrix and
    // does not throw.
    std::ofstream(dir.str("broken.png")) << "not a picture";
    const cv::Mat templ = cv::imread(dir.str("broken.png"), cv::IMREAD_COLOR);
    LogSink log;
    const auto m = ImageRecognizer::match_template(make_capture({40, 20}), templ, 0.8, log.fn(), 0);
    EXPECT_FALSE(m.matched);
    EXPECT_EQ(m.position, std::nullopt);
    EXPECT_EQ(m.score, 0.0);
    EXPECT_TRUE(log.lines.empty());
}

TEST(MatchTemplate, BestScoreIsGivenWithoutAMatch) {
    const cv::Mat capture = make_capture({200, 100});
    cv::Mat templ = bgr_of(capture(cv::Rect(50, 30, 32, 32))).clone();
    cv::RNG rng(3);
    cv::Mat noise(templ.size(), CV_8UC3);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    // Blending two independent, equally spread noises half and half leaves a correlation of about
    // 0.71 with either one. That lies well between the bounds 0.3 and 0.95 checked below.
    cv::addWeighted(templ, 0.5, noise, 0.5, 0, templ);
    const auto m = ImageRecognizer::match_template(capture, templ, 0.95);
    EXPECT_FALSE(m.matched);
    // The position is withheld below the threshold, while the score is still reported so that a
    // caller can see how close the search came.
    EXPECT_EQ(m.position, std::nullopt);
    EXPECT_GT(m.score, 0.3);
    EXPECT_LT(m.score, 0.95);
}

TEST(MatchTemplate, EqualScoresResolveToTheFirstInRowOrder) {
    cv::Mat capture(50, 80, CV_8UC3, cv::Scalar(255, 255, 255));
    const cv::Mat patch = make_capture({8, 8});
    patch.copyTo(capture(cv::Rect(60, 5, 8, 8)));   // upper row, right
    patch.copyTo(capture(cv::Rect(10, 30, 8, 8)));  // lower row, left
    patch.copyTo(capture(cv::Rect(40, 5, 8, 8)));   // upper row, left: first in row order
    const auto m = ImageRecognizer::match_template(capture, bgr_of(patch));
    // The three copies score alike, so order decides: row 5 comes before row 30, then column 40
    // before column 60. The centre is (40 + 4, 5 + 4). The winner is painted last, so painting
    // order plays no part.
    EXPECT_EQ(m.position, (PixelPos{44, 9}));
}

TEST(MatchTemplate, BadImagesAreLoggedFailures) {
    const cv::Mat templ = make_capture({4, 4});
    LogSink log;
    // A one-channel capture and an empty one. Each must leave exactly one log line, which the
    // count of 2 below confirms.
    const std::vector<cv::Mat> captures{cv::Mat(20, 20, CV_8UC1, cv::Scalar(0)), cv::Mat()};
    for (const auto& capture : captures) {
        const auto m = ImageRecognizer::match_template(capture, templ, 0.8, log.fn(), 0);
        EXPECT_FALSE(m.matched);
        EXPECT_EQ(m.score, 0.0);
    }
    ASSERT_EQ(log.lines.size(), 2u);
    // rfind with start 0 compares the beginning of the line only, so the wording of the reason
    // after the prefix is left open.
    EXPECT_EQ(log.lines[0].rfind("检测组1图像识别失败: ", 0), 0u) << log.lines[0];
    // A grey template against a colour capture cannot be compared either.
    const auto m = ImageRecognizer::match_template(make_capture({20, 20}),
                                                   cv::Mat(4, 4, CV_8UC1, cv::Scalar(9)));
    EXPECT_FALSE(m.matched);
}

TEST(MatchTemplate, ManyGroupsAtOnceEachGetTheirOwnPlacement) {
    // Matches from many threads at the same moment take turns; every one still completes, a
    // failing comparison included, and finds its own template.
    const cv::Mat capture = make_capture({400, 300});
    const cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(9));
    constexpr int kThreads = 24;
    // Sized before any thread starts, so each thread writes its own element and the vector never
    // reallocates. No lock is needed.
    std::vector<std::optional<TemplateMatch>> found(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, i] {
            // Every third thread passes a grey template that cannot be compared, so 8 of the 24
            // calls fail in between the good ones.
            if (i % 3 == 2) {
                found[i] = ImageRecognizer::best_placement(capture, grey);
                return;
            }
            // Each patch has its own place and fits the capture: the largest index used here is
            // 22, which ends at x = 220 + 48 = 268 and y = 154 + 32 = 186.
            const cv::Rect at(10 * i, 7 * i, 48, 32);
            found[i] = ImageRecognizer::best_placement(capture, bgr_of(capture(at)).clone());
        });
    }
    // The results may be read only after every thread has been joined.
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        if (i % 3 == 2) {
            EXPECT_EQ(found[i], std::nullopt) << i;
        } else {
            ASSERT_TRUE(found[i]) << i;
            EXPECT_EQ(found[i]->position, (PixelPos{10 * i + 24, 7 * i + 16})) << i;
        }
    }
}

TEST(MatchTemplate, AFailedComparisonGivesItsTurnBack) {
    // More failures inside the comparison than could ever run side by side, then a good one:
    // it must not wait for a turn nobody gives back.
    const cv::Mat capture = make_capture({60, 40});
    for (int i = 0; i < 80; ++i) {
        ASSERT_EQ(ImageRecognizer::best_placement(capture, cv::Mat(4, 4, CV_8UC1, cv::Scalar(9))),
                  std::nullopt);
    }
    // std::launch::async puts the call on its own thread, so the timed wait below can see a call
    // that is stuck. A deferred task would not start until get() and would never report ready.
    auto good = std::async(std::launch::async, [&] {
        const cv::Mat templ = bgr_of(capture(cv::Rect(5, 5, 8, 8))).clone();
        return ImageRecognizer::best_placement(capture, templ);
    });
    ASSERT_EQ(good.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto m = good.get();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->position, (PixelPos{9, 9}));
}

TEST(MatchTemplate, ReducedSearchGivesTheFullSearchsPlaceAndScore) {
    // BetterCopyLater spoils the first copy so that the second one scores higher. Absent searches
    // for a different sprite from the one in the scene. Uniform searches with a single flat
    // colour, which has no variance to correlate.
    enum Kind { Plain, BetterCopyLater, Absent, Uniform };
    struct Case {
        const char* name;
        cv::Size capture;
        cv::Size templ;
        std::vector<cv::Point> copies;
        Kind kind;
        // Standard deviation of the Gaussian noise laid over the scene, in grey levels.
        double noise;
    };
    const std::vector<Case> cases{
        {"icon on texture", {400, 300}, {64, 64}, {{137, 91}}, Plain, 6},
        {"small icon on noisy texture", {400, 300}, {32, 32}, {{251, 203}}, Plain, 14},
        {"button on a large capture", {800, 600}, {120, 80}, {{333, 417}}, Plain, 6},
        {"too small to reduce", {200, 150}, {10, 10}, {{77, 33}}, Plain, 6},
        {"nearly the capture's size", {100, 75}, {96, 72}, {{3, 1}}, Plain, 6},
        {"two near-equal copies", {400, 300}, {48, 48}, {{40, 30}, {300, 200}}, BetterCopyLater, 6},
        {"absent", {400, 300}, {64, 64}, {{120, 100}}, Absent, 6},
        {"odd sizes", {397, 283}, {45, 37}, {{101, 77}}, Plain, 6},
        {"uniform template", {400, 300}, {40, 40}, {{50, 50}}, Uniform, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A textured backdrop with a few flat panels, the copies, then sensor-like noise.
        cv::Mat scene(c.capture, CV_8UC3);
        // Seeded anew for each case, so a scene does not depend on which cases ran before it.
        cv::RNG rng(7);
        rng.fill(scene, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(scene, scene, {7, 7}, 0);
        // The second point is the opposite corner, not a size: a 400 by 300 capture gets a panel
        // from (10, 10) to (133, 75). The panel is drawn before the copies so that it cannot cover
        // them.
        cv::rectangle(scene, {10, 10}, {c.capture.width / 3, c.capture.height / 4},
                      cv::Scalar(200, 190, 180), cv::FILLED);
        const cv::Mat shown = test::ui_sprite(c.templ, 1);
        for (const auto& at : c.copies) {
            shown.copyTo(scene(cv::Rect(at, c.templ)));
        }
        if (c.kind == BetterCopyLater) {
            // The sub-rectangle is a view, so the line lands in the scene while the sprite used as
            // the template stays unmarked. The best place is then the copy at (300, 200), centre
            // (324, 224); a search that settled for the first good place would answer (64, 54).
            cv::line(scene(cv::Rect(c.copies.front(), c.templ)), {4, 6}, {c.templ.width - 5, 6},
                     cv::Scalar(0, 0, 255), 1);
        }
        cv::Mat noisy;
        scene.convertTo(noisy, CV_32FC3);
        cv::Mat noise(c.capture, CV_32FC3);
        rng.fill(noise, cv::RNG::NORMAL, 0, c.noise);
        // The sum is formed in floats, where negative noise survives, and the conversion back
        // rounds and clamps to 0..255. Byte arithmetic would lose the negative half of the noise.
        cv::Mat(noisy + noise).convertTo(scene, CV_8UC3);
        const cv::Mat templ = c.kind == Absent ? test::ui_sprite(c.templ, 2)
                              : c.kind == Uniform
                                  ? cv::Mat(c.templ, CV_8UC3, cv::Scalar(90, 120, 150))
                                  : shown;

        cv::Mat scores;
        // The full-size search is the reference, so each case is held to what it finds rather than
        // to where a copy was placed. That matters for the absent and uniform cases, where no copy
        // of the template was drawn.
        cv::matchTemplate(scene, templ, scores, cv::TM_CCOEFF_NORMED);
        double expected = 0.0;
        cv::Point at;
        cv::minMaxLoc(scores, nullptr, &expected, nullptr, &at);
        const PixelPos centre{at.x + c.templ.width / 2, at.y + c.templ.height / 2};
        // The scene was compared as BGR above, while the recognizer expects an RGB capture.
        // Swapping the first and third channels works in both directions, so the same helper
        // serves.
        const auto found = ImageRecognizer::best_placement(bgr_of(scene), templ);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->position, centre);
        EXPECT_NEAR(found->score, expected, 1e-5);

        // A search that only needs a find gives the same find, or none, on each side of the
        // best score and at the usual thresholds.
        for (const double needed : {expected - 0.01, expected + 0.01, 0.5, 0.7, 0.8, 0.9}) {
            // The two values 0.01 either side of the true best score catch a search that gives up
            // too early or accepts too much.
            SCOPED_TRACE(needed);
            const auto find =
                ImageRecognizer::best_placement(bgr_of(scene), templ, nullptr, {}, needed);
            // The outer optional says that the comparison ran. A miss below the needed score shows
            // as a missing position inside it.
            ASSERT_TRUE(find);
            if (expected >= needed) {
                EXPECT_EQ(find->position, centre);
                EXPECT_NEAR(find->score, expected, 1e-5);
            } else {
                EXPECT_EQ(find->position, std::nullopt);
                EXPECT_EQ(ImageRecognizer::accept(find, needed).matched, false);
            }
        }
    }
}

// ---------------------------------------------------------------- colour matching

TEST(MatchColor, ToleranceIsAPerChannelBoxOnEvenSamples) {
    cv::Mat img(10, 10, CV_8UC3, cv::Scalar(0, 0, 0));
    img.at<cv::Vec3b>(3, 5) = {100, 150, 200};  // odd row and column: never looked at
    img.at<cv::Vec3b>(4, 7) = {100, 150, 200};  // odd column
    img.at<cv::Vec3b>(6, 4) = {110, 140, 210};  // every channel 10 away
    img.at<cv::Vec3b>(8, 2) = {100, 150, 211};  // one channel 11 away
    img.at<cv::Vec3b>(8, 8) = {100, 150, 200};
    struct Case {
        int tolerance;
        bool matched;
        std::optional<PixelPos> first;
        int count;
    };
    // Mat::at takes row then column while PixelPos is x then y, so the pixel at (6, 4) is reported
    // as {4, 6}. Tolerance 0 finds the exact pixel at (8, 8), 10 adds the one at (6, 4), and 11
    // adds the one at (8, 2). A negative tolerance matches nothing.
    for (const Case c : {Case{0, true, PixelPos{8, 8}, 1}, Case{10, true, PixelPos{4, 6}, 2},
                         Case{11, true, PixelPos{4, 6}, 3}, Case{-1, false, std::nullopt, 0}}) {
        const auto m = ColorRecognizer::match_color(img, RgbColor{100, 150, 200}, c.tolerance);
        EXPECT_EQ(m.matched, c.matched) << c.tolerance;
        EXPECT_EQ(m.position, c.first) << c.tolerance;
        EXPECT_EQ(m.count, c.count) << c.tolerance;
    }
}

TEST(MatchColor, TargetIsClippedAndSuccessIsLogged) {
    cv::Mat img(4, 4, CV_8UC3, cv::Scalar(255, 0, 128));
    LogSink log;
    // 300 is clipped to 255 and -5 to 0, which equals the fill colour. Sampling rows 0 and 2 and
    // columns 0 and 2 gives the count of 4.
    const auto m = ColorRecognizer::match_color(img, RgbColor{300, -5, 128}, 0, log.fn(), 4);
    EXPECT_TRUE(m.matched);
    EXPECT_EQ(m.position, (PixelPos{0, 0}));
    EXPECT_EQ(m.count, 4);
    EXPECT_EQ(log.lines, std::vector<std::string>{"监控组5颜色匹配成功: 4个像素"});
}

TEST(MatchColor, MissingTargetOrWrongImageIsNoMatch) {
    LogSink log;
    // The pixels are left uninitialised, which does no harm because without a target there is
    // nothing to compare. This case is silent, whereas a wrong image is logged.
    EXPECT_FALSE(ColorRecognizer::match_color(cv::Mat(4, 4, CV_8UC3), std::nullopt, 10, log.fn(), 0)
                     .matched);
    EXPECT_TRUE(log.lines.empty());
    // The four-channel image is black like the target, so it would match if the channel count were
    // not checked first.
    for (const cv::Mat& img : {cv::Mat(4, 4, CV_8UC1, cv::Scalar(0)), cv::Mat(),
                               cv::Mat(4, 4, CV_8UC4, cv::Scalar(0, 0, 0, 0))}) {
        const auto m = ColorRecognizer::match_color(img, RgbColor{0, 0, 0}, 10, log.fn(), 0);
        EXPECT_FALSE(m.matched);
        EXPECT_EQ(m.count, 0);
    }
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].rfind("监控组1颜色识别失败: ", 0), 0u) << log.lines[0];
    // A one-pixel image is sampled like any other.
    EXPECT_EQ(ColorRecognizer::match_color(cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)),
                                           RgbColor{1, 2, 3}, 0)
                  .count,
              1);
}

TEST(GetPixelColor, InsideColourImagesOnly) {
    cv::Mat rgba(3, 4, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    // Mat takes rows then columns, so this image is 4 wide and 3 high and (3, 2) is its last
    // pixel. The alpha value is dropped.
    EXPECT_EQ(ColorRecognizer::get_pixel_color(rgba, 3, 2), (RgbColor{1, 2, 3}));
    const cv::Mat rgb(3, 4, CV_8UC3, cv::Scalar(9, 8, 7));
    // One step outside each edge: left, top, x equal to the width, and y equal to the height.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {4, 0}, {0, 3}}) {
        EXPECT_EQ(ColorRecognizer::get_pixel_color(rgb, x, y), std::nullopt) << x << "," << y;
    }
    EXPECT_EQ(ColorRecognizer::get_pixel_color(cv::Mat(3, 4, CV_8UC1), 0, 0), std::nullopt);
}

// ---------------------------------------------------------------- numbers

TEST(ParseNumber, ReadsTheCurrentOfCurrentSlashMaximum) {
    // The number before the slash is the result, and a text without a slash is refused even if it
    // is all digits. Leading zeros are dropped, and a value too large for long long is held at its
    // maximum instead of failing.
    const std::vector<std::pair<std::optional<std::string>, std::optional<long long>>> cases{
        {"350/1000", 350},
        {"350 / 1000", 350},
        {"  0350/1000\n", 350},
        {"\uff10\uff13\uff15\uff10/1000", 350},  // full-width digits
        {"\u0663\u0665\u0660 /10", 350},         // Arabic-Indic digits
        {"\u00b2/3", std::nullopt},              // a superscript is no decimal digit
        {"\u3000350\u3000/1000", 350},           // ideographic spaces
        {"350", std::nullopt},
        {"HP 350/1000", std::nullopt},
        {"/1000", std::nullopt},
        {"35a/100", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
        {"99999999999999999999999/1", std::numeric_limits<long long>::max()},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(NumberRecognizer::parse_number(text), expected) << text.value_or("<absent>");
    }
}

TEST(ParseNumber, CacheAnswersRepeatsAndStoresOnlyNumbers) {
    NumberCache cache;
    // A seeded entry shows that a cached text is answered without pattern matching.
    cache.store("seeded", 7);
    // The text is stripped and lower-cased before the lookup. "seeded" is no number, so the 7 can
    // only have come from the cache.
    EXPECT_EQ(NumberRecognizer::parse_number(" SEEDED ", &cache), 7);

    EXPECT_EQ(NumberRecognizer::parse_number("HP 1/2", &cache), std::nullopt);
    EXPECT_EQ(NumberRecognizer::parse_number(" 350/800 ", &cache), 350);
    // The seeded entry and "350/800". The text that failed to parse left no entry, so it would be
    // parsed again next time.
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find("350/800"), 350);
}

TEST(ParseNumber, SharedCacheIsSafeAcrossThreads) {
    NumberCache cache;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 300; ++i) {
                // 7 and 50 share no factor, so 300 rounds take each thread through all 50 values
                // six times. The threads therefore meet on the same keys, and the cache must still
                // end with 50 entries.
                const int v = (i * 7 + t) % 50;
                ASSERT_EQ(NumberRecognizer::parse_number(std::to_string(v) + "/100", &cache), v);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(cache.size(), 50u);
}

TEST(NumberRecognize, OneWhitelistedLineWithoutLineBreaks) {
    CannedOcrEngine engine;
    NumberRecognizer numbers(engine);
    const cv::Mat img(20, 60, CV_8UC1, cv::Scalar(0));
    // The line breaks are removed even inside the number, then the ends are stripped, which joins
    // "35" and "0/1000".
    engine.text = " 35\n0/1000\r\n";
    EXPECT_EQ(numbers.recognize(img), "350/1000");
    // The whitelist reaches the engine as an option. The canned answer ignores it, which is why
    // the slash is still in the result.
    EXPECT_EQ(numbers.recognize(img, "0123456789"), "350/1000");
    ASSERT_EQ(engine.options_seen.size(), 2u);
    EXPECT_EQ(engine.options_seen[0], *parse_ocr_options(NumberRecognizer::NUMBER_CONFIG));
    EXPECT_EQ(engine.options_seen[1].variables.at("tessedit_char_whitelist"), "0123456789");
    EXPECT_EQ(engine.languages_seen[0], "eng");
    // A blank read is an empty string, while a failed read is absent, so a caller can tell the two
    // apart.
    engine.text = "  ";
    EXPECT_EQ(numbers.recognize(img), "");
    engine.text.reset();
    EXPECT_EQ(numbers.recognize(img), std::nullopt);
}

}  // namespace
}  // namespace zerivo
