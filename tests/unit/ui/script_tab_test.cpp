/*
 * Drives a ScriptTab through its public methods and widgets and compares the exact script text
 * that results. The fixture replaces the dialogs, the point picker and the recorder with hooks
 * that only note the call, so a test plays the user by choosing the answer or calling the stored
 * callback itself. Inserted lines go to the box of the tab that is shown, and each box is tied to
 * a setting in the tab's context, so many tests check both. The file tests work in temporary
 * folders and cover the line break added on export, decoding on import, and failures that leave
 * the text alone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "ui/pages/script/script_tab.h"
#include "ui/shell/widgets.h"

namespace {

using zerivo::ui::ScriptPageContext;
using zerivo::ui::ScriptTab;

// One dialog the tab asked for. The defaulted equality lets a test compare whole vectors of boxes,
// which checks their number and order as well as their texts.
struct Box {
    std::string kind;
    std::string title;
    std::string text;
    bool operator==(const Box&) const = default;
};

// Binary mode keeps line ends as they are on disk, so a test sees the real bytes. A file that
// cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream closes when the function returns, so the bytes are on disk before the tab opens the
// file. Binary mode keeps "\r\n" exactly as given.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Member order matters: clock comes before dispatcher, which is constructed from it, and tab comes
// last, so it is destroyed first, while the members its hooks write to still exist.
class ScriptTabTest : public ::testing::Test {
protected:
    ScriptTabTest() : dispatcher(clock) {}

    void SetUp() override {
        ScriptPageContext c;
        c.dispatcher = &dispatcher;
        c.log = [this](const std::string& line) { log.push_back(line); };
        c.show_warning = [this](const std::string& t, const std::string& m) {
            boxes.push_back({"warning", t, m});
        };
        c.show_info = [this](const std::string& t, const std::string& m) {
            boxes.push_back({"info", t, m});
        };
        c.show_error = [this](const std::string& t, const std::string& m) {
            boxes.push_back({"error", t, m});
        };
        // Reads answer_yes at the moment of the question, so one test can refuse first and agree
        // later.
        c.ask_yes_no = [this](const std::string& t, const std::string& m) {
            boxes.push_back({"question", t, m});
            return answer_yes;
        };
        // Only keeps the callback. Nothing is picked until the test calls pending_pick, and not
        // calling it amounts to a cancelled pick.
        c.pick_point = [this](std::function<void(int, int)> on_point) {
            pending_pick = std::move(on_point);
        };
        c.start_recording = [this] { ++recording_starts; };
        c.stop_recording = [this] { ++recording_stops; };
        tab = std::make_unique<ScriptTab>(std::move(c));
    }

    std::string editor() const { return tab->script_editor()->toPlainText().toStdString(); }
    std::string color_box() const { return tab->color_commands_box()->toPlainText().toStdString(); }
    // Tests that do not call this work with the tab that is shown at the start, the script editor.
    void show_color_tab() { tab->script_tabview()->setCurrentIndex(1); }

    zerivo::VirtualClock clock;
    zerivo::ManualDispatcher dispatcher;
    std::vector<std::string> log;
    std::vector<Box> boxes;
    // Starts as a refusal, so a test must opt in before a confirmed action goes ahead.
    bool answer_yes = false;
    std::function<void(int, int)> pending_pick;
    int recording_starts = 0;
    int recording_stops = 0;
    std::unique_ptr<ScriptTab> tab;
};

TEST_F(ScriptTabTest, BuildersInsertTheirLinesWithTheStartValues) {
    EXPECT_EQ(tab->script_tabview()->tabText(tab->script_tabview()->currentIndex()),
              QStringLiteral("脚本编辑"));
    // Inserted with nothing set, so this line shows the start values: KeyDown, key "1", count 1.
    // The second insert changes only type and key, and the count stays 1.
    tab->insert_key_command();
    tab->key_type()->set("KeyUp");
    tab->key_var()->set("a");
    tab->insert_key_command();
    tab->insert_delay_command();
    tab->insert_mouse_click_command();
    // Button and action names are joined into one command word: Middle and Up give "MiddleUp 1",
    // where the start values gave "LeftDown 1".
    tab->mouse_button_var()->set("Middle");
    tab->mouse_action_var()->set("Up");
    tab->insert_mouse_click_command();
    EXPECT_EQ(editor(), "KeyDown \"1\", 1\nKeyUp \"a\", 1\nDelay 250\nLeftDown 1\nMiddleUp 1\n");
    EXPECT_TRUE(boxes.empty());
    // The editor's text is the stored setting.
    EXPECT_EQ(tab->context().script_text->get(), editor());
}

// Only the key is set, so 2500 and 300 are the combination's own start delays. They are separate
// from the 250 that the plain delay command inserts.
TEST_F(ScriptTabTest, CombinationInsertsDelayDownDelayUpInOrder) {
    tab->combo_key_var()->set("a");
    tab->insert_combo_command();
    EXPECT_EQ(editor(), "Delay 2500\nKeyDown \"a\", 1\nDelay 300\nKeyUp \"a\", 1\n");
}

// The shown tab decides where a line goes, for the builders and for a selected coordinate alike.
// The editor is filled beforehand to prove that it is left alone.
TEST_F(ScriptTabTest, ColourTabShownSendsInsertedLinesToTheCommandBox) {
    tab->script_editor()->setPlainText("KeyDown \"x\", 1\n");
    show_color_tab();
    tab->insert_delay_command();
    tab->on_coordinate_select(10, 20);
    EXPECT_EQ(color_box(), "Delay 250\nMoveTo 10, 20\n");
    EXPECT_EQ(tab->context().color_commands->get(), color_box());
    EXPECT_EQ(editor(), "KeyDown \"x\", 1\n");
}

TEST_F(ScriptTabTest, InsertGoesToTheCursorNotTheEnd) {
    tab->script_editor()->setPlainText("Delay 1\nDelay 3\n");
    // textCursor() returns a copy, so moving it has no effect on the editor until setTextCursor()
    // hands it back. "Delay 1\n" is 8 characters long, which makes 8 the position just before
    // "Delay 3".
    auto cursor = tab->script_editor()->textCursor();
    cursor.setPosition(8);  // start of the second line
    tab->script_editor()->setTextCursor(cursor);
    tab->context().delay_var->set("2");
    tab->insert_delay_command();
    EXPECT_EQ(editor(), "Delay 1\nDelay 2\nDelay 3\n");
}

TEST_F(ScriptTabTest, RefusedInputsWarnAndInsertNothing) {
    // An empty combo_warning means that the combination is expected to be accepted and inserted.
    struct Case {
        std::string key, delay, combo_key, combo_delay, combo_after;
        std::string delay_warning, combo_warning;
    };
    const std::string bad_delay = "请输入有效的延迟时间！";
    const std::string no_key = "请输入按键名称！";
    // A delay with a sign, a decimal point, a letter or nothing but blanks is refused; even "+3"
    // fails. The combination reports only its first problem, checking the key, then the delay,
    // then the delay after release.
    const std::vector<Case> cases = {
        {"a", "-5", "a", "2500", "300", bad_delay, ""},
        {"a", "1.5", "a", "2500", "300", bad_delay, ""},
        {"a", "", "a", "+3", "300", bad_delay, "请输入有效的按键延迟时间！"},
        {"a", " ", "a", "2500", "-1", bad_delay, "请输入有效的抬起后延迟时间！"},
        // The key is checked before the delays.
        {"a", "x", "  ", "bad", "bad", bad_delay, no_key},
    };
    // The boxes are cleared for each row but the editor is not, so accepted combinations pile up
    // and are counted once at the end.
    for (const auto& c : cases) {
        boxes.clear();
        tab->key_var()->set(c.key);
        tab->context().delay_var->set(c.delay);
        tab->combo_key_var()->set(c.combo_key);
        tab->context().combo_key_delay->set(c.combo_delay);
        tab->context().combo_after_delay->set(c.combo_after);
        tab->insert_delay_command();
        tab->insert_combo_command();
        // The delay command runs first and fails in each row, so its warning leads. A
        // combination's warning can only follow it.
        std::vector<Box> expected = {{"warning", "警告", c.delay_warning}};
        if (!c.combo_warning.empty()) {
            expected.push_back({"warning", "警告", c.combo_warning});
        }
        EXPECT_EQ(boxes, expected) << c.delay << " / " << c.combo_delay;
    }
    boxes.clear();
    // A key made of blanks alone counts as missing, as it does for the combination.
    tab->key_var()->set("   ");
    tab->insert_key_command();
    EXPECT_EQ(boxes, (std::vector<Box>{{"warning", "警告", no_key}}));
    // Only the combinations of the first two rows were inserted.
    const std::string combo = "Delay 2500\nKeyDown \"a\", 1\nDelay 300\nKeyUp \"a\", 1\n";
    EXPECT_EQ(editor(), combo + combo);
}

TEST_F(ScriptTabTest, CoordinatePickInsertsTheClickAndCancelInsertsNothing) {
    // Starting a pick only writes the log line and hands over the callback; the text changes when
    // the callback runs.
    tab->select_coordinate();
    ASSERT_TRUE(pending_pick);
    EXPECT_EQ(log, (std::vector<std::string>{"开始选择坐标点..."}));
    // Escape: the picker closes without calling back.
    pending_pick = nullptr;
    EXPECT_EQ(editor(), "");

    tab->select_coordinate();
    ASSERT_TRUE(pending_pick);
    // The minus sign has to survive in both the inserted line and the log, since screens left of
    // the primary have negative x values.
    pending_pick(-640, 360);  // a monitor left of the primary
    EXPECT_EQ(editor(), "MoveTo -640, 360\n");
    EXPECT_EQ(log.back(), "已选择坐标点: (-640, 360)");
}

// Clearing empties the script editor whichever tab is shown, unlike inserting, which follows the
// shown tab. A refusal leaves the text as it was.
TEST_F(ScriptTabTest, ClearAsksAndNeverTouchesTheColourBox) {
    tab->script_editor()->setPlainText("Delay 5\n");
    tab->color_commands_box()->setPlainText("StopScript\n");
    answer_yes = false;
    tab->clear_script();
    EXPECT_EQ(boxes, (std::vector<Box>{{"question", "确认", "确定要清空当前脚本吗？"}}));
    EXPECT_EQ(editor(), "Delay 5\n");
    answer_yes = true;
    show_color_tab();  // the shown tab does not matter
    tab->clear_script();
    EXPECT_EQ(editor(), "");
    EXPECT_EQ(tab->context().script_text->get(), "");
    EXPECT_EQ(color_box(), "StopScript\n");
}

TEST_F(ScriptTabTest, ExportThenImportRoundTripsChineseText) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("脚本.txt").toStdString();
    const std::string script = "# 开始\nKeyDown \"a\", 1\nDelay 250\n";
    tab->script_editor()->setPlainText(QString::fromStdString(script));
    ASSERT_TRUE(tab->save_script_to(path));
    // One more line break, also after a text that already ends with one.
    EXPECT_EQ(read_file(path), script + "\n");
    EXPECT_EQ(boxes.back(), (Box{"info", "成功", "脚本已保存到: " + path}));

    // Emptied first, so that the text found afterwards can only come from the file. The colour box
    // gets its own text to show that an import does not write there.
    tab->script_editor()->clear();
    tab->color_commands_box()->setPlainText("StartScript\n");
    ASSERT_TRUE(tab->load_script_from(path));
    // The round trip is not neutral: export adds a line break and import keeps it, so the text
    // comes back one "\n" longer.
    EXPECT_EQ(editor(), script + "\n");
    EXPECT_EQ(tab->context().script_text->get(), script + "\n");
    EXPECT_EQ(color_box(), "StartScript\n");
    EXPECT_EQ(boxes.back(), (Box{"info", "成功", "脚本已从: " + path + " 加载"}));
}

TEST_F(ScriptTabTest, ImportDecodesAGbkFileWithWindowsLineEnds) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("gbk.txt").toStdString();
    write_file(path, "# \xD1\xD3\xB3\xD9\r\nDelay 5\r\n");  // "延迟" in GBK, not valid UTF-8
    ASSERT_TRUE(tab->load_script_from(path));
    // The Windows line ends are gone as well: the editor's text has a plain "\n" after each line.
    EXPECT_EQ(editor(), "# 延迟\nDelay 5\n");
}

TEST_F(ScriptTabTest, UndecodableOrUnreadableImportChangesNothing) {
    QTemporaryDir dir;
    tab->script_editor()->setPlainText("Delay 9\n");
    boxes.clear();

    // 0xFF starts no character in UTF-8 or GBK.
    const std::string bad = dir.filePath("bad.txt").toStdString();
    // The first line is plain ASCII and would decode, yet the whole file is refused; no readable
    // part is loaded.
    write_file(bad, "Delay 1\n\xFF\xFF\n");
    EXPECT_FALSE(tab->load_script_from(bad));
    EXPECT_EQ(boxes, (std::vector<Box>{{"error", "错误", "无法读取文件，编码不支持！"}}));

    boxes.clear();
    EXPECT_FALSE(tab->load_script_from(dir.filePath("missing.txt").toStdString()));
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].title, "错误");
    // rfind with position 0 can only match at the very start, so this tests the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(boxes[0].text.rfind("加载脚本失败: ", 0), 0U) << boxes[0].text;

    // Checked once after both failed imports: neither the box nor its setting may have changed.
    EXPECT_EQ(editor(), "Delay 9\n");
    EXPECT_EQ(tab->context().script_text->get(), "Delay 9\n");
}

TEST_F(ScriptTabTest, ExportIntoAMissingFolderReportsTheFailure) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("no/such/folder/s.txt").toStdString();
    EXPECT_FALSE(tab->save_script_to(path));
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].title, "错误");
    EXPECT_EQ(boxes[0].text.rfind("保存脚本失败: ", 0), 0U) << boxes[0].text;
    // Export does not create the missing folders, so nothing may exist at the path afterwards.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ScriptTabTest, RecordButtonsFollowTheModule) {
    EXPECT_TRUE(tab->record_btn()->isEnabled());
    EXPECT_FALSE(tab->stop_record_btn()->isEnabled());
    // The hook only counts here, so the test itself calls set_record_buttons() to report that
    // recording has begun or ended.
    QTest::mouseClick(tab->record_btn(), Qt::LeftButton);
    EXPECT_EQ(recording_starts, 1);

    tab->set_record_buttons(true);
    EXPECT_EQ(tab->record_btn()->text(), QStringLiteral("录制中..."));
    EXPECT_FALSE(tab->record_btn()->isEnabled());
    EXPECT_TRUE(tab->stop_record_btn()->isEnabled());
    // This click needs the enabled state set above, because a disabled button emits no clicked
    // signal.
    QTest::mouseClick(tab->stop_record_btn(), Qt::LeftButton);
    EXPECT_EQ(recording_stops, 1);

    tab->set_record_buttons(false);
    EXPECT_EQ(tab->record_btn()->text(), QStringLiteral("开始录制"));
    EXPECT_TRUE(tab->record_btn()->isEnabled());
    EXPECT_FALSE(tab->stop_record_btn()->isEnabled());
}

TEST_F(ScriptTabTest, EditorsFollowTheirSettingsBothWays) {
    auto& text = tab->context().script_text;
    text->set("Delay 1\n");  // the configuration loader
    EXPECT_EQ(editor(), "Delay 1\n");
    tab->append_script_text("Delay 2\n");  // the recorder
    EXPECT_EQ(text->get(), "Delay 1\nDelay 2\n");
    text->set(text->get() + "Delay 3\n");  // appended through the setting
    EXPECT_EQ(editor(), "Delay 1\nDelay 2\nDelay 3\n");
    EXPECT_EQ(tab->script_text(), editor());

    tab->context().color_commands->set("StopScript\n");
    EXPECT_EQ(color_box(), "StopScript\n");
    // The display's style takes the colour as hex: 255, 0, 16 becomes ff, 00, 10. A text that is
    // no colour turns it gray.
    tab->context().color_var->set("RGB(255, 0, 16)");
    EXPECT_TRUE(tab->color_display()->styleSheet().contains("#ff0010"));
    tab->context().color_var->set("未选择颜色");
    EXPECT_TRUE(tab->color_display()->styleSheet().contains("gray"));
    tab->context().region_var->set("1,2,3,4");
    EXPECT_EQ(tab->color_region_field()->text(), QStringLiteral("1,2,3,4"));
}

// A stored text with Windows line ends or no-break spaces is shown in the box, but the setting
// keeps the stored bytes until the user edits the text: a save without an edit writes back
// exactly what was loaded. An edit writes what the box holds.
TEST_F(ScriptTabTest, StoredTextKeepsItsBytesUntilTheUserEdits) {
    // "\xC2\xA0" is a no-break space.
    const std::string stored =
        "Delay 1\r\nKeyDown \"a\",\xC2\xA0"
        "1\r\n";
    // The box pointer is borrowed from the tab, which outlives the table. The same steps run for
    // both boxes, so they must follow the same rule.
    struct Case {
        const char* name;
        zerivo::TextVarPtr var;
        QPlainTextEdit* box;
    };
    const Case cases[] = {
        {"script", tab->context().script_text, tab->script_editor()},
        {"colour commands", tab->context().color_commands, tab->color_commands_box()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.var->set(stored);  // the configuration loader
        // toPlainText() returns "\n" line ends and ordinary spaces, so box and setting differ here
        // on purpose. Writing the box's text back at this point would change the stored bytes.
        EXPECT_EQ(c.box->toPlainText().toStdString(), "Delay 1\nKeyDown \"a\", 1\n");
        EXPECT_EQ(c.var->get(), stored);

        // Stands for typing at the end of the text. From this edit on the setting equals the box,
        // so the "\r\n" and the no-break space are gone from it.
        c.box->moveCursor(QTextCursor::End);
        c.box->insertPlainText("Delay 2\n");
        EXPECT_EQ(c.var->get(), c.box->toPlainText().toStdString());
    }

    // A page built over an already loaded setting leaves it alone too.
    ScriptPageContext later;
    later.dispatcher = &dispatcher;
    later.script_text = zerivo::TextVar::create(dispatcher, stored);
    // The context is moved into the page, so the setting is read back through page.context() and
    // not through the emptied local.
    ScriptTab page(std::move(later));
    EXPECT_EQ(page.context().script_text->get(), stored);
}

}  // namespace
