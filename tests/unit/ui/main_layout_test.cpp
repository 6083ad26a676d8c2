/*
 * Exercises the main window as a whole: navigation, hover, the lock during a run, hot-key capture,
 * the log box and the two-way link between widgets and settings variables. The fixture fills a
 * UiContext, builds the layout from it and shows the window, so tests can act with real mouse and
 * key events and read the result from either side. Writes on the UI thread are checked at once,
 * while writes from a worker thread need the event loop to run first. Tests without the fixture
 * compare the module tables, bind a settings model and try the engine path's choice.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "config/config_schema.h"
#include "config/settings_model.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "core/logging_manager.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/pages.h"
#include "ui/pages/settings/settings_page.h"
#include "ui/shell/app_wiring.h"
#include "ui/shell/log_box.h"
#include "ui/shell/main_layout.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

using namespace zerivo;
using namespace zerivo::ui;

namespace {

// The whole window, built as the program builds it, on Qt's own dispatcher.
class MainLayoutTest : public ::testing::Test {
protected:
    // The dispatcher and the start callback go into ctx_ before MainLayout is built, because pages
    // may copy callbacks at construction and would miss a later assignment.
    void SetUp() override {
        ctx_.dispatcher = &dispatcher_;
        ctx_.home.start_all = [this] { ++starts_; };
        window_.setMinimumSize(950, 600);
        layout_ = new MainLayout(ctx_, &window_);
        // The window takes ownership of the layout here, so layout_ is only a borrowed pointer and
        // the fixture needs no delete of its own.
        window_.setCentralWidget(layout_);
        window_.resize(1050, 700);
        window_.show();
    }

    // Processes events until `done` or about half a second has passed.
    template <class F>
    static bool wait_for(F done) {
        QElapsedTimer t;
        t.start();
        // One pass handles events for at most about 20 ms, so the 500 ms limit is checked often.
        // The condition is evaluated once more after the loop, which catches a change made by the
        // last pass.
        while (!done() && t.elapsed() < 500) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return done();
    }

    // isVisible is true only if the parents are visible as well, so this relies on SetUp having
    // shown the window. More than one id in the result means that pages overlap.
    std::vector<std::string> visible_pages() const {
        std::vector<std::string> out;
        for (const auto& [id, page] : layout_->pages()) {
            if (page->isVisible()) {
                out.push_back(id);
            }
        }
        return out;
    }

    // The dispatcher and the context are declared before the window and so outlive the widgets
    // that were built on them.
    QtDispatcher dispatcher_;
    UiContext ctx_;
    QMainWindow window_;
    MainLayout* layout_ = nullptr;
    int starts_ = 0;
};

TEST_F(MainLayoutTest, EightPagesInSidebarOrderWithHomeShown) {
    ASSERT_EQ(layout_->pages().size(), 8u);
    ASSERT_EQ(layout_->nav_items().size(), 8u);
    EXPECT_EQ(visible_pages(), std::vector<std::string>{"home"});
    EXPECT_TRUE(layout_->nav_items().at("home")->is_active());
    EXPECT_EQ(layout_->current_page(), "home");
    EXPECT_EQ(ctx_.status_var->get(), "就绪");
    EXPECT_EQ(layout_->status_label()->text(), "就绪");
}

// The sidebar is derived from the module pages' table: its items, top to bottom, and the pages'
// placeholders are the window's fixed list.
TEST_F(MainLayoutTest, SidebarListsHomeTheModulePagesAndSettingsInOrder) {
    std::vector<std::string> items;
    QLayout* column = layout_->sidebar()->layout();
    for (int i = 0; i < column->count(); ++i) {
        // Spacers have no widget and other widgets are no NavItem; the cast gives null for both,
        // and they are skipped without shifting the numbering.
        auto* item = qobject_cast<NavItem*>(column->itemAt(i)->widget());
        if (item == nullptr) {
            continue;
        }
        QStringList texts;
        // An item's icon and caption are separate labels; joined by a blank they give one string
        // such as "🏠 首页".
        for (QLabel* label : item->findChildren<QLabel*>()) {
            texts.push_back(label->text());
        }
        items.push_back(texts.join(QLatin1Char(' ')).toStdString());
        // The item was just appended, so size() - 1 is its own position: the first item is
        // compared with row 0 of the table.
        EXPECT_EQ(layout_->nav_items().at(page_table()[items.size() - 1].id), item);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"🏠 首页", "📝 文字识别", "⏱ 定时功能", "🔢 数字识别",
                                               "🖼 图像检测", "🖥 后台监控",
                                               "📜 脚本运行", "⚙ 基本设置"}));
    for (const ModulePage& page : MODULE_PAGES) {
        auto* title =
            layout_->pages().at(std::string(page.id))->findChild<QLabel*>("placeholderTitle");
        ASSERT_NE(title, nullptr) << page.id;
        EXPECT_EQ(title->text().toStdString(), page.label);
    }
}

// Each module page lines up with its row: the row exists, the user switches it on from the
// home page, and its settings are read back from the file. Every row with a switch has a page.
TEST(ModulePages, EachPageIsARowWithASwitchAndALoadedSection) {
    const auto& sections = section_load_order();
    for (const ModulePage& page : MODULE_PAGES) {
        const ModuleEntry* row = find_module(page.id);
        ASSERT_NE(row, nullptr) << page.id;
        // home_slot is the row's place among the home page switches; a negative value means that
        // it has none.
        EXPECT_GE(row->home_slot, 0) << page.id;
        EXPECT_NE(std::find(sections.begin(), sections.end(), row->config_section), sections.end())
            << page.id;
        EXPECT_NE(page.wire, nullptr) << page.id;
    }
    // The opposite direction: the loop above would not notice a row that has a switch but lacks a
    // page, or a page whose row has no switch.
    for (const ModuleEntry& row : MODULE_TABLE) {
        const bool has_page =
            std::any_of(MODULE_PAGES.begin(), MODULE_PAGES.end(),
                        [&](const ModulePage& page) { return page.id == row.name; });
        EXPECT_EQ(has_page, row.home_slot >= 0) << row.name;
    }
}

TEST_F(MainLayoutTest, SwitchingPagesKeepsWhatWasTyped) {
    // The page becomes the parent of the field, so the field lives exactly as long as the page and
    // would vanish if navigation rebuilt it.
    auto* field = new NumericEntry(layout_->pages().at("ocr"));
    layout_->pages().at("ocr")->layout()->addWidget(field);
    layout_->navigate_to("ocr");
    field->setText("42");
    QTest::mouseClick(layout_->nav_items().at("settings"), Qt::LeftButton);
    EXPECT_EQ(visible_pages(), std::vector<std::string>{"settings"});
    EXPECT_EQ(layout_->current_page(), "settings");
    layout_->show_page("ocr");
    // The same pointer, not just the same text, shows that the page was hidden and shown again
    // instead of being created anew.
    EXPECT_EQ(layout_->pages().at("ocr")->findChild<NumericEntry*>(), field);
    EXPECT_EQ(field->text(), "42");
    // show_page was called directly, without a click, and still has to move the highlight from
    // settings to ocr.
    for (const auto& [id, item] : layout_->nav_items()) {
        EXPECT_EQ(item->is_active(), id == "ocr") << id;
    }
}

TEST_F(MainLayoutTest, UnknownPageHidesEverythingAndActivatesNothing) {
    // An id without a page is accepted quietly; there is no fallback to home or to the page shown
    // before.
    layout_->show_page("nope");
    EXPECT_TRUE(visible_pages().empty());
    for (const auto& [id, item] : layout_->nav_items()) {
        EXPECT_FALSE(item->is_active()) << id;
        EXPECT_EQ(item->background(), "transparent") << id;
    }
}

TEST_F(MainLayoutTest, HoverChangesOnlyInactiveItems) {
    auto* home = layout_->nav_items().at("home");
    auto* ocr = layout_->nav_items().at("ocr");
    const QPointF p(5, 5);
    // The same point serves as local, window and global position, as only the kind of event
    // matters. sendEvent delivers it before returning, so the colour can be read at once.
    QEnterEvent enter(p, p, p);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ocr, &enter);
    EXPECT_EQ(ocr->background(), Theme::color("info_light"));
    QApplication::sendEvent(ocr, &leave);
    EXPECT_EQ(ocr->background(), "transparent");
    // home is the active item: leaving it must not clear its background, as it does for ocr two
    // lines earlier.
    QApplication::sendEvent(home, &leave);
    EXPECT_EQ(home->background(), Theme::color("info_light"));
}

TEST_F(MainLayoutTest, FixedPartsKeepTheirSizesWhenTheWindowIsResized) {
    // The last size is below the window's minimum of 950x600, so Qt enlarges it; that is why the
    // window is compared with lower bounds, not with the requested size.
    for (const QSize size : {QSize(1050, 700), QSize(1400, 900), QSize(700, 400)}) {
        window_.resize(size);
        // Layouts are recalculated through posted events, so the heights and widths are read only
        // after those have run.
        QApplication::processEvents();
        EXPECT_GE(window_.width(), 950);
        EXPECT_GE(window_.height(), 600);
        EXPECT_EQ(layout_->header()->height(), 44);
        EXPECT_EQ(layout_->footer()->height(), 28);
        EXPECT_EQ(layout_->sidebar()->width(), 180);
    }
}

TEST_F(MainLayoutTest, LockKeepsRunControlsUsableAndUnlockRestoresOnlyWhatItDisabled) {
    auto* settings = layout_->settings_page();
    auto* home = layout_->home_page();
    auto* path = settings->tesseract_path_field();
    auto* volume = settings->volume_slider();
    auto* busy = settings->shortcut_buttons().at("stop");
    busy->setEnabled(false);  // e.g. in the middle of a key capture
    auto* number = new NumericEntry(layout_->pages().at("timed"));
    auto* tab_view = new QWidget(layout_->pages().at("script"));
    auto* editor = new QLineEdit(tab_view);
    // The exemption is given to the container and has to reach the field inside it, so the editor
    // is checked below instead of tab_view.
    layout_->keep_enabled_while_running(tab_view);
    auto* test = new QPushButton(layout_->pages().at("ocr"));  // a group card's "测试"
    test->setObjectName("testButton");

    // Two separate mechanisms act here: the running state swaps the start and stop buttons, and
    // the lock disables the input fields. Both are undone further down before the restored state
    // is read.
    layout_->set_running_controls(true);
    layout_->lock_controls();
    EXPECT_TRUE(test->isEnabled());  // it only looks, so it stays usable during a run
    EXPECT_TRUE(home->global_stop_btn()->isEnabled());
    EXPECT_FALSE(home->global_start_btn()->isEnabled());
    EXPECT_FALSE(home->module_switches().at("ocr")->isEnabled());
    EXPECT_FALSE(path->isEnabled());
    EXPECT_FALSE(volume->isEnabled());
    EXPECT_FALSE(number->isEnabled());
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_TRUE(home->log_box()->isEnabled());  // the log stays scrollable

    layout_->set_running_controls(false);
    layout_->unlock_controls();
    EXPECT_TRUE(path->isEnabled());
    // Enabled and read-only are independent in Qt. Unlocking gives back the first and must leave
    // the second alone, or fields meant to be filled by a dialog or a key capture would become
    // editable.
    EXPECT_TRUE(path->isReadOnly());
    EXPECT_TRUE(settings->shortcut_fields().at("start")->isReadOnly());
    EXPECT_TRUE(volume->isEnabled());
    EXPECT_TRUE(number->isEnabled());
    EXPECT_FALSE(number->isReadOnly());
    EXPECT_FALSE(busy->isEnabled());  // disabled before the lock: left as it was
    EXPECT_TRUE(home->module_switches().at("ocr")->isEnabled());
    EXPECT_TRUE(home->global_start_btn()->isEnabled());
    EXPECT_FALSE(home->global_stop_btn()->isEnabled());
}

TEST_F(MainLayoutTest, AnUnavailableModuleKeepsItsStoredSwitchAndStaysDisabled) {
    auto* home = layout_->home_page();
    auto* sw = home->module_switches().at("background");
    auto& var = ctx_.home.module_check_vars.at("background");
    var->set(true);  // as the configuration stored it

    home->set_module_unavailable("background");
    EXPECT_FALSE(home->module_available("background"));
    EXPECT_FALSE(sw->isEnabled());
    // Gives queued updates a chance to run, so a delayed write that cleared the stored choice
    // would show up in the next check.
    QApplication::processEvents();
    EXPECT_TRUE(var->get());  // the stored choice is the user's; only this system cannot run it
    EXPECT_TRUE(sw->isChecked());

    // A configuration loaded later shows its value on the disabled switch, whatever it is.
    var->set(false);
    QApplication::processEvents();
    EXPECT_FALSE(sw->isChecked());
    var->set(true);
    QApplication::processEvents();
    EXPECT_TRUE(var->get());
    EXPECT_TRUE(sw->isChecked());

    // A click on the disabled switch changes nothing.
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_TRUE(var->get());

    // Neither the end of a run nor the window lock gives the switch back.
    layout_->set_running_controls(true);
    layout_->lock_controls();
    layout_->set_running_controls(false);
    layout_->unlock_controls();
    EXPECT_FALSE(sw->isEnabled());
    EXPECT_TRUE(var->get());
    // The counterpart to the check on sw: unlocking did take effect for a module that is
    // available.
    EXPECT_TRUE(home->module_switches().at("ocr")->isEnabled());
}

TEST_F(MainLayoutTest, WorkerWriteReachesTheBoundWidgets) {
    std::thread worker([this] {
        ctx_.status_var->set("配置版本");
        ctx_.home.module_check_vars.at("timed")->set(true);
        ctx_.settings.alarm_volume->set(35);
    });
    // Joining first means that the writes are finished, so the waits below cover only their
    // delivery to the widgets by the UI thread's event loop.
    worker.join();
    auto* home = layout_->home_page();
    EXPECT_TRUE(wait_for([&] { return layout_->status_label()->text() == "配置版本"; }));
    EXPECT_TRUE(wait_for([&] { return home->module_switches().at("timed")->isChecked(); }));
    EXPECT_TRUE(wait_for([&] { return layout_->settings_page()->volume_label()->text() == "35"; }));
    // Read without another wait: the label already shows 35, and the slider follows the same
    // variable.
    EXPECT_EQ(layout_->settings_page()->volume_slider()->value(), 35);
}

TEST_F(MainLayoutTest, UserChangesReachTheVariables) {
    auto* home = layout_->home_page();
    QTest::mouseClick(home->module_switches().at("image"), Qt::LeftButton);
    EXPECT_TRUE(ctx_.home.module_check_vars.at("image")->get());
    // setValue stands in for dragging. The variable and the label are compared straight away,
    // since everything happens on the UI thread.
    layout_->settings_page()->volume_slider()->setValue(12);
    EXPECT_EQ(ctx_.settings.alarm_volume->get(), 12);
    EXPECT_EQ(layout_->settings_page()->volume_label()->text(), "12");
    QTest::mouseClick(home->global_start_btn(), Qt::LeftButton);
    EXPECT_EQ(starts_, 1);
}

TEST_F(MainLayoutTest, IndicatorsFollowTheRunState) {
    auto* home = layout_->home_page();
    // The grey of an idle indicator; it has to come back after the run, not merely differ from the
    // success colour.
    EXPECT_EQ(home->indicator_color("number"), "#9CA3AF");
    home->set_module_running("number", true);
    EXPECT_EQ(home->indicator_color("number"), Theme::color("success"));
    home->set_module_running("number", false);
    EXPECT_EQ(home->indicator_color("number"), "#9CA3AF");
}

TEST_F(MainLayoutTest, KeyCaptureDisablesTheButtonUntilTheRulesFinish) {
    std::vector<int> keys;
    // A starter that returns the handler for one capture. keys is held by reference in both
    // lambdas, so it has to outlive the clicks sent below.
    ctx_.start_key_capture = [&keys] {
        return [&keys](const QKeyEvent& e) {
            keys.push_back(e.key());
            // The first value tells whether the capture is finished: false for CapsLock, which
            // keeps the button disabled, and true for PageUp, whose accompanying text is then
            // stored.
            return KeyCaptureStep{e.key() != Qt::Key_CapsLock, "PageUp"};
        };
    };
    // The page copied the (then empty) starter when it was built, so build the window again.
    delete layout_;
    layout_ = new MainLayout(ctx_, &window_);
    // Deleting the old layout also took it out of the window, so the new one has to be installed
    // as the central widget again.
    window_.setCentralWidget(layout_);
    auto* button = layout_->settings_page()->shortcut_buttons().at("start");
    auto* field = layout_->settings_page()->shortcut_fields().at("start");
    EXPECT_EQ(field->text(), "F10");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isEnabled());
    QTest::keyClick(field, Qt::Key_CapsLock);  // swallowed, capture goes on
    EXPECT_FALSE(button->isEnabled());
    QTest::keyClick(field, Qt::Key_PageUp);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_CapsLock, Qt::Key_PageUp}));
    EXPECT_EQ(ctx_.settings.start_shortcut_var->get(), "PageUp");
    EXPECT_EQ(field->text(), "PageUp");
}

TEST_F(MainLayoutTest, HotKeyRowsUseTheInputLayersCaptureRules) {
    auto* settings = layout_->settings_page();
    auto* button = settings->shortcut_buttons().at("stop");
    auto* field = settings->shortcut_fields().at("stop");
    // start_key_capture stays unset in this test, so the layout's own rules apply. The status text
    // is set to a known value because the capture is expected to replace it and bring it back.
    ctx_.status_var->set("就绪");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(ctx_.status_var->get(), "请按任意按键进行设置，按ESC键清空当前记录");
    QTest::keyClick(field, Qt::Key_CapsLock);
    EXPECT_FALSE(button->isEnabled());
    // The first key restores the status text even though CapsLock does not end the capture, so the
    // button and the status change at different moments.
    EXPECT_EQ(ctx_.status_var->get(), "就绪");
    QTest::keyClick(field, Qt::Key_PageUp);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(ctx_.settings.stop_shortcut_var->get(), "PageUp");

    QTest::mouseClick(button, Qt::LeftButton);
    // Escape finishes the capture with an empty name, which wipes the PageUp stored just before
    // and frees the button again.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(ctx_.settings.stop_shortcut_var->get(), "");
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(MainLayoutTest, LogBoxKeepsTheNewest499LinesThroughTheLogManager) {
    const auto file = std::filesystem::temp_directory_path() / "zerivo_ui_log_test.log";
    // The file name is fixed, so a file left by an earlier run is removed before the manager opens
    // it.
    std::filesystem::remove(file);
    LoggingManager log(RealClock::instance(), dispatcher_, file);
    auto* box = layout_->home_page()->log_box();
    log.set_log_view(box);
    for (int i = 1; i <= 600; ++i) {
        log.log_message("entry " + std::to_string(i));
    }
    // 499 entries, each ending in a newline, plus the empty line after the last newline make 500.
    EXPECT_EQ(box->line_count(), 500);
    const std::string text = box->text();
    // Entries 102 to 600 are 600 - 102 + 1 = 499 lines, so 102 is the oldest one kept and 101 the
    // newest one dropped.
    EXPECT_NE(text.find("] entry 102\n"), std::string::npos);
    EXPECT_EQ(text.find("] entry 101\n"), std::string::npos);
    // "entry 600" has nine characters and the newline makes ten, so the newest entry must be the
    // very end of the text.
    EXPECT_EQ(text.substr(text.size() - 10), "entry 600\n");
    EXPECT_TRUE(box->isReadOnly());
    log.clear_log();
    EXPECT_EQ(box->text(), "");
    std::filesystem::remove(file);
}

TEST(UseSettings, TheWindowEditsTheModelsOwnVariables) {
    QtDispatcher dispatcher;
    SettingsModel model(dispatcher);
    UiContext ctx;
    ctx.dispatcher = &dispatcher;
    // Has to come before MainLayout is built, so that the widgets bind to the model's variables
    // and not to the ones ctx started with.
    use_settings(ctx, model.settings);
    QMainWindow window;
    auto* layout = new MainLayout(ctx, &window);
    window.setCentralWidget(layout);
    QTest::mouseClick(layout->home_page()->module_switches().at("script"), Qt::LeftButton);
    EXPECT_TRUE(model.settings.module_check_vars.at("script")->get());
    model.settings.start_shortcut_var->set("F9");
    // A write on the UI thread shows in the field without any event processing, unlike one from a
    // worker.
    EXPECT_EQ(layout->settings_page()->shortcut_fields().at("start")->text(), "F9");
    // Compares the handles, not the texts: two separate variables with equal contents would not
    // pass.
    EXPECT_EQ(ctx.status_var, model.settings.status_var);
}

// The engine path's "浏览": a cancelled dialog changes nothing and checks nothing (the check would
// warn about the old path or report a false success); a choice is shown and then checked.
TEST(TesseractBrowse, CancelDoesNothingAChoiceIsShownThenChecked) {
    ManualDispatcher dispatcher(RealClock::instance());
    auto path = TextVar::create(dispatcher, "/usr/bin/tesseract");
    std::vector<std::string> checked;
    // Stands in for the real engine check and only notes the path it was asked about, so no
    // program has to exist at either location.
    const auto check = [&](const std::string& p) { checked.push_back(p); };

    // An empty string is what a cancelled file dialog hands back.
    apply_tesseract_choice("", path, check);
    EXPECT_TRUE(checked.empty());
    EXPECT_EQ(path->get(), "/usr/bin/tesseract");

    apply_tesseract_choice("/opt/ocr/tesseract", path, check);
    // Exactly one entry: the new path was checked once and the old one not at all.
    EXPECT_EQ(checked, std::vector<std::string>{"/opt/ocr/tesseract"});
    EXPECT_EQ(path->get(), "/opt/ocr/tesseract");
}

}  // namespace
