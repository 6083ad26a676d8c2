// The groups' "测试" on a real X server with real Tesseract: a window of the test shows a line of
// text, a "current/max" number and a red square; each kind of group tried on its part finds what
// is there, says where, and nothing reaches the window.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "modules/group_preview.h"
#include "platform/platform.h"
#include "recognition/ocr_engine.h"
#include "support/test_window.h"
#include "support/text_picture.h"
#include "vision/screenshot_manager.h"

using namespace std::chrono_literals;
using zerivo::desktop::TestWindow;

namespace zerivo {
namespace {

TEST(PreviewOnX11, EachKindOfGroupFindsItsPartOfAWindowAndSendsNothing) {
    Clock& clock = RealClock::instance();
    auto platform = platform::create_native_platform();
    ASSERT_TRUE(platform);

    const int width = 600, height = 260;
    cv::Mat picture = desktop::blank_picture(width, height);
    const cv::Rect door_box =
        desktop::put_line(picture, "The DOOR is open", {20, 70}, "The ", "DOOR");
    desktop::put_line(picture, "350/1000", {20, 170}, "", "350/1000");
    cv::rectangle(picture, cv::Rect(480, 180, 30, 30), cv::Scalar(230, 20, 20), cv::FILLED);
    TestWindow window(desktop::picture_window("Preview target", 300, 300, picture));
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(window.wait_mapped());
    const auto info = platform->windows().info(window.id());
    ASSERT_TRUE(info);
    const int cx = info->client.x, cy = info->client.y;  // the picture's corner on the screen
    std::this_thread::sleep_for(300ms);                  // drawn
    window.clear_events();

    ManualDispatcher dispatcher(clock);
    SettingsModel model(dispatcher);
    ScreenshotManager screenshots(platform->screen(), clock);
    LibraryOcrEngine engine(std::make_shared<TesseractEngineConfig>());
    const GroupPreview preview({screenshots, engine, platform->windows(), clock});

    // Text: the line, keyword "door", click on.
    auto text = model.add_ocr_group();
    const Region line{cx + 10, cy + 20, cx + 500, cy + 90};
    text->region.set(line);
    text->keywords->set("gate, door");
    text->click->set(true);
    const GroupPreviewResult t = preview.text(*text);
    ASSERT_TRUE(t.error.empty()) << t.error;
    EXPECT_TRUE(t.matched) << t.lines.front();
    ASSERT_TRUE(t.point);
    ASSERT_TRUE(t.box);
    const cv::Point clicked(10 + t.point->x, 20 + t.point->y);  // picture pixels
    EXPECT_TRUE(door_box.contains(clicked)) << "test clicks at " << clicked;
    EXPECT_TRUE(door_box.contains((t.box->tl() + t.box->br()) / 2 + cv::Point(10, 20)));
    EXPECT_EQ(t.prepared.type(), CV_8UC1);
    EXPECT_EQ(t.lines[1], "找到关键词: door");

    // Number: "350/1000" under a threshold of 500.
    auto number = model.add_number_region();
    number->region.set(Region{cx + 10, cy + 125, cx + 260, cy + 185});
    number->threshold->set("500");
    const GroupPreviewResult n = preview.number(*number);
    ASSERT_TRUE(n.error.empty()) << n.error;
    ASSERT_GE(n.lines.size(), 2u);
    EXPECT_EQ(n.lines[1], "当前数值: 350，阈值: 500");
    EXPECT_TRUE(n.matched);

    // Image: the word cut from a capture of the screen, found where it is.
    const auto shot = screenshots.get_region_screenshot(cx + door_box.x, cy + door_box.y,
                                                        cx + door_box.br().x, cy + door_box.br().y);
    ASSERT_TRUE(shot);
    cv::Mat templ;
    cv::cvtColor(*shot, templ, cv::COLOR_RGB2BGR);
    auto image = model.add_image_group();
    image->region.set(line);
    image->template_image.set(templ);
    image->threshold->set("90");
    const GroupPreviewResult i = preview.image(*image);
    ASSERT_TRUE(i.error.empty()) << i.error;
    EXPECT_TRUE(i.matched) << i.lines.front();
    ASSERT_TRUE(i.box);
    EXPECT_EQ(*i.box + cv::Point(10, 20), door_box);

    // Colour: the red square, first matching pixel at its even corner.
    model.settings.color_recognition_region.set(Region{cx + 400, cy + 150, cx + 560, cy + 250});
    model.settings.target_color.set(RgbColor{230, 20, 20});
    model.settings.tolerance_var->set("10");
    const GroupPreviewResult c = preview.color(model.settings);
    ASSERT_TRUE(c.error.empty()) << c.error;
    EXPECT_TRUE(c.matched);
    EXPECT_EQ(c.point, (PixelPos{80, 30}));

    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(window.events().empty());
}

}  // namespace
}  // namespace zerivo
