/*
 * Drives the background monitoring page through its buttons and public calls over a fake platform,
 * then checks the effects in the model records, the manager's bound window, the log and the
 * recorded message boxes. Modal steps are replaced by hooks: a dialog runner for the window
 * choice, a stored callback for the colour, and a simulated drag for regions. Window captures
 * finish outside the test's control, so a test waits in real time until the dispatcher holds a
 * task and then pumps it by hand. Page, model and manager share one set of fixture members, whose
 * declaration order matters.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cards_fixture.h"
#include "input/click_handler.h"
#include "input/input_controller.h"
#include "modules/alarm_module.h"
#include "modules/background_manager.h"
#include "modules/module_context.h"
#include "platform/fake/fake_platform.h"
#include "recognition/ocr_engine.h"
#include "recognition/recognizers.h"
#include "ui/pages/background/background_tab.h"
#include "ui/pages/home/home_page.h"
#include "ui/shell/widgets.h"
#include "vision/screenshot_manager.h"

using namespace zerivo;
using namespace zerivo::ui;

namespace {

// Reads nothing: the page never asks for text.
class NoOcrEngine final : public OcrEngine {
public:
    std::optional<std::string> read_text(const cv::Mat&, const std::string&, const OcrOptions&,
                                         std::string* = nullptr) override {
        return std::nullopt;
    }
    std::optional<std::vector<OcrWord>> read_words(const cv::Mat&, const std::string&,
                                                   const OcrOptions&,
                                                   std::string* = nullptr) override {
        return std::nullopt;
    }
};

// Outer and client rectangles are the same, so the window has no frame or title bar. A
// window-relative point is therefore the screen point minus the origin passed in, which the region
// test depends on.
platform::FakeWindow make_window(WindowId id, std::string title, platform::Rect outer) {
    platform::FakeWindow w;
    w.info.id = id;
    w.info.title = std::move(title);
    w.info.outer = outer;
    w.info.client = outer;
    w.content.width = outer.width;
    w.content.height = outer.height;
    // Three bytes for each pixel, all 90, give a plain grey picture. The cast comes first so that
    // the whole product is computed as size_t: 400 x 200 gives 240000 bytes.
    w.content.pixels.assign(static_cast<std::size_t>(outer.width) * outer.height * 3, 90);
    return w;
}

// Polls (real time, 1 ms steps) until the condition holds; false after the timeout.
bool wait_until(const std::function<bool()>& cond,
                std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    // The steady clock is used because the fixture's clock_ is virtual and does not measure the
    // worker's real time.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        // The deadline is looked at only after the condition has failed, so the condition is
        // tested at least once even with a zero timeout.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The page over the fake platform with a real background manager, the model starting without
// background groups (as the configuration loader leaves it before it adds any).
class BackgroundTabTest : public page_test::PageFixture {
protected:
    // Building is kept out of SetUp so that a test can change the platform's capabilities and call
    // build() again for a page that sees them.
    void SetUp() override { build(); }
    // The page goes here, while the manager, the model and the stored picker callback are all
    // still alive.
    void TearDown() override { tab_.reset(); }

    void build() {
        // On a second call the new page is constructed before the assignment destroys the old one,
        // so both exist for a moment. The hooks below belong to one page and must be set again on
        // each build.
        tab_ = std::make_unique<BackgroundTab>(env_, manager_);
        // Instead of opening a picker, the hook keeps the page's callback. The test calls it later
        // with the colour of its choice, or leaves it uncalled to keep the choice open.
        tab_->set_color_picker([this](ColorCallback cb) { picker_ = std::move(cb); });
        tab_->resize(1000, 600);
    }

    void bind(WindowId id, const std::string& title, platform::Rect outer) {
        // The window must exist on the platform before it is selected, because selecting it also
        // starts a preview capture. Tests that ignore the preview simply leave the resulting task
        // unpumped.
        platform_.add_window(make_window(id, title, outer));
        tab_->select_window(id, title);
    }

    const BackgroundCard& card(std::size_t i) {
        const BackgroundCard* c = tab_->background_card(i);
        // EXPECT is used because ASSERT needs a function returning void. A wrong index is thus
        // recorded as a failure, and the empty card returned below avoids dereferencing null here.
        EXPECT_NE(c, nullptr) << "no card " << i;
        static const BackgroundCard none;
        return c ? *c : none;
    }
    std::string title(std::size_t i) { return card(i).card.title->text().toStdString(); }
    std::string status() const { return model_.settings.bg_window_status_var->get(); }

    // SDL's silent driver, set before the alarm opens the mixer.
    struct SilentAudio {
        // Members are initialised in declaration order, so audio_ has to stay above alarm_ for the
        // variable to be set in time.
        SilentAudio() { qputenv("SDL_AUDIODRIVER", QByteArray("dummy")); }
    } audio_;
    // The order of these members is the order of wiring: input_ takes platform_, clicks_ takes
    // input_, ctx_ takes all of them and manager_ takes ctx_. Destruction runs backwards, so
    // nothing is destroyed before the objects that hold a reference to it.
    platform::FakePlatform platform_;
    AppState state_;
    AtomicBool stopped_;
    InputController input_{platform_, clock_, InputController::Hooks{env_.log, {}}};
    ClickHandler clicks_{input_, state_, stopped_, env_.log};
    ScreenshotManager screenshots_{platform_.screen(), clock_};
    NoOcrEngine engine_;
    NumberCache number_cache_;
    AlarmModule alarm_{AlarmContext{"/nonexistent-zerivo-resources",
                                    model_.settings.alarm_sound_path, model_.settings.alarm_volume,
                                    env_.log}};
    // The message callback writes into the same boxes_ list, in the same "title/text" form, as the
    // page's own callback. Warnings from the manager and from the page can therefore be checked
    // alike.
    ModuleContext ctx_{
        clock_,
        dispatcher_,
        env_.log,
        state_,
        stopped_,
        model_,
        input_,
        clicks_,
        screenshots_,
        engine_,
        number_cache_,
        alarm_,
        [] { return true; },
        [this](const std::string& t, const std::string& m) { boxes_.push_back(t + "/" + m); },
        {},
        {}};
    BackgroundManager manager_{ctx_, platform_};
    std::unique_ptr<BackgroundTab> tab_;
    // Empty until a colour button has been clicked, so a test must check it before calling it.
    ColorCallback picker_;
};

// Twenty characters are shown whole; anything longer keeps the first twenty and gains "...". The
// Chinese cases matter because each of these characters takes three bytes in UTF-8, so the
// twenty-character title is 60 bytes long and a limit counted in bytes would cut it.
TEST(BackgroundStatusText, CutsLongTitlesByCharacters) {
    const std::string twenty = "一二三四五六七八九十一二三四五六七八九十";
    const struct {
        std::string title;
        std::string status;
    } cases[] = {
        {"Game", "已绑定: Game"},
        {twenty, "已绑定: " + twenty},
        {twenty + "甲乙三四五", "已绑定: " + twenty + "..."},
        {"abcdefghijklmnopqrstuvwxy", "已绑定: abcdefghijklmnopqrst..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bound_status_text(c.title), c.status) << c.title;
    }
}

TEST(ChoiceDialogPosition, CentredOverTheWindowOrTheScreen) {
    // The dialog is 400 x 300, so half of it, 200 and 150, is taken from the window's centre:
    // (625, 400) becomes (425, 250).
    EXPECT_EQ(choice_dialog_position(QRect(100, 50, 1050, 700), QRect(0, 0, 1920, 1080)),
              QPoint(100 + 525 - 200, 50 + 350 - 150));
    // A window that reports a size below 100 counts as 1050 x 700 centred on the screen.
    EXPECT_EQ(choice_dialog_position(QRect(0, 0, 1, 1), QRect(0, 0, 1920, 1080)),
              QPoint(435 + 525 - 200, 190 + 350 - 150));
}

TEST_F(BackgroundTabTest, OneMatchIsBoundWithoutAskingAndTheLogKeepsTheFullTitle) {
    const std::string title = "魔兽世界客户端窗口测试标题一二三四五六七八九十甲乙";  // 25 chars
    platform_.add_window(make_window(1, "记事本", {0, 0, 300, 200}));
    platform_.add_window(make_window(42, title, {100, 50, 400, 200}));
    bool dialog = false;
    // The runner only notes that it was called. With a single match the page must bind directly,
    // so the flag has to stay false.
    tab_->set_dialog_runner([&dialog](QDialog&) { dialog = true; });
    // The spaces around the keyword must be trimmed before the search, since the title contains
    // none.
    model_.settings.bg_window_title_var->set("  客户端窗口 ");

    tab_->find_button()->click();

    EXPECT_FALSE(dialog);
    EXPECT_EQ(manager_.target_hwnd(), std::optional<WindowId>(42));
    // The status keeps 20 of the 25 characters, ending at "七", while the log line checked below
    // carries the title uncut.
    EXPECT_EQ(status(), "已绑定: 魔兽世界客户端窗口测试标题一二三四五六七...");
    EXPECT_EQ(tab_->status_label()->text().toStdString(), status());
    EXPECT_EQ(log_.back(), "已绑定目标窗口: [42] " + title);
    EXPECT_TRUE(boxes_.empty());
}

// The two failures differ in the status they leave: a keyword of blanks is refused before any
// search and leaves "未绑定", whereas a search without a match changes it to "未找到窗口". Neither binds a
// window.
TEST_F(BackgroundTabTest, SearchWithoutKeywordOrMatchWarns) {
    platform_.add_window(make_window(1, "记事本", {0, 0, 300, 200}));
    model_.settings.bg_window_title_var->set("   ");
    tab_->find_target_window();
    EXPECT_EQ(boxes_, std::vector<std::string>{"警告/请输入窗口标题关键字"});
    EXPECT_EQ(status(), "未绑定");

    boxes_.clear();
    model_.settings.bg_window_title_var->set("Game");
    tab_->find_target_window();
    EXPECT_EQ(boxes_, std::vector<std::string>{"警告/未找到标题包含 'Game' 的窗口"});
    EXPECT_EQ(status(), "未找到窗口");
    EXPECT_FALSE(manager_.target_hwnd());
}

TEST_F(BackgroundTabTest, SeveralMatchesAreChosenInTheDialog) {
    platform_.add_window(make_window(7, "Game A", {0, 0, 300, 200}));
    platform_.add_window(make_window(8, "game B", {0, 0, 300, 200}));
    // Upper case on purpose: the titles "Game A" and "game B" both match, so the search has to
    // ignore case.
    model_.settings.bg_window_title_var->set("GAME");

    enum class Act { ok_on_second, double_click_first, cancel };
    const struct {
        Act act;
        std::optional<WindowId> bound;
    } cases[] = {
        {Act::ok_on_second, 8},
        {Act::double_click_first, 7},
        {Act::cancel, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case starts unbound. Without this the cancel case would still see window 7 from the
        // double click before it and could not show that cancelling binds nothing.
        manager_.set_target_window(std::nullopt);
        boxes_.clear();
        bool ran = false;
        // The runner is called during find_target_window() and plays the user's part before
        // returning. It captures c and ran by reference, so it is installed anew on each pass. A
        // failed ASSERT inside leaves only the lambda, and the checks after the search still run.
        tab_->set_dialog_runner([&](QDialog& d) {
            ran = true;
            // A cast to a reference throws std::bad_cast if the page hands over another kind of
            // dialog, which fails the test at once.
            auto& dialog = dynamic_cast<WindowChoiceDialog&>(d);
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择目标窗口"));
            EXPECT_EQ(dialog.size(), QSize(400, 300));
            QListWidget* list = dialog.list();
            ASSERT_EQ(list->count(), 2);
            EXPECT_EQ(list->item(0)->text(), QStringLiteral("[7] Game A"));
            EXPECT_EQ(list->item(1)->text(), QStringLiteral("[8] game B"));
            dialog.show();
            // "确定" with nothing selected: the warning, and the dialog stays.
            dialog.ok_button()->click();
            EXPECT_EQ(boxes_, std::vector<std::string>{"警告/请选择一个窗口"});
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_FALSE(dialog.chosen());
            switch (c.act) {
                case Act::ok_on_second:
                    list->setCurrentRow(1);
                    dialog.ok_button()->click();
                    break;
                case Act::double_click_first:
                    // The signal is emitted directly, so the test needs no mouse position and does
                    // not depend on how the list is laid out.
                    emit list->itemDoubleClicked(list->item(0));
                    break;
                case Act::cancel:
                    dialog.cancel_button()->click();
                    break;
            }
            EXPECT_FALSE(dialog.isVisible());
        });
        tab_->find_target_window();
        EXPECT_TRUE(ran);
        EXPECT_EQ(manager_.target_hwnd(), c.bound) << static_cast<int>(c.act);
    }
}

TEST_F(BackgroundTabTest, NewCardsShowTheirTypesInitialValues) {
    tab_->add_button("ocr")->click();
    tab_->add_button("image")->click();
    tab_->add_button("color")->click();
    ASSERT_EQ(tab_->cards().size(), 3u);
    EXPECT_EQ(title(0), "监控组1 - 文字");
    EXPECT_EQ(title(1), "监控组2 - 图像");
    EXPECT_EQ(title(2), "监控组3 - 颜色");
    // One deferred save for each added group.
    EXPECT_EQ(deferred_saves_, 3);

    EXPECT_EQ(card(0).region_field->text(), QStringLiteral("未选择区域"));
    EXPECT_EQ(field_text(card(0).card.frame, "keyField"), QString());
    EXPECT_EQ(field_text(card(0).card.frame, "delayMin"), QStringLiteral("100"));
    EXPECT_EQ(field_text(card(0).card.frame, "delayMax"), QStringLiteral("200"));
    EXPECT_EQ(field_text(card(1).card.frame, "thresholdField"), QStringLiteral("80"));
    EXPECT_EQ(card(1).image_field->text(), QStringLiteral("未选择"));
    EXPECT_EQ(card(1).image_preview->text(), QStringLiteral("预览"));
    EXPECT_EQ(field_text(card(2).card.frame, "toleranceField"), QStringLiteral("10"));
    EXPECT_EQ(card(2).color_display->text(), QStringLiteral("未选择"));
    EXPECT_EQ(card(2).color_display->property("fill").toString(), QStringLiteral("gray"));
    // Only the image card crops, only the colour card picks a colour.
    EXPECT_EQ(card(0).crop_button, nullptr);
    EXPECT_EQ(card(0).color_button, nullptr);
    EXPECT_EQ(card(2).image_button, nullptr);
}

TEST_F(BackgroundTabTest, FifteenGroupsAtMostAndTheNextAfterADeletionIsNumberedFifteen) {
    const char* types[] = {"ocr", "image", "color"};
    for (int i = 0; i < 15; ++i) {
        // The index runs through the three types in turn, which gives five groups of each.
        ASSERT_TRUE(tab_->add_background_group(types[i % 3]));
    }
    // Trying every type shows that the limit counts all groups together: with five of each, a
    // limit per type would not refuse them.
    for (const char* type : types) {
        tab_->add_button(type)->click();
    }
    EXPECT_EQ(boxes_, std::vector<std::string>(3, "警告/监控组数量已达上限（15个）"));
    EXPECT_EQ(model_.background_groups.size(), 15u);
    EXPECT_EQ(tab_->cards().size(), 15u);

    // Deleting position 3 takes the counter from 15 down to 14, so the next group gets number 15
    // and not 16. Positions count from 0 and numbers from 1, hence position 14 holds index 15.
    ASSERT_TRUE(tab_->delete_background_group(3, false));
    EXPECT_EQ(model_.bg_group_counter, 14);
    tab_->add_button("image")->click();
    EXPECT_EQ(model_.background_groups.size(), 15u);
    EXPECT_EQ(title(14), "监控组15 - 图像");
    EXPECT_EQ(model_.background_groups.at(14)->index, 15);
    EXPECT_EQ(model_.bg_group_counter, 15);
}

TEST_F(BackgroundTabTest, DeletingTheFirstRenumbersAndButtonsKeepTheirOwnRecords) {
    tab_->add_background_group("ocr");
    tab_->add_background_group("image");
    tab_->add_background_group("color");
    // The shared pointers keep hold of the records themselves, so the checks after the deletion
    // can tell a renumbered record from a different one at the same position.
    const auto image = model_.background_groups.at(1);
    const auto color = model_.background_groups.at(2);
    bind(9, "Game", {0, 0, 800, 600});
    QPushButton* first_delete = card(0).card.delete_button;

    answer_ = false;
    first_delete->click();
    EXPECT_EQ(boxes_, std::vector<std::string>{"确认/确定要删除该监控组吗？"});
    EXPECT_EQ(model_.background_groups.size(), 3u);

    answer_ = true;
    first_delete->click();
    // Delivers the pending deleteLater() calls, which would otherwise wait for an event loop that
    // the test does not run. The remaining buttons are then used with the deleted card really
    // gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(model_.background_groups.size(), 2u);
    EXPECT_EQ(title(0), "监控组1 - 图像");
    EXPECT_EQ(title(1), "监控组2 - 颜色");
    EXPECT_EQ(image->index, 1);
    EXPECT_EQ(color->index, 2);
    EXPECT_EQ(model_.bg_group_counter, 2);

    // The colour card's buttons now act on position 1, its record's place.
    card(1).region_button->click();
    EXPECT_EQ(tab_->region_group_index(), std::optional<std::size_t>(1));
    // The bound window starts at (0, 0), so the screen coordinates of the drag are stored
    // unchanged.
    drag({10, 20}, {110, 120});
    EXPECT_EQ(color->region_var->get(), "(10, 20) - (110, 120)");
    EXPECT_EQ(image->region_var->get(), "未选择区域");
    card(1).color_button->click();
    // The picker callback is not called here, so the choice stays open and the page still holds
    // its target position.
    EXPECT_EQ(tab_->color_group_index(), std::optional<std::size_t>(1));
    card(0).crop_button->click();
    EXPECT_EQ(tab_->crop_group_index(), std::optional<std::size_t>(0));
    EXPECT_EQ(selector_.target_index(SelectionKind::bg_crop), std::optional<int>(0));
}

TEST_F(BackgroundTabTest, RegionIsStoredRelativeToTheWindowWithItsRatio) {
    tab_->add_background_group("ocr");
    bind(5, "Game", {100, 50, 400, 200});
    const auto before = deferred_saves_;

    card(0).region_button->click();
    EXPECT_EQ(log_.back(), "开始后台监控区域区域选择...");
    // The request to choose on the target window must come before the line saying that the
    // selection has begun.
    EXPECT_EQ(log_[log_.size() - 2], "请在目标窗口上选择监控区域...");
    // Subtracting the window's origin (100, 50) turns (150, 80) - (250, 130) into (50, 30) - (150,
    // 80). Divided by the size 400 x 200, that is the ratio 0.125, 0.15, 0.375, 0.4.
    drag({150, 80}, {250, 130});

    const auto g = model_.background_groups.at(0);
    EXPECT_EQ(g->region.get(), std::optional<WindowRegion>(WindowRegion{50, 30, 150, 80}));
    EXPECT_EQ(g->region_var->get(), "(50, 30) - (150, 80)");
    EXPECT_EQ(card(0).region_field->text(), QStringLiteral("(50, 30) - (150, 80)"));
    EXPECT_EQ(g->region_ratio.get(), std::optional<RatioRegion>(RatioRegion{
                                         50.0 / 400, 30.0 / 200, 150.0 / 400, 80.0 / 200}));
    EXPECT_EQ(log_.back(), "监控组1已选择区域: 相对坐标(50, 30) - (150, 80)");
    EXPECT_EQ(deferred_saves_, before + 1);
    EXPECT_FALSE(tab_->region_group_index());

    // A region whose group went while the overlay was open is dropped.
    card(0).region_button->click();
    ASSERT_TRUE(tab_->delete_background_group(0, false));
    // Counted after the deletion, so that only a line logged by the save itself could change the
    // number.
    const auto lines = log_.size();
    tab_->save_bg_region({1, 2, 30, 40});
    EXPECT_EQ(log_.size(), lines);
}

TEST_F(BackgroundTabTest, RegionAndCropNeedABoundWindowColourDoesNot) {
    tab_->add_background_group("image");
    tab_->add_background_group("color");

    // Each refused click must give exactly one warning and open no overlay. The checks after the
    // loop make sure that no target position is left behind for a later selection.
    for (QPushButton* b : {card(0).region_button, card(0).crop_button, card(1).region_button}) {
        boxes_.clear();
        b->click();
        EXPECT_EQ(boxes_, std::vector<std::string>{"警告/请先绑定目标窗口"});
        EXPECT_FALSE(selector_.is_selecting());
    }
    EXPECT_FALSE(tab_->region_group_index());
    EXPECT_FALSE(tab_->crop_group_index());

    boxes_.clear();
    const auto before = deferred_saves_;
    card(1).color_button->click();
    EXPECT_EQ(log_.back(), "开始选择目标颜色...");
    // Calling an empty std::function would throw, so the test stops here if the page never asked
    // for a colour.
    ASSERT_TRUE(picker_);
    picker_(12, 200, 255);
    EXPECT_TRUE(boxes_.empty());
    const auto g = model_.background_groups.at(1);
    EXPECT_EQ(g->target_color.get(), std::optional<RgbColor>(RgbColor{12, 200, 255}));
    EXPECT_EQ(g->color_var->get(), "RGB(12, 200, 255)");
    EXPECT_EQ(card(1).color_display->text(), QStringLiteral("RGB(12, 200, 255)"));
    // Each channel becomes two lower-case hex digits: 12 is 0c, 200 is c8 and 255 is ff.
    EXPECT_EQ(card(1).color_display->property("fill").toString(), QStringLiteral("#0cc8ff"));
    EXPECT_EQ(deferred_saves_, before + 1);
    EXPECT_FALSE(tab_->color_group_index());
}

TEST_F(BackgroundTabTest, PreviewIsScaledOffTheGuiThreadAndShownThere) {
    // Nothing is captured without a bound window.
    tab_->update_window_preview(3);
    EXPECT_EQ(dispatcher_.pending(), 0u);

    bind(3, "Game", {0, 0, 800, 600});
    // A waiting task means the picture is ready but not yet shown. The label must still carry its
    // placeholder until pump() runs the task on this thread.
    ASSERT_TRUE(wait_until([this] { return dispatcher_.pending() > 0; }));
    EXPECT_EQ(tab_->window_preview()->text(), QStringLiteral("窗口预览"));
    EXPECT_FALSE(tab_->window_preview_image());
    dispatcher_.pump();
    ASSERT_TRUE(tab_->window_preview_image());
    EXPECT_EQ(tab_->window_preview_image()->cols, BG_PREVIEW_WIDTH);
    EXPECT_EQ(tab_->window_preview_image()->rows, BG_PREVIEW_HEIGHT);
    EXPECT_EQ(tab_->window_preview()->pixmap().size(), QSize(196, 116));
    EXPECT_TRUE(tab_->window_preview()->text().isEmpty());

    // A window that cannot be captured only logs.
    auto hidden = make_window(4, "Hidden", {0, 0, 300, 200});
    hidden.capturable = false;
    platform_.add_window(hidden);
    tab_->select_window(4, "Hidden");
    ASSERT_TRUE(wait_until([this] { return dispatcher_.pending() > 0; }));
    dispatcher_.pump();
    EXPECT_EQ(log_.back(), "窗口截图失败: 无法获取窗口图像");
    // The failed capture leaves the picture of the previous window in place.
    EXPECT_EQ(tab_->window_preview()->pixmap().size(), QSize(196, 116));
}

TEST_F(BackgroundTabTest, APictureArrivingAfterThePageWentIsDropped) {
    bind(3, "Game", {0, 0, 800, 600});
    // Waiting first makes sure the task is already queued when the page is destroyed; otherwise
    // the late arrival would not be tested.
    ASSERT_TRUE(wait_until([this] { return dispatcher_.pending() > 0; }));
    tab_.reset();
    EXPECT_EQ(dispatcher_.pump(), 1);  // runs, and must not touch the page
}

TEST_F(BackgroundTabTest, UnsupportedSystemSaysSoAtTheTop) {
    EXPECT_EQ(tab_->unsupported_label(), nullptr);

    auto caps = platform_.capabilities();
    caps.capture_covered_windows = false;
    platform_.set_capabilities(caps);
    // The page of SetUp was built with full capabilities, so a new one is needed for the banner to
    // appear.
    build();
    QLabel* banner = tab_->unsupported_label();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->text().toStdString(), BG_UNSUPPORTED_TEXT);
    // isVisible() is true only once the page itself is shown, and the events are processed so that
    // the layout has given the widgets their positions before they are compared.
    tab_->show();
    QApplication::processEvents();
    EXPECT_TRUE(banner->isVisible());
    // mapTo() converts the button's corner to page coordinates, so the comparison holds even if
    // the button is nested in other widgets.
    EXPECT_LT(banner->geometry().bottom(), tab_->find_button()->mapTo(tab_.get(), QPoint()).y());
}

// Where a covered window cannot be watched, the home page's stored "background" switch stays as
// the configuration holds it, shown disabled, and the global start's call of the module still
// runs nothing.
TEST_F(BackgroundTabTest, UnsupportedSystemKeepsTheStoredSwitchAndStartsNothing) {
    auto caps = platform_.capabilities();
    caps.capture_covered_windows = false;
    platform_.set_capabilities(caps);
    const BoolVarPtr stored = model_.settings.module_check_vars.at("background");
    stored->set(true);
    HomePageContext home_ctx;
    // The home page gets the same shared variables as the model, so a write from its switch would
    // show up in stored.
    home_ctx.module_check_vars = model_.settings.module_check_vars;
    HomePage home(home_ctx, dispatcher_);
    ToggleSwitch* sw = home.module_switches().at("background");

    ASSERT_FALSE(manager_.supported());
    home.set_module_unavailable("background");  // what the page's wiring does here
    dispatcher_.pump();
    EXPECT_TRUE(stored->get());
    EXPECT_TRUE(sw->isChecked());
    EXPECT_FALSE(sw->isEnabled());

    // An enabled group with a region and a bound window are set up so that the missing capability
    // is what stops the start, and not an incomplete configuration.
    tab_->add_background_group("ocr");
    const auto g = model_.background_groups.at(0);
    g->enabled->set(true);
    g->region.set(WindowRegion{0, 0, 50, 50});
    platform_.add_window(make_window(5, "Game", {0, 0, 400, 200}));
    manager_.set_target_window(5);
    boxes_.clear();
    EXPECT_EQ(manager_.start(), 0);
    EXPECT_FALSE(manager_.running());
    EXPECT_EQ(boxes_, std::vector<std::string>{std::string("警告/") + BG_UNSUPPORTED_TEXT});
    // Pumped once more so that a change to the stored switch queued by the refused start would be
    // seen by the last check.
    dispatcher_.pump();
    EXPECT_TRUE(stored->get());
}

}  // namespace
