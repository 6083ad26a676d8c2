#include "ui/pages/ocr/ocr_tab.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include "ui/overlays/region_overlay.h"

namespace zerivo::ui {

OcrTab::OcrTab(PageEnv& env, QWidget* parent)
    : QWidget(parent),
      env_(env),
      groups_(
          this, env, env.model->ocr_groups,
          {QStringLiteral("+ 新增识别组"), QStringLiteral("识别组 %1"), "确定要删除该识别组吗？"},
          [this](std::size_t index) { create_ocr_group(index); },
          [this](const GroupCard& card, const std::shared_ptr<OcrGroup>& g) {
              _fill_card(card, g);
          }) {
    setObjectName("ocrTab");
    groups_.take_region_selections(
        SelectionKind::ocr,
        [](int index, const Region& r) {
            return "已为识别组" + std::to_string(index + 1) + "选择区域: " + region_log_text(r);
        },
        [e = &env_] { e->request_save(); });
}

void OcrTab::_fill_card(const GroupCard& card, const std::shared_ptr<OcrGroup>& g) {
    QWidget* f = card.frame;
    add_test_button(card, env_,
                    look_at(g, [](const GroupPreview& p, const OcrGroup& r) { return p.text(r); }));

    // Row 1: region, key, hold time, alarm.
    QHBoxLayout* row = add_settings_row(card, 4, 4);
    auto* region_button = add_region_picker(row, f, g->region_var);
    row->addSpacing(8);
    add_key_and_hold_time(row, f, g->key, g->delay_min, g->delay_max, env_.key_capture);
    row->addSpacing(8);
    add_switch_setting(row, f, QStringLiteral("报警"), g->alarm, "alarmSwitch");
    row->addStretch(1);

    // Row 2: interval, pause, keywords, language, click.
    row = add_settings_row(card, 4, 8);
    add_number_setting(row, f, QStringLiteral("间隔:"), g->interval, 45, "intervalField",
                       QStringLiteral("秒"));
    row->addSpacing(8);
    add_number_setting(row, f, QStringLiteral("暂停:"), g->pause, 45, "pauseField",
                       QStringLiteral("秒"));
    row->addSpacing(8);
    add_field_label(row, f, QStringLiteral("关键词:"));
    auto* keywords = text_field(f, g->keywords, 100);
    keywords->setObjectName("keywordsField");
    row->addWidget(keywords);
    row->addSpacing(8);
    add_field_label(row, f, QStringLiteral("语言:"));
    auto* lang_host = new QWidget(f);
    lang_host->setAttribute(Qt::WA_TranslucentBackground);
    auto* lang_box = new QHBoxLayout(lang_host);
    lang_box->setContentsMargins(0, 0, 0, 0);
    auto [menu, menu_frame] =
        create_bordered_option_menu(lang_host, {"eng", "chi_sim", "chi_tra"}, g->language, 70, 24);
    menu->setObjectName("languageMenu");
    (void)menu_frame;
    row->addWidget(lang_host);
    row->addSpacing(8);
    add_switch_setting(row, f, QStringLiteral("点击"), g->click, "clickSwitch");
    row->addStretch(1);

    groups_.on_click(region_button, g,
                     [this](std::size_t pos) { start_ocr_region_selection(pos); });
}

void OcrTab::create_ocr_group(std::size_t) {
    env_.model->add_ocr_group();
}

bool OcrTab::add_ocr_group() {
    return groups_.add();
}

bool OcrTab::delete_ocr_group(std::size_t index, bool confirm) {
    return groups_.remove(index, confirm);
}

void OcrTab::renumber_ocr_groups() {
    groups_.renumber();
}

void OcrTab::start_ocr_region_selection(std::size_t index) {
    groups_.start_region_selection(SelectionKind::ocr, index);
}

}  // namespace zerivo::ui
