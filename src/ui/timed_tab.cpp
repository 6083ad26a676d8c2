/*
 * Builds the page of timed groups, one card per record, and handles adding, deleting and picking a
 * click position. The cards are kept by a GroupCards object that calls back into _build_card,
 * while the records live in the model's list. Card buttons find their group again when clicked,
 * because deleting a group shifts the positions of those after it. A picked position goes into the
 * record's variables and is then saved if the environment has a save function.
 */
#include "ui/timed_tab.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "ui/region_overlay.h"

namespace zerivo::ui {

namespace {

QString title_text(std::size_t n) {
    return QStringLiteral("定时组 %1").arg(n);
}

}  // namespace

TimedTab::TimedTab(PageEnv& env, QWidget* parent)
    : QWidget(parent), env_(env), list_(env.model->timed_groups) {
    setObjectName("timedTab");
    const GroupPageParts parts = build_group_page(this, QStringLiteral("+ 新增定时组"));
    add_button_ = parts.add_button;
    host_ = parts.cards_host;
    connect(add_button_, &QPushButton::clicked, this, [this] { add_timed_group(); });
    // Created after host_ is set, because _build_card uses host_ as the parent of the cards.
    cards_ = std::make_unique<GroupCards<TimedGroup>>(
        list_, parts.cards_column,
        [this](const std::shared_ptr<TimedGroup>& g, std::size_t) { return _build_card(g); },
        title_text);
}

GroupCard TimedTab::_build_card(const std::shared_ptr<TimedGroup>& g) {
    GroupCard card = create_group_card(host_, QString(), g->enabled);
    QWidget* f = card.frame;
    // The click handler holds a weak pointer so that the button's connection does not keep a
    // deleted record alive.
    std::weak_ptr<TimedGroup> weak = g;

    QHBoxLayout* row = add_settings_row(card, 4, 8);
    row->addWidget(field_label(f, QStringLiteral("间隔:")));
    row->addSpacing(4);
    // The fields are bound straight to the record's variables, so no step is needed to copy values
    // back. The object names allow a single field to be found within its card.
    auto* interval = number_field(f, g->interval, 45);
    interval->setObjectName("intervalField");
    row->addWidget(interval);
    row->addSpacing(2);
    row->addWidget(field_label(f, QStringLiteral("秒")));
    row->addSpacing(8);
    row->addWidget(field_label(f, QStringLiteral("按键:")));
    row->addSpacing(4);
    add_key_field(row, f, g->key, env_.key_capture);
    row->addSpacing(8);
    row->addWidget(field_label(f, QStringLiteral("按键时长:")));
    row->addSpacing(4);
    auto* dmin = number_field(f, g->delay_min, 45);
    dmin->setObjectName("delayMin");
    row->addWidget(dmin);
    row->addWidget(field_label(f, QStringLiteral(" - ")));
    auto* dmax = number_field(f, g->delay_max, 45);
    dmax->setObjectName("delayMax");
    row->addWidget(dmax);
    row->addSpacing(2);
    row->addWidget(field_label(f, QStringLiteral("ms")));
    row->addSpacing(8);
    row->addWidget(field_label(f, QStringLiteral("点击")));
    row->addSpacing(4);
    auto* click = bound_switch(f, g->click_enabled);
    click->setObjectName("clickSwitch");
    row->addWidget(click);
    row->addSpacing(6);
    auto* position_button = row_button(f, QStringLiteral("位置"), 40);
    position_button->setObjectName("positionButton");
    row->addWidget(position_button);
    row->addSpacing(4);
    auto* position_field = read_only_field(f, g->position_var, 80);
    position_field->setObjectName("positionField");
    row->addWidget(position_field);
    row->addSpacing(8);
    row->addWidget(field_label(f, QStringLiteral("报警")));
    row->addSpacing(4);
    auto* alarm = bound_switch(f, g->alarm);
    alarm->setObjectName("alarmSwitch");
    row->addWidget(alarm);
    row->addStretch(1);

    connect(position_button, &QPushButton::clicked, this, [this, weak] {
        auto rec = weak.lock();
        // The position is looked up at the click and not stored when the card is built: once the
        // first group is deleted, the second card's index goes from 1 to 0. An expired or unlisted
        // record makes the click do nothing.
        if (auto pos = rec ? cards_->position_of(rec.get()) : std::nullopt) {
            start_timed_position_selection(*pos);
        }
    });
    // The frame identifies the card, so this handler needs no index either. The true asks for
    // confirmation.
    connect(card.delete_button, &QPushButton::clicked, this, [this, frame = card.frame] {
        delete_group(
            env_, *cards_, frame, [this] { renumber_timed_groups(); }, true,
            "确定要删除该定时组吗？");
    });
    return card;
}

// The index that add_group passes is not used; the model adds the record itself.
void TimedTab::create_timed_group(std::size_t) {
    env_.model->add_timed_group();
}

bool TimedTab::add_timed_group() {
    return add_group<TimedGroup>(env_, list_,
                                 [this](std::size_t index) { create_timed_group(index); });
}

// The same deletion as the card's button, but chosen by index and with optional confirmation.
// Returns false when no card has that index.
bool TimedTab::delete_timed_group(std::size_t index, bool confirm) {
    const GroupCard* card = cards_->card(index);
    if (card == nullptr) {
        return false;
    }
    return delete_group(
        env_, *cards_, card->frame, [this] { renumber_timed_groups(); }, confirm,
        "确定要删除该定时组吗？");
}

void TimedTab::renumber_timed_groups() {
    cards_->renumber();
}

void TimedTab::start_timed_position_selection(std::size_t index) {
    if (env_.selector == nullptr) {
        return;
    }
    // People see groups counted from 1, so index 0 is logged as group "1".
    const std::string n = std::to_string(index + 1);
    env_.log_line("开始定时组" + n + "屏幕位置选择...");
    // The record is looked up again at the click, by the index the picker was opened for.
    env_.selector->start_point_pick([this, index, n](int x, int y) {
        const std::string text = std::to_string(x) + "," + std::to_string(y);
        env_.log_line("定时组" + n + "已选择位置: " + text);
        if (auto g = list_.at(index)) {
            // The two numbers and the text describe one point and must change together: a pick at
            // 640, 360 stores both numbers and "640,360", the text shown in the card's read-only
            // field. Saving follows all three, so the saved state has the whole point.
            g->position_x->set(x);
            g->position_y->set(y);
            g->position_var->set(text);
            if (env_.save_now) {
                env_.save_now();
            }
        }
    });
}

}  // namespace zerivo::ui
