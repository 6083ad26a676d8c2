// The looks: what each kind finds in a picture, where its click point lies in the picture's own
// coordinates, and when the answer of the last picture is reused (only when nothing that changes
// the answer changed).

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "recognition/looks.h"
#include "recognition_test_support.h"
#include "vision/image_prep.h"

namespace zerivo {
namespace {

using test::CannedOcrEngine;

class TextLookTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.text = "  Indoor door DOORS\n";
        // In the engine's picture: the enlarged capture cut to its ink, which reaches the
        // capture's corners, with the margin around it.
        engine.words = std::vector<OcrWord>{
            {1, INK_MARGIN, INK_MARGIN, 300, 40, ""},
            {5, INK_MARGIN + 5, INK_MARGIN + 8, 41, 21, "Indoor"},
            {5, INK_MARGIN + 110, INK_MARGIN + 8, 51, 21, " DOORS "},
        };
        capture.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 0);
        capture.at<cv::Vec3b>(19, 149) = cv::Vec3b(0, 0, 0);
        cv::rectangle(capture, cv::Rect(40, 6, 60, 8), cv::Scalar(0, 0, 0), cv::FILLED);
    }
    CannedOcrEngine engine;
    TextLooker looker{engine};
    cv::Mat capture = cv::Mat(20, 150, CV_8UC3, cv::Scalar(255, 255, 255));
    const PixelPos origin{1000, 500};
};

TEST_F(TextLookTest, AKeywordGivesTheWordsCentreMappedBackToThePicture) {
    const TextLook seen = looker.look({capture, origin}, {"Windows, DOORS", "chi_sim", true});
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.keyword, "doors");
    EXPECT_EQ(seen.word, "DOORS");
    // The word was found in the enlarged image the engine read.
    const int scale = prepare_for_reading(capture).scale;
    const PixelPos inside{135 / scale, 18 / scale};
    EXPECT_EQ(seen.capture_point, inside);
    EXPECT_EQ(seen.point, (PixelPos{origin.x + inside.x, origin.y + inside.y}));
    EXPECT_EQ(engine.languages_seen, (std::vector<std::string>{"chi_sim", "chi_sim"}));
}

TEST_F(TextLookTest, NoKeywordOrNoLocatingReadsNoWordTableAndFallsBack) {
    const struct {
        const char* keywords;
        bool locate;
        bool found;
    } cases[] = {
        {"", true, false}, {" , ,, ", true, false}, {"window", true, false}, {"door", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keywords);
        const TextLook seen = looker.look({capture, origin}, {c.keywords, "", c.locate});
        EXPECT_EQ(seen.found, c.found);
        EXPECT_EQ(seen.language, "eng");
        EXPECT_FALSE(seen.point);
        EXPECT_EQ(seen.point_or(PixelPos{7, 8}), (PixelPos{7, 8}));
    }
    EXPECT_EQ(engine.word_reads, 0);
}

TEST_F(TextLookTest, TheLastPictureIsReusedOnlyWithTheSameSettings) {
    const TextSettings settings{"door", "eng", true};
    looker.look({capture, origin}, settings);
    ASSERT_EQ(engine.text_reads, 1);
    // The same pixels elsewhere on the screen: no read, the point follows the new origin.
    const TextLook again = looker.look({capture.clone(), PixelPos{0, 0}}, settings);
    EXPECT_EQ(engine.text_reads, 1);
    EXPECT_EQ(again.point, again.capture_point);
    // Each setting that changes the answer reads again.
    looker.look({capture, origin}, {"doors", "eng", true});
    EXPECT_EQ(engine.text_reads, 2);
    looker.look({capture, origin}, {"doors", "chi_sim", true});
    EXPECT_EQ(engine.text_reads, 3);
    looker.look({capture, origin}, {"doors", "chi_sim", false});
    EXPECT_EQ(engine.text_reads, 4);
    // A change the preparation keeps reads again; one it irons out (a pixel a little less
    // white) does not.
    cv::Mat changed = capture.clone();
    changed.at<cv::Vec3b>(3, 3) = cv::Vec3b(0, 0, 0);
    looker.look({changed, origin}, {"doors", "chi_sim", false});
    EXPECT_EQ(engine.text_reads, 5);
    cv::Mat paler = changed.clone();
    paler.at<cv::Vec3b>(12, 100) = cv::Vec3b(240, 240, 240);
    looker.look({paler, origin}, {"doors", "chi_sim", false});
    EXPECT_EQ(engine.text_reads, 5);
}

// The engine is given only the ink with its margin: the same marks moved within the region
// are read again for their own click point, and a region without a mark is not read at all.
TEST_F(TextLookTest, TheReadIsCutToTheInkAndABlankRegionIsNotRead) {
    cv::Mat line(20, 150, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(line, cv::Rect(40, 6, 60, 8), cv::Scalar(0, 0, 0), cv::FILLED);
    engine.words = std::vector<OcrWord>{{5, INK_MARGIN + 10, INK_MARGIN + 4, 20, 10, "door"}};
    const TextSettings settings{"door", "eng", true};
    const TextLook first = looker.look({line, origin}, settings);
    ASSERT_TRUE(first.found);
    const int scale = prepare_for_reading(line).scale;
    // The cut holds the mark's enlarged box and the margin, not the whole region.
    EXPECT_LT(first.prepared.cols, 150 * scale);
    EXPECT_LE(std::abs(first.prepared.cols - (60 * scale + 2 * INK_MARGIN)), 2);
    ASSERT_TRUE(first.capture_point);

    cv::Mat moved(20, 150, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(moved, cv::Rect(70, 6, 60, 8), cv::Scalar(0, 0, 0), cv::FILLED);
    const TextLook second = looker.look({moved, origin}, settings);
    EXPECT_EQ(engine.text_reads, 2);
    ASSERT_TRUE(second.capture_point);
    EXPECT_EQ(second.capture_point->x - first.capture_point->x, 30);
    EXPECT_EQ(second.capture_point->y, first.capture_point->y);

    const cv::Mat blank(20, 150, CV_8UC3, cv::Scalar(40, 90, 200));
    const TextLook nothing = looker.look({blank, origin}, settings);
    EXPECT_EQ(nothing.text, std::optional<std::string>(""));
    EXPECT_FALSE(nothing.found);
    EXPECT_EQ(engine.text_reads, 2);
}

TEST_F(TextLookTest, AFailedReadIsNotRemembered) {
    engine.text.reset();
    const TextLook failed = looker.look({capture, origin}, {"door", "eng", true});
    EXPECT_FALSE(failed.text);
    EXPECT_FALSE(failed.found);
    engine.text = "door";
    EXPECT_TRUE(looker.look({capture, origin}, {"door", "eng", true}).found);
    EXPECT_EQ(engine.text_reads, 2);
}

TEST(TemplateLook, ThresholdIsAppliedToTheRememberedPlacementAndANewTemplateIsScored) {
    cv::Mat capture(60, 80, CV_8UC3, cv::Scalar(30, 30, 30));
    cv::Mat patch(10, 12, CV_8UC3);
    cv::RNG(3).fill(patch, cv::RNG::UNIFORM, 0, 256);
    patch.copyTo(capture(cv::Rect(40, 20, 12, 10)));
    cv::Mat templ;
    cv::cvtColor(patch, templ, cv::COLOR_RGB2BGR);
    TemplateLooker looker;
    const TemplateLook seen = looker.look({capture, {100, 200}}, {templ, 0.8, {}, {}});
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.capture_point, (PixelPos{46, 25}));
    EXPECT_EQ(seen.point, (PixelPos{146, 225}));
    EXPECT_EQ(seen.box, cv::Rect(40, 20, 12, 10));
    // A threshold above the best score: the same placement, no find.
    const TemplateLook strict = looker.look({capture, {100, 200}}, {templ, 1.01, {}, {}});
    EXPECT_FALSE(strict.found);
    ASSERT_TRUE(strict.best);
    EXPECT_DOUBLE_EQ(strict.best->score, seen.best->score);
    // Another template on the same frame is scored anew.
    cv::Mat other(10, 12, CV_8UC3);
    cv::RNG(99).fill(other, cv::RNG::UNIFORM, 0, 256);
    EXPECT_FALSE(looker.look({capture, {}}, {other, 0.8, {}, {}}).found);
}

TEST(ColorLook, ToleranceAndTargetArePartOfTheRememberedAnswer) {
    cv::Mat capture(20, 20, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::rectangle(capture, cv::Rect(10, 6, 4, 4), cv::Scalar(200, 100, 50), cv::FILLED);
    std::vector<std::string> lines;
    ColorLooker looker;
    ColorSettings settings{RgbColor{205, 100, 50}, 2,
                           [&](const std::string& l) { lines.push_back(l); }, 4};
    EXPECT_FALSE(looker.look({capture, {}}, settings).found);
    settings.tolerance = 10;
    const ColorLook seen = looker.look({capture, {5, 5}}, settings);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.capture_point, (PixelPos{10, 6}));
    EXPECT_EQ(seen.point, (PixelPos{15, 11}));
    settings.target.reset();
    EXPECT_FALSE(looker.look({capture, {}}, settings).found);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("监控组5颜色匹配成功", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace zerivo
