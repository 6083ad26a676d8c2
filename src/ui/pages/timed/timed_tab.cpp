/*
 * Shows the timed groups as cards, each a single row of settings tied to the variables of its
 * record. Adding, deleting and renumbering go through the shared group tab, which calls back here
 * to create a record or fill a card. Choosing a position opens the environment's point picker,
 * whose result is written to the record and then saved.
 */
#include "ui/pages/timed/timed_tab.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include "ui/overlays/region_overlay.h"

namespace zerivo::ui {

// `env_` is declared before `groups_` and so is set first; the callbacks given to `groups_` read
// it when they fill a card.
TimedTab::TimedTab(PageEnv& env, QWidget* parent)
    : QWidget(parent),
      env_(env),
      groups_(
          this, env, env.model->timed_groups,
          {QStringLiteral("+ 新增定时组"), QStringLiteral("定时组 %1"), "确定要删除该定时组吗？"},
          [this](std::size_t index) { create_timed_group(index); },
          [this](const GroupCard& card, const std::shared_ptr<TimedGroup>& g) {
              _fill_card(card, g);
          }) {
    setObjectName("timedTab");
}

void TimedTab::_fill_card(const GroupCard& card, const std::shared_ptr<TimedGroup>& g) {
    QWidget* f = card.frame;

    QHBoxLayout* row = add_settings_row(card, 4, 8);
    add_number_setting(row, f, QStringLiteral("间隔:"), g->interval, 45, "intervalField",
                       QStringLiteral("秒"));
    row->addSpacing(8);
    add_key_and_hold_time(row, f, g->key, g->delay_min, g->delay_max, env_.key_capture);
    row->addSpacing(8);
    add_switch_setting(row, f, QStringLiteral("点击"), g->click_enabled, "clickSwitch");
    row->addSpacing(6);
    auto* position_button = row_button(f, QStringLiteral("位置"), 40);
    position_button->setObjectName("positionButton");
    row->addWidget(position_button);
    row->addSpacing(4);
    auto* position_field = read_only_field(f, g->position_var, 80);
    position_field->setObjectName("positionField");
    row->addWidget(position_field);
    row->addSpacing(8);
    add_switch_setting(row, f, QStringLiteral("报警"), g->alarm, "alarmSwitch");
    row->addStretch(1);

    // The handler takes the group's position as an argument at the click instead of capturing a
    // number while the card is filled.
    groups_.on_click(position_button, g,
                     [this](std::size_t pos) { start_timed_position_selection(pos); });
}

// The index is ignored: the model appends the record itself.
void TimedTab::create_timed_group(std::size_t) {
    env_.model->add_timed_group();
}

bool TimedTab::add_timed_group() {
    return groups_.add();
}

bool TimedTab::delete_timed_group(std::size_t index, bool confirm) {
    return groups_.remove(index, confirm);
}

void TimedTab::renumber_timed_groups() {
    groups_.renumber();
}

void TimedTab::start_timed_position_selection(std::size_t index) {
    if (env_.selector == nullptr) {
        return;
    }
    // Messages count from 1, so index 0 is logged as group "1".
    const std::string n = std::to_string(index + 1);
    env_.log_line("开始定时组" + n + "屏幕位置选择...");
    // The record is looked up again at the click, by the index the picker was opened for.
    env_.selector->start_point_pick([this, index, n](int x, int y) {
        const std::string text = std::to_string(x) + "," + std::to_string(y);
        env_.log_line("定时组" + n + "已选择位置: " + text);
        // The lookup can come back empty, for instance when the group was removed during the pick;
        // then nothing is stored or saved. Otherwise a click at x 640, y 360 sets both numbers and
        // the text "640,360" before the save, so the save finds all three in agreement.
        if (auto g = groups_.list().at(index)) {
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
