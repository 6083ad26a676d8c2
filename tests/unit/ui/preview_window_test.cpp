// The "测试" button of the group cards: it runs the group's own look through the page's preview
// service, waits while the look runs, and opens the outcome window; the runner hands outcomes to
// the GUI thread on a thread that keeps its OCR engines between presses; the picture marks the
// find where it lies on the enlarged capture.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "../recognition/recognition_test_support.h"
#include "cards_fixture.h"
#include "platform/fake/fake_platform.h"
#include "platform/thread_stop.h"
#include "ui/pages/image/image_tab.h"
#include "ui/pages/number/number_tab.h"
#include "ui/pages/ocr/ocr_tab.h"
#include "ui/pages/preview_window.h"
#include "vision/screenshot_manager.h"

namespace zerivo::ui::page_test {
namespace {

// Reads the same line from every image: a number for the number regions' whitelist, text else.
class FixedOcrEngine final : public OcrEngine {
public:
    std::optional<std::string> read_text(const cv::Mat&, const std::string&,
                                         const OcrOptions& options, std::string*) override {
        return options.variables.count("tessedit_char_whitelist") != 0 ? "120/400" : "BOSS here";
    }
    std::optional<std::vector<OcrWord>> read_words(const cv::Mat&, const std::string&,
                                                   const OcrOptions&, std::string*) override {
        return std::vector<OcrWord>{{5, 4, 4, 30, 12, "BOSS"}};
    }
};

// Puts the group cards in front of a fake 400 x 300 screen with one coloured square. The look runs
// during the button press on the test's own thread, but its outcome is parked in pending_, so a
// test can examine the waiting state before it lets the outcome through.
class PreviewButtonTest : public PageFixture {
protected:
    PreviewButtonTest() {
        platform_.set_monitors({{0, 0, 400, 300, true}});
        platform_.fill_screen(30, 30, 30);
        // The square covers 100 to 119 in both directions and so lies inside the regions that the
        // tests use, such as 90, 90, 150, 130.
        platform_.fill_rect(100, 100, 20, 20, 250, 5, 128);
        // Runs the look at once and keeps the outcome until the test lets it through.
        env_.preview = [this](PreviewLook look, std::function<void(GroupPreviewResult)> show) {
            ++looks_;
            // The capture's initialiser calls look() right here, while show() waits for pending_
            // to be called. The lambda is mutable because it moves the result out, so each
            // pending_ is good for one call.
            pending_ = [r = look(preview_), show]() mutable { show(std::move(r)); };
        };
    }
    // The outcome windows are top-level widgets and can outlive the page that opened them. Any
    // left over is deleted here, so that open_window() in a later test cannot find it.
    // topLevelWidgets() returns a list of its own, which the deletions do not alter.
    ~PreviewButtonTest() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "previewWindow") {
                delete w;
            }
        }
    }

    static QDialog* open_window() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Visibility matters because a closed window may still exist until its deletion is
            // processed.
            if (w->objectName() == "previewWindow" && w->isVisible()) {
                return qobject_cast<QDialog*>(w);
            }
        }
        return nullptr;
    }

    platform::FakePlatform platform_;
    // Members are built in the order of declaration, and this one and preview_ are made from those
    // above them, so platform_ and engine_ must stay in front.
    ScreenshotManager screenshots_{platform_.screen(), clock_};
    FixedOcrEngine engine_;
    GroupPreview preview_{{screenshots_, engine_, platform_.windows(), clock_}};
    int looks_ = 0;
    std::function<void()> pending_;
};

TEST_F(PreviewButtonTest, EveryCardTestsItsOwnGroupAndShowsTheOutcomeWithoutPressing) {
    auto text = model_.add_ocr_group();
    text->region.set(Region{90, 90, 150, 130});
    text->keywords->set("boss");
    text->enabled->set(false);  // a switched-off group can be tried too
    auto number = model_.add_number_region();
    number->region.set(Region{90, 90, 150, 130});
    number->threshold->set("200");
    auto image = model_.add_image_group();
    image->region.set(Region{50, 50, 200, 200});
    cv::Mat templ(20, 20, CV_8UC3, cv::Scalar(128, 5, 250));  // BGR of the painted square
    image->template_image.set(templ);
    // The field holds a percentage: 80 appears as 0.800 in the outcome. The template has the same
    // size and colour as the square on the screen, hence the best match of 1.000.
    image->threshold->set("80");

    OcrTab ocr(env_);
    NumberTab numbers(env_);
    ImageTab images(env_);
    struct Case {
        QWidget* page;
        QString title;
        QString first_line;
    };
    const Case cases[] = {
        {&ocr, "测试 - 识别组 1", "识别结果: 'BOSS here'（语言: eng）"},
        {&numbers, "测试 - 识别组 1", "识别结果: '120/400'"},
        {&images, "测试 - 检测组 1", "最高匹配度: 1.000（阈值: 0.800）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        auto* button = c.page->findChild<AnimatedButton*>("testButton");
        ASSERT_NE(button, nullptr);
        // When click() returns, the look has already run but its outcome has not been shown, so
        // the button must be disabled and no window open.
        button->click();
        EXPECT_FALSE(button->isEnabled());  // waits for its look
        EXPECT_EQ(open_window(), nullptr);
        ASSERT_TRUE(pending_);
        pending_();
        // Emptied so that the check of pending_ in the next round can pass only if that card's
        // button started a look of its own.
        pending_ = nullptr;
        EXPECT_TRUE(button->isEnabled());
        QDialog* window = open_window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), c.title);
        auto* lines = window->findChild<QLabel*>("previewText");
        ASSERT_NE(lines, nullptr);
        EXPECT_EQ(lines->text().split('\n').front(), c.first_line);
        EXPECT_TRUE(lines->text().contains(QStringLiteral("耗时: 截图")));
        EXPECT_NE(window->findChild<QLabel*>("captureImage"), nullptr);
        window->close();
        // No event loop runs here, so a deletion that closing has posted would stay queued.
        // Sending it now keeps this window out of the next round.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(looks_, 3);
    // All three looks had something to find, yet the fake platform recorded no events and no save
    // was requested: trying a group only looks.
    EXPECT_TRUE(platform_.events().empty());
    EXPECT_EQ(deferred_saves_, 0);
}

TEST_F(PreviewButtonTest, TheRunnerHandsTheOutcomeToTheGuiThreadUnlessItIsGone) {
    // The second round destroys the runner after the outcome has been queued but before it is
    // delivered.
    for (const bool destroyed_first : {false, true}) {
        SCOPED_TRACE(destroyed_first ? "runner gone first" : "runner alive");
        bool shown = false;
        auto runner = std::make_unique<PreviewRunner>(
            GroupPreview::Services{screenshots_, engine_, platform_.windows(), clock_},
            dispatcher_);
        runner->run(
            [](const GroupPreview&) {
                GroupPreviewResult r;
                r.lines = {"done"};
                return r;
            },
            [&](GroupPreviewResult r) { shown = r.lines == std::vector<std::string>{"done"}; });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Waits for the look's thread to queue its outcome without pumping, so nothing can be
        // shown yet. The limit of two seconds turns a lost outcome into a failed check instead of
        // a hang.
        while (dispatcher_.pending() == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(shown);  // not on the look's own thread
        if (destroyed_first) {
            runner.reset();
        }
        // In the second round the queued outcome comes up for delivery with its runner already
        // gone, and the callback must not be called.
        dispatcher_.pump();
        EXPECT_EQ(shown, !destroyed_first);
    }
}

// Pumps the GUI thread's queue until `done` holds (a few seconds at most).
template <class Done>
void pump_until(ManualDispatcher& dispatcher, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before each pump, since the callbacks that make it true run inside
    // pump() on this thread. Running out of time is not reported, so the caller has to check the
    // condition again.
    while (!done() && std::chrono::steady_clock::now() < end) {
        dispatcher.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(PreviewButtonTest, PressesAfterTheFirstReadWithTheEngineItLoaded) {
    if (test::installed_tesseract().empty()) {
        GTEST_SKIP() << "Tesseract is not installed";
    }
    LibraryOcrEngine library(test::installed_engine_config());
    PreviewRunner runner(GroupPreview::Services{screenshots_, library, platform_.windows(), clock_},
                         dispatcher_);
    auto number = model_.add_number_region();
    number->region.set(Region{90, 90, 150, 130});
    // The counter belongs to the class, not to one engine, so loads from earlier tests may be in
    // it. Only the difference from this point counts.
    const long long loads_before = LibraryOcrEngine::loads();
    int shown = 0;
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        // The look runs on the runner's thread and keeps its own copy of the handle to the record.
        // The outcome callback runs in this thread's pump, so the plain int it raises needs no
        // lock.
        runner.run([number](const GroupPreview& p) { return p.number(*number); },
                   [&](GroupPreviewResult r) {
                       EXPECT_EQ(r.error, "");
                       ++shown;
                   });
        pump_until(dispatcher_, [&] { return shown == press; });
        ASSERT_EQ(shown, press);
        // The first press loads the engine and brings the difference to 1. It must still be 1
        // after the second and third, which shows that the engine is kept between presses.
        EXPECT_EQ(LibraryOcrEngine::loads() - loads_before, 1);
    }
}

TEST_F(PreviewButtonTest, TheRunnersEndStopsTheLookUnderWayAndDropsTheWaitingOnes) {
    auto runner = std::make_unique<PreviewRunner>(
        GroupPreview::Services{screenshots_, engine_, platform_.windows(), clock_}, dispatcher_);
    std::promise<void> started;
    // Both flags are written by looks on the runner's thread and read here, so they are atomic.
    // The variable shown is written only by callbacks in pump() on this thread.
    std::atomic<bool> stopped{false};
    std::atomic<bool> second_ran{false};
    bool shown = false;
    runner->run(
        [&](const GroupPreview&) {
            started.set_value();
            // Half a second, unless the runner's end stops the look first.
            RealClock::instance().sleep_for(std::chrono::milliseconds(500));
            // Read after the sleep on the look's own thread: it is true only if the runner's end
            // asked for the stop before the look got this far.
            stopped = platform::stop_requested();
            return GroupPreviewResult{};
        },
        [&](GroupPreviewResult) { shown = true; });
    runner->run(
        [&](const GroupPreview&) {
            second_ran = true;
            return GroupPreviewResult{};
        },
        [&](GroupPreviewResult) { shown = true; });
    // Ensures that the first look is under way and the second still waits behind it. Without this,
    // reset() could come before the first look starts, and stopped would stay false.
    started.get_future().wait();
    // The checks below need reset() to return only after the running look has ended, because that
    // look writes to locals of this test.
    runner.reset();
    // Pumped after the end to show that no outcome reaches its callback, not even one that was
    // already queued.
    dispatcher_.pump();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(second_ran);
    EXPECT_FALSE(shown);
}

TEST(PreviewPicture, SmallCapturesAreEnlargedAndTheFindIsMarkedWhereItLies) {
    GroupPreviewResult r;
    r.capture = cv::Mat(10, 20, CV_8UC3, cv::Scalar(0, 0, 0));
    r.box = cv::Rect(2, 2, 5, 4);
    // Enlarged eight times, pixel (15, 5) covers 120 to 127 across and 40 to 47 down. The cross is
    // centred on the pixel's middle at (124, 44), not on its corner.
    r.point = PixelPos{15, 5};
    const QImage shown = preview_picture(r);
    ASSERT_EQ(shown.size(), QSize(160, 80));             // 20 px wide, enlarged eightfold
    const QColor edge = shown.pixelColor(16, 24);        // the box's left edge at x = 2 * 8
    const QColor inside = shown.pixelColor(30, 26);      // inside the box: the capture
    const QColor cross = shown.pixelColor(124 + 6, 44);  // the cross right of (15.5, 5.5) * 8
    // The marks are checked by range, so a blended line still passes, while the inside must be
    // exactly black: the box is an outline and leaves the capture visible.
    EXPECT_GT(edge.red(), 200);
    EXPECT_LT(edge.green(), 100);
    EXPECT_EQ(inside, QColor(0, 0, 0));
    EXPECT_GT(cross.green(), 150);
    EXPECT_LT(cross.red(), 100);
}

}  // namespace
}  // namespace zerivo::ui::page_test
