// The shared group-card helpers on a bare list of records (the pages' own tests cover them on
// the real pages).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "config/settings_model.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "ui/pages/group_cards.h"
#include "ui/shell/theme.h"

using namespace zerivo;
using namespace zerivo::ui;

namespace {

// Runs the shared card helpers on the model's OCR groups with a minimal page. Only the model, the
// dispatcher, messages, questions and deferred saves are wired up; a test that needs the selector
// or the clock of the environment must set them first.
class CardsTest : public ::testing::Test {
protected:
    CardsTest() : dispatcher_(clock_), model_(dispatcher_) {
        env_.model = &model_;
        env_.dispatcher = &dispatcher_;
        env_.message = [this](const std::string& t, const std::string& m) {
            boxes_.push_back(t + "/" + m);
        };
        env_.ask = [this](const std::string& t, const std::string& m) {
            boxes_.push_back(t + "/" + m);
            return answer_;
        };
        env_.defer_save = [this] { ++saves_; };
        auto parts = build_group_page(&page_, QStringLiteral("+ 新增识别组"));
        column_ = parts.cards_column;
        // Created in the constructor's body because the column exists only after
        // build_group_page() has returned.
        cards_ = std::make_unique<GroupCards<OcrGroup>>(
            model_.ocr_groups, column_,
            [this](const std::shared_ptr<OcrGroup>& g, std::size_t) {
                // The title is passed empty, because the numbering function below supplies it and
                // supplies it again after a deletion.
                return create_group_card(parts_host(), QString(), g->enabled);
            },
            [](std::size_t n) { return QStringLiteral("识别组 %1").arg(n); });
    }

    QWidget* parts_host() { return column_->parentWidget(); }
    bool add() {
        return add_group<OcrGroup>(env_, model_.ocr_groups,
                                   [this](std::size_t) { model_.add_ocr_group(); });
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < cards_->size(); ++i) {
            out.push_back(cards_->card(i)->title->text().toStdString());
        }
        return out;
    }

    VirtualClock clock_;
    ManualDispatcher dispatcher_;
    SettingsModel model_;
    PageEnv env_;
    // Declared before cards_, so the cards object is destroyed while the page and its column are
    // still there.
    QWidget page_;
    QVBoxLayout* column_ = nullptr;
    std::unique_ptr<GroupCards<OcrGroup>> cards_;
    std::vector<std::string> boxes_;
    bool answer_ = true;
    int saves_ = 0;
};

TEST_F(CardsTest, CardsFollowRecordsAlreadyThereAndAddedLater) {
    model_.add_ocr_group();
    // A second set of cards over the same list, built when one record exists. The record added
    // afterwards must reach it by itself, without a call on late.
    GroupCards<OcrGroup> late(
        model_.ocr_groups, column_,
        [this](const std::shared_ptr<OcrGroup>& g, std::size_t) {
            return create_group_card(parts_host(), QString(), g->enabled);
        },
        [](std::size_t n) { return QStringLiteral("组 %1").arg(n); });
    model_.add_ocr_group();
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late.card(1)->title->text(), QStringLiteral("组 2"));
}

TEST_F(CardsTest, AddsUpToFifteenThenWarns) {
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(add());
    }
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(saves_, 15);
    // The refused call must return false, leave records and cards at 15 and warn once.
    EXPECT_FALSE(add());
    EXPECT_EQ(model_.ocr_groups.size(), 15u);
    EXPECT_EQ(cards_->size(), 15u);
    EXPECT_EQ(boxes_, std::vector<std::string>{"警告/最多只能创建15个组！"});
    EXPECT_EQ(titles().back(), "识别组 15");
    // Cards stand in list order before the column's final stretch.
    EXPECT_EQ(column_->indexOf(cards_->card(14)->frame), 14);
    // Fifteen cards and the stretch.
    EXPECT_EQ(column_->count(), 16);
}

TEST_F(CardsTest, CustomLimitAndListenerSetupGetTheNewRecord) {
    OcrGroup* seen = nullptr;
    auto create = [this](std::size_t) { model_.add_ocr_group(); };
    // Keeps the address of the record it is given, so the check below proves that the setup got
    // the record in the list and not a copy.
    auto setup = [&seen](OcrGroup& g) { seen = &g; };
    ASSERT_TRUE(add_group<OcrGroup>(env_, model_.ocr_groups, create, setup, 1));
    EXPECT_EQ(seen, model_.ocr_groups.at(0).get());
    // With a limit of 1 the list is already full, and the warning must name the limit passed in
    // rather than the usual 15.
    EXPECT_FALSE(add_group<OcrGroup>(env_, model_.ocr_groups, create, setup, 1));
    EXPECT_EQ(boxes_.back(), "警告/最多只能创建1个组！");
}

TEST_F(CardsTest, DeleteAsksRenumbersAndKeepsCardsOnTheirRecords) {
    for (int i = 0; i < 3; ++i) {
        add();
    }
    const auto second = model_.ocr_groups.at(1);
    const auto third = model_.ocr_groups.at(2);
    // Cards are identified by their frame and not by a position, since positions shift with each
    // deletion: second_card moves from 1 to 0 further down.
    QWidget* second_card = cards_->card(1)->frame;
    QWidget* first_card = cards_->card(0)->frame;

    answer_ = false;
    EXPECT_FALSE(delete_group(env_, *cards_, first_card, {}, true, "确定要删除该识别组吗？"));
    EXPECT_EQ(model_.ocr_groups.size(), 3u);
    EXPECT_EQ(boxes_.back(), "确认删除/确定要删除该识别组吗？");

    answer_ = true;
    int renumbered = 0;
    // The three additions have already counted saves, so the counter starts again to show that the
    // deletion asks for exactly one.
    saves_ = 0;
    // Without a text of its own the question falls back to the general wording, and the callback
    // must run once for the deletion.
    EXPECT_TRUE(delete_group(env_, *cards_, first_card, [&] { ++renumbered; }));
    EXPECT_EQ(boxes_.back(), "确认删除/确定要删除该组吗？");
    EXPECT_EQ(renumbered, 1);
    EXPECT_EQ(saves_, 1);
    EXPECT_EQ(model_.ocr_groups.items(), (std::vector<std::shared_ptr<OcrGroup>>{second, third}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"识别组 1", "识别组 2"}));
    EXPECT_EQ(cards_->position_of(second_card), 0u);
    // A card that is gone designates nothing any more.
    EXPECT_FALSE(delete_group(env_, *cards_, first_card, {}, false));
}

TEST_F(CardsTest, LastGroupCanBeDeletedAndAddedAgain) {
    add();
    ASSERT_TRUE(delete_group(env_, *cards_, cards_->card(0)->frame, {}, false));
    EXPECT_TRUE(boxes_.empty());  // no question without confirm
    EXPECT_EQ(cards_->size(), 0u);
    EXPECT_TRUE(model_.ocr_groups.empty());
    // The deleted card's frame goes only when its deferred deletion is delivered, so the column is
    // counted after this.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(column_->count(), 1);  // only the stretch
    add();
    EXPECT_EQ(titles(), std::vector<std::string>{"识别组 1"});
}

TEST_F(CardsTest, EnabledLookFollowsSwitchAndVariable) {
    add();
    const auto g = model_.ocr_groups.at(0);
    const GroupCard& card = *cards_->card(0);
    EXPECT_EQ(card.frame->fill(), "#ffffff");
    EXPECT_EQ(card.frame->border_color(), Theme::color("border"));

    // The first direction: the click must write the variable and recolour the frame. Setting the
    // variable further down tests the other, where the switch and the frame have to follow.
    card.enable_switch->click();
    EXPECT_TRUE(g->enabled->get());
    EXPECT_EQ(card.frame->fill(), Theme::color("info_light"));
    EXPECT_EQ(card.frame->border_color(), Theme::color("primary"));

    g->enabled->set(false);  // e.g. the configuration loader
    EXPECT_FALSE(card.enable_switch->isChecked());
    EXPECT_EQ(card.frame->fill(), "#ffffff");
}

}  // namespace
