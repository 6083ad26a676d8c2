/*
 * Runs the page of number-recognition groups, with one card per region in the model's list. The
 * shared group helper handles the cards and the region overlay; this code supplies the card
 * contents, the texts and the add action. A chosen region is logged and then saved immediately.
 * The public operations mostly pass straight through to the helper, while creation goes to the
 * model.
 */
#include "ui/pages/number/number_tab.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include "ui/overlays/region_overlay.h"

namespace zerivo::ui {

NumberTab::NumberTab(PageEnv& env, QWidget* parent)
    : QWidget(parent),
      env_(env),
      groups_(
          this, env, env.model->number_regions,
          {QStringLiteral("+ 新增识别组"), QStringLiteral("识别组 %1"), "确定要删除该识别组吗？"},
          [this](std::size_t index) { create_number_region(index); },
          [this](const GroupCard& card, const std::shared_ptr<NumberRegion>& g) {
              _fill_card(card, g);
          }) {
    setObjectName("numberTab");
    groups_.take_region_selections(
        SelectionKind::number,
        [](int index, const Region& r) {
            // The index counts from 0 and the message from 1, so index 2 is logged as region 3.
            return "已选择数字识别区域" + std::to_string(index + 1) + ": " + region_log_text(r);
        },
        // Saved at once rather than deferred; a failing save leaves the region in memory.
        [e = &env_] {
            // The hook is optional; without it the chosen region is simply not saved at this
            // point.
            if (e->save_now) {
                e->save_now();
            }
        });
}

// Lays the settings out in a single row, each control working on the record's own variables. The
// trailing stretch keeps them packed to the left.
void NumberTab::_fill_card(const GroupCard& card, const std::shared_ptr<NumberRegion>& g) {
    QWidget* f = card.frame;
    add_test_button(card, env_, look_at(g, [](const GroupPreview& p, const NumberRegion& r) {
                        return p.number(r);
                    }));

    QHBoxLayout* row = add_settings_row(card, 4, 8);
    auto* region_button = add_region_picker(row, f, g->region_var);
    row->addSpacing(8);
    add_number_setting(row, f, QStringLiteral("阈值:"), g->threshold, 50, "thresholdField");
    row->addSpacing(8);
    add_key_and_hold_time(row, f, g->key, g->delay_min, g->delay_max, env_.key_capture);
    row->addSpacing(8);
    add_switch_setting(row, f, QStringLiteral("报警"), g->alarm, "alarmSwitch");
    row->addStretch(1);

    // The click is tied to the record, and its position is supplied at click time, so the button
    // still reaches the right region after an earlier one is deleted.
    groups_.on_click(region_button, g,
                     [this](std::size_t pos) { start_number_region_selection(pos); });
}

// The position is not needed, since the model's add takes none.
void NumberTab::create_number_region(std::size_t) {
    env_.model->add_number_region();
}

bool NumberTab::add_number_region() {
    return groups_.add();
}

bool NumberTab::delete_number_region(std::size_t index, bool confirm) {
    return groups_.remove(index, confirm);
}

void NumberTab::renumber_number_regions() {
    groups_.renumber();
}

void NumberTab::start_number_region_selection(std::size_t index) {
    groups_.start_region_selection(SelectionKind::number, index);
}

}  // namespace zerivo::ui
