/*
 * Tests the tab that shows one card for each timed group in the model. Groups are added, deleted
 * and given a screen position through the card's own buttons, and the results are read from the
 * fields, the model, the log and the count of immediate saves. Cards are addressed by their place
 * in the list, which shifts after a deletion, while a group's record keeps its values.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include "cards_fixture.h"
#include "ui/pages/timed/timed_tab.h"

using namespace zerivo;
using namespace zerivo::ui;

namespace {

// The groups are added to the model before the tab is built, so the tab has to make its first
// cards from existing records.
class TimedTabTest : public page_test::PageFixture {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            model_.add_timed_group();
        }
        tab_ = std::make_unique<TimedTab>(env_);
    }
    QWidget* card(std::size_t i) { return tab_->cards().card(i)->frame; }
    // Reads the same field from each card, top to bottom, so one comparison covers values and
    // order.
    std::vector<QString> column(const char* field) {
        std::vector<QString> out;
        for (std::size_t i = 0; i < tab_->cards().size(); ++i) {
            out.push_back(field_text(card(i), field));
        }
        return out;
    }
    std::unique_ptr<TimedTab> tab_;
};

TEST_F(TimedTabTest, DefaultsFollowTheCardsPosition) {
    EXPECT_EQ(tab_->add_button()->text(), QStringLiteral("+ 新增定时组"));
    EXPECT_EQ(column("intervalField"), (std::vector<QString>{"10", "20", "30"}));
    EXPECT_EQ(column("keyField"), (std::vector<QString>{"space", "enter", "tab"}));
    EXPECT_EQ(column("positionField"), (std::vector<QString>(3, QStringLiteral("未选择位置"))));
    EXPECT_EQ(field_text(card(0), "delayMin"), QStringLiteral("300"));
    EXPECT_EQ(field_text(card(0), "delayMax"), QStringLiteral("500"));
    EXPECT_FALSE(card(0)->findChild<QAbstractButton*>("clickSwitch")->isChecked());
    EXPECT_EQ(tab_->cards().card(2)->title->text(), QStringLiteral("定时组 3"));
}

TEST_F(TimedTabTest, DeletingFirstThenAddingBuildsForTheNextPosition) {
    answer_ = true;
    card(0)->findChild<QPushButton*>("deleteButton")->click();
    EXPECT_EQ(boxes_.back(), "确认删除/确定要删除该定时组吗？");
    tab_->add_button()->click();
    ASSERT_EQ(tab_->cards().size(), 3u);
    // The remaining cards keep 20 and 30. The new one is third in the list and gets that place's
    // defaults, 30 and "tab", so 30 appears twice.
    EXPECT_EQ(column("intervalField"), (std::vector<QString>{"20", "30", "30"}));
    EXPECT_EQ(field_text(card(2), "keyField"), QStringLiteral("tab"));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tab_->cards().card(i)->title->text(), QStringLiteral("定时组 %1").arg(i + 1));
    }
    // Three cards and twelve more make 15, the limit; the next attempt is refused with a warning.
    for (int i = 0; i < 12; ++i) {
        tab_->add_timed_group();
    }
    EXPECT_EQ(model_.timed_groups.size(), 15u);
    EXPECT_FALSE(tab_->add_timed_group());
    EXPECT_EQ(boxes_.back(), "警告/最多只能创建15个组！");
}

TEST_F(TimedTabTest, PositionButtonStoresTheClickInItsOwnRecord) {
    // Keeps hold of the record itself. After the deletion below it sits at index 1 and its card is
    // number 2, which is why the log speaks of group 2.
    const auto third = model_.timed_groups.at(2);
    ASSERT_TRUE(tab_->delete_timed_group(0, false));
    log_.clear();
    card(1)->findChild<QPushButton*>("positionButton")->click();
    ASSERT_TRUE(selector_.is_selecting());
    selector_.on_mouse_down({-300, 250});  // on the monitor left of the primary
    EXPECT_EQ(third->position_x->get(), -300);
    EXPECT_EQ(third->position_y->get(), 250);
    EXPECT_EQ(field_text(card(1), "positionField"), QStringLiteral("-300,250"));
    EXPECT_EQ(immediate_saves_, 1);
    // The cancel line comes last even though the pick succeeded, so it does not mean the position
    // was dropped.
    EXPECT_EQ(log_, (std::vector<std::string>{"开始定时组2屏幕位置选择...",
                                              "定时组2已选择位置: -300,250", "已取消区域选择"}));
    EXPECT_FALSE(selector_.is_selecting());
    EXPECT_EQ(model_.timed_groups.at(0)->position_var->get(), "未选择位置");
}

TEST_F(TimedTabTest, EscapeLeavesThePositionAlone) {
    tab_->start_timed_position_selection(0);
    selector_.cancel_selection();
    EXPECT_EQ(model_.timed_groups.at(0)->position_var->get(), "未选择位置");
    // A cancelled selection must not trigger a save either.
    EXPECT_EQ(immediate_saves_, 0);
}

}  // namespace
