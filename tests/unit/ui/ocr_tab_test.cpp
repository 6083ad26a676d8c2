/*
 * Checks that the text recognition page and the model's records stay in step in both directions.
 * Edits in a card must reach its record, and writes to a record, even from another thread, must
 * reach the card once the dispatcher is pumped. SetUp adds two groups before the tab is built.
 * Further tests cover the limit of fifteen groups, deletion with its question, and region
 * selections whose target index has to follow the cards as they move up.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <thread>

#include "cards_fixture.h"
#include "ui/pages/ocr/ocr_tab.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

using namespace zerivo;
using namespace zerivo::ui;

namespace {

class OcrTabTest : public page_test::PageFixture {
protected:
    void SetUp() override {
        model_.add_ocr_group();
        model_.add_ocr_group();
        tab_ = std::make_unique<OcrTab>(env_);
    }
    QWidget* card(std::size_t i) { return tab_->cards().card(i)->frame; }
    // Searches inside one card, because the object names repeat from card to card. The result is
    // null if the card has no button of that name.
    QPushButton* button(std::size_t i, const char* name) {
        return card(i)->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    std::unique_ptr<OcrTab> tab_;
};

TEST_F(OcrTabTest, CardsShowTheRecordsDefaults) {
    ASSERT_EQ(tab_->cards().size(), 2u);
    EXPECT_EQ(tab_->cards().card(1)->title->text(), QStringLiteral("识别组 2"));
    EXPECT_EQ(tab_->add_button()->text(), QStringLiteral("+ 新增识别组"));
    QWidget* c = card(0);
    EXPECT_EQ(field_text(c, "regionField"), QStringLiteral("未选择区域"));
    EXPECT_EQ(field_text(c, "keyField"), QStringLiteral("equal"));
    EXPECT_EQ(field_text(c, "delayMin"), QStringLiteral("300"));
    EXPECT_EQ(field_text(c, "delayMax"), QStringLiteral("500"));
    EXPECT_EQ(field_text(c, "intervalField"), QStringLiteral("5"));
    EXPECT_EQ(field_text(c, "pauseField"), QStringLiteral("180"));
    EXPECT_EQ(field_text(c, "keywordsField"), QStringLiteral("men,door"));
    auto* menu = c->findChild<QComboBox*>("languageMenu");
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (int i = 0; i < menu->count(); ++i) {
        items << menu->itemText(i);
    }
    EXPECT_EQ(items, (QStringList{"eng", "chi_sim", "chi_tra"}));
    EXPECT_EQ(menu->currentText(), QStringLiteral("eng"));
    EXPECT_TRUE(c->findChild<QAbstractButton*>("clickSwitch")->isChecked());
    EXPECT_FALSE(c->findChild<QAbstractButton*>("alarmSwitch")->isChecked());
    EXPECT_TRUE(c->findChild<QLineEdit*>("keyField")->isReadOnly());
}

TEST_F(OcrTabTest, EditsReachTheRecord) {
    auto g = model_.ocr_groups.at(1);
    auto* menu = card(1)->findChild<QComboBox*>("languageMenu");
    // Index 1 in the list eng, chi_sim, chi_tra. Qt emits activated only for a user's choice, so
    // the record changes here only if the page listens to a signal that also fires when code sets
    // the index.
    menu->setCurrentIndex(1);
    EXPECT_EQ(g->language->get(), "chi_sim");
    auto* keywords = card(1)->findChild<QLineEdit*>("keywordsField");
    // As with the menu, setText emits textChanged but not textEdited, so the binding has to hang
    // on a signal that covers changes made by code.
    keywords->setText(QStringLiteral("血量,hp"));
    EXPECT_EQ(g->keywords->get(), "血量,hp");
    card(1)->findChild<QAbstractButton*>("clickSwitch")->click();
    EXPECT_FALSE(g->click->get());
    // The other record is untouched.
    EXPECT_EQ(model_.ocr_groups.at(0)->language->get(), "eng");
}

TEST_F(OcrTabTest, WorkerWritesReachTheBoundFields) {
    auto g = model_.ocr_groups.at(0);
    std::thread worker([g] {
        g->keywords->set("boss");
        g->region_var->set("1,2,3,4");
        g->enabled->set(true);
    });
    // Joining first makes the next check definite: all three writes are finished, yet the field
    // keeps its old text because widgets are updated only when this thread pumps the dispatcher.
    worker.join();
    EXPECT_EQ(field_text(card(0), "keywordsField"), QStringLiteral("men,door"));  // not yet
    dispatcher_.pump();
    EXPECT_EQ(field_text(card(0), "keywordsField"), QStringLiteral("boss"));
    EXPECT_EQ(field_text(card(0), "regionField"), QStringLiteral("1,2,3,4"));
    // Setting enabled also recolours the card, so the one pump has to deliver the frame's fill as
    // well as the two texts.
    EXPECT_EQ(tab_->cards().card(0)->frame->fill(), Theme::color("info_light"));
}

TEST_F(OcrTabTest, AddButtonStopsAtFifteen) {
    // Two groups from SetUp and 13 presses make 15, which is still allowed without a message. The
    // press after the loop would make 16 and is refused with the warning.
    for (int i = 0; i < 13; ++i) {
        tab_->add_button()->click();
    }
    EXPECT_EQ(tab_->cards().size(), 15u);
    EXPECT_TRUE(boxes_.empty());
    tab_->add_button()->click();
    EXPECT_EQ(model_.ocr_groups.size(), 15u);
    EXPECT_EQ(boxes_, std::vector<std::string>{"警告/最多只能创建15个组！"});
    EXPECT_EQ(tab_->cards().card(14)->title->text(), QStringLiteral("识别组 15"));
    // A new text group has the click switch on.
    EXPECT_TRUE(model_.ocr_groups.at(14)->click->get());
}

TEST_F(OcrTabTest, RemainingCardSelectsForItsOwnRecordAfterDeletion) {
    const auto second = model_.ocr_groups.at(1);
    // Answering no first shows that the question really guards the deletion: the box appears, but
    // both records stay.
    answer_ = false;
    button(0, "deleteButton")->click();
    EXPECT_EQ(boxes_.back(), "确认删除/确定要删除该识别组吗？");
    EXPECT_EQ(model_.ocr_groups.size(), 2u);

    answer_ = true;
    button(0, "deleteButton")->click();
    ASSERT_EQ(model_.ocr_groups.size(), 1u);
    // Compares the records themselves, so it shows that the first one was removed and the second
    // moved down to index 0.
    EXPECT_EQ(model_.ocr_groups.at(0), second);
    EXPECT_EQ(tab_->cards().card(0)->title->text(), QStringLiteral("识别组 1"));

    log_.clear();
    button(0, "regionButton")->click();
    ASSERT_TRUE(selector_.is_selecting());
    // The card was built at position 1 but now stands at 0. The selection must use the present
    // position, or the region would go to an index that no longer exists.
    EXPECT_EQ(selector_.target_index(SelectionKind::ocr), 0);
    // Dragged up and to the left. The corners are put in order before storing, so (300, 400) to
    // (100, 200) becomes 100, 200, 300, 400.
    drag({300, 400}, {100, 200});
    EXPECT_EQ(second->region.get(), (Region{100, 200, 300, 400}));
    EXPECT_EQ(field_text(card(0), "regionField"), QStringLiteral("100,200,300,400"));
    EXPECT_EQ(log_, (std::vector<std::string>{"开始文字识别区域区域选择...",
                                              "已为识别组1选择区域: (100, 200, 300, 400)",
                                              "已取消区域选择"}));
    EXPECT_GE(deferred_saves_, 2);  // the deletion and the selection
}

TEST_F(OcrTabTest, SelectionForAGroupThatIsGoneStoresNothing) {
    // The selection is open for index 1 when that group disappears. The drag of 50 by 50 is large
    // enough, so the missing record is the only reason for storing nothing, and the log holds just
    // the closing line.
    tab_->start_ocr_region_selection(1);
    ASSERT_TRUE(tab_->delete_ocr_group(1, false));
    log_.clear();
    drag({0, 0}, {50, 50});
    EXPECT_EQ(log_, std::vector<std::string>{"已取消区域选择"});
    EXPECT_FALSE(model_.ocr_groups.at(0)->region.get().has_value());
}

TEST_F(OcrTabTest, LastGroupCanBeDeletedThenOneAdded) {
    // Deletes from the back so that index 0 stays valid for the second call. The third call finds
    // an empty list and reports false.
    EXPECT_TRUE(tab_->delete_ocr_group(1, false));
    EXPECT_TRUE(tab_->delete_ocr_group(0, false));
    EXPECT_FALSE(tab_->delete_ocr_group(0, false));
    EXPECT_EQ(tab_->cards().size(), 0u);
    EXPECT_TRUE(tab_->add_ocr_group());
    EXPECT_EQ(tab_->cards().card(0)->title->text(), QStringLiteral("识别组 1"));
}

}  // namespace
