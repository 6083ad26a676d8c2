/*
 * Drives the number page through its own widgets and checks what arrives in the card fields, the
 * model's records, the log, the message boxes and the save counter. SetUp adds two regions to the
 * model before it builds the tab, so two cards exist when a test begins. Cards are found by
 * position, so after a deletion index 0 means the card that used to be second.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include "cards_fixture.h"
#include "ui/pages/number/number_tab.h"

using namespace zerivo;
using namespace zerivo::ui;

namespace {

class NumberTabTest : public page_test::PageFixture {
protected:
    void SetUp() override {
        model_.add_number_region();
        model_.add_number_region();
        tab_ = std::make_unique<NumberTab>(env_);
    }
    QWidget* card(std::size_t i) { return tab_->cards().card(i)->frame; }
    std::unique_ptr<NumberTab> tab_;
};

TEST_F(NumberTabTest, DefaultsFollowTheCardsPosition) {
    EXPECT_EQ(field_text(card(0), "thresholdField"), QStringLiteral("500"));
    EXPECT_EQ(field_text(card(1), "thresholdField"), QStringLiteral("1000"));
    EXPECT_EQ(field_text(card(0), "keyField"), QStringLiteral("f1"));
    EXPECT_EQ(field_text(card(1), "keyField"), QStringLiteral("f2"));
    EXPECT_EQ(field_text(card(1), "delayMin"), QStringLiteral("100"));
    EXPECT_EQ(field_text(card(1), "delayMax"), QStringLiteral("200"));
    EXPECT_EQ(field_text(card(1), "regionField"), QStringLiteral("未选择区域"));
    EXPECT_EQ(tab_->cards().card(1)->title->text(), QStringLiteral("识别组 2"));
}

TEST_F(NumberTabTest, RegionIsStoredAndSavedAtOnce) {
    // Taken while the record still sits at index 1. The check after the drag then proves that the
    // card now in position 0 writes to this record and not to the deleted one.
    const auto second = model_.number_regions.at(1);
    ASSERT_TRUE(tab_->delete_number_region(0, false));
    log_.clear();
    card(0)->findChild<QPushButton*>("regionButton")->click();
    drag({-1900, 10}, {-1500, 300});
    EXPECT_EQ(second->region.get(), (Region{-1900, 10, -1500, 300}));
    EXPECT_EQ(field_text(card(0), "regionField"), QStringLiteral("-1900,10,-1500,300"));
    EXPECT_EQ(immediate_saves_, 1);
    EXPECT_EQ(log_, (std::vector<std::string>{"开始数字识别区域区域选择...",
                                              "已选择数字识别区域1: (-1900, 10, -1500, 300)",
                                              "已取消区域选择"}));
}

TEST_F(NumberTabTest, TooSmallRegionKeepsThePreviousOne) {
    tab_->start_number_region_selection(0);
    // The drag is 19 - 10 = 9 pixels wide, one short of the minimum of 10. The height of 90 is
    // ample, so the width alone causes the refusal.
    drag({10, 10}, {19, 100});
    EXPECT_EQ(boxes_.back(), "警告/选择的区域太小，请重新选择");
    EXPECT_FALSE(model_.number_regions.at(0)->region.get().has_value());
    EXPECT_EQ(immediate_saves_, 0);
}

TEST_F(NumberTabTest, RegionAddedToAnEmptyListGetsTheFirstThreshold) {
    answer_ = true;
    // The later card goes first, so that index 0 still names a card for the second press.
    card(1)->findChild<QPushButton*>("deleteButton")->click();
    card(0)->findChild<QPushButton*>("deleteButton")->click();
    EXPECT_EQ(boxes_.back(), "确认删除/确定要删除该识别组吗？");
    ASSERT_EQ(tab_->cards().size(), 0u);
    tab_->add_button()->click();
    ASSERT_EQ(tab_->cards().size(), 1u);
    // The default depends on the position at the time of adding. With the list empty the new
    // region is first again and gets 500, whatever was deleted before.
    EXPECT_EQ(field_text(card(0), "thresholdField"), QStringLiteral("500"));
}

}  // namespace
