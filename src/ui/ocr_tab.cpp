/*
 * Builds a settings page for env.model->ocr_groups, one card with two rows of controls per group,
 * each control tied to a variable of that group. A region request travels from the card's button
 * through start_ocr_region_selection to env_.selector, and comes back through the handler set in
 * the constructor with the region and the same index. The page does without region selection when
 * there is no selector. Structural changes run through add_group and delete_group, which work on
 * the list and the cards.
 */
#include "ui/ocr_tab.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/region_overlay.h"

namespace zerivo::ui {

namespace {

QString title_text(std::size_t n) {
    return QStringLiteral("识别组 %1").arg(n);
}

}  // namespace

OcrTab::OcrTab(PageEnv& env, QWidget* parent)
    : QWidget(parent), env_(env), list_(env.model->ocr_groups) {
    setObjectName("ocrTab");
    const GroupPageParts parts = build_group_page(this, QStringLiteral("+ 新增识别组"));
    add_button_ = parts.add_button;
    host_ = parts.cards_host;
    connect(add_button_, &QPushButton::clicked, this, [this] { add_ocr_group(); });
    // The builder drops the position it is given, since a card's place can change later;
    // _build_card sets up its own lookup instead.
    cards_ = std::make_unique<GroupCards<OcrGroup>>(
        list_, parts.cards_column,
        [this](const std::shared_ptr<OcrGroup>& g, std::size_t) { return _build_card(g); },
        title_text);

    if (env_.selector != nullptr) {
        GroupList<OcrGroup>* list = &list_;
        const PageEnv* e = &env_;
        env_.selector->set_handler(
            SelectionKind::ocr, {[list, e](const ScreenRegion& r, int index) {
                                     // The index is the zero-based one given to start_selection: a
                                     // click on the card at position 2 arrives here as 2 and is
                                     // logged as group 3. A negative index or a null record leaves
                                     // everything as it was.
                                     auto g = index >= 0 ? list->at(static_cast<std::size_t>(index))
                                                         : nullptr;
                                     if (!g) {
                                         return;
                                     }
                                     const Region region{r.x1, r.y1, r.x2, r.y2};
                                     // Sets the stored region and the text for the card's field as
                                     // a pair. Saving is left to the second function of the
                                     // handler, which goes through request_save().
                                     g->region.set(region);
                                     g->region_var->set(format_region_plain(region));
                                     e->log_line("已为识别组" + std::to_string(index + 1) +
                                                 "选择区域: " + region_log_text(r));
                                 },
                                 [e] { e->request_save(); }});
    }
}

GroupCard OcrTab::_build_card(const std::shared_ptr<OcrGroup>& g) {
    GroupCard card = create_group_card(host_, QString(), g->enabled);
    QWidget* f = card.frame;
    std::weak_ptr<OcrGroup> weak = g;
    // Runs only on a click, when cards_ is already in place. It gives no position once the group
    // has been destroyed, and the region button then does nothing.
    auto position = [this, weak]() -> std::optional<std::size_t> {
        auto rec = weak.lock();
        return rec ? cards_->position_of(rec.get()) : std::nullopt;
    };

    // Row 1: region, key, hold time, alarm.
    QHBoxLayout* row = add_settings_row(card, 4, 4);
    auto* region_button = row_button(f, QStringLiteral("选择区域"), 60);
    region_button->setObjectName("regionButton");
    row->addWidget(region_button);
    row->addSpacing(4);
    auto* region_field = read_only_field(f, g->region_var, 130);
    region_field->setObjectName("regionField");
    row->addWidget(region_field);
    row->addSpacing(8);
    row->addWidget(field_label(f, QStringLiteral("按键:")));
    row->addSpacing(4);
    // Takes the row itself and not just a parent, so no addWidget call follows for the key
    // controls.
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
    row->addWidget(field_label(f, QStringLiteral("报警")));
    row->addSpacing(4);
    auto* alarm = bound_switch(f, g->alarm);
    alarm->setObjectName("alarmSwitch");
    row->addWidget(alarm);
    // The stretch takes up the spare width, which keeps the controls packed to the left when the
    // card is wide.
    row->addStretch(1);

    // Row 2: interval, pause, keywords, language, click.
    row = add_settings_row(card, 4, 8);
    // From here row points at the second layout; a control meant for the first row has to be added
    // before the reassignment.
    row->addWidget(field_label(f, QStringLiteral("间隔:")));
    row->addSpacing(4);
    auto* interval = number_field(f, g->interval, 45);
    interval->setObjectName("intervalField");
    row->addWidget(interval);
    row->addSpacing(2);
    row->addWidget(field_label(f, QStringLiteral("秒")));
    row->addSpacing(8);
    row->addWidget(field_label(f, QStringLiteral("暂停:")));
    row->addSpacing(4);
    auto* pause = number_field(f, g->pause, 45);
    pause->setObjectName("pauseField");
    row->addWidget(pause);
    row->addSpacing(2);
    row->addWidget(field_label(f, QStringLiteral("秒")));
    row->addSpacing(8);
    row->addWidget(field_label(f, QStringLiteral("关键词:")));
    row->addSpacing(4);
    auto* keywords = text_field(f, g->keywords, 100);
    keywords->setObjectName("keywordsField");
    row->addWidget(keywords);
    row->addSpacing(8);
    row->addWidget(field_label(f, QStringLiteral("语言:")));
    row->addSpacing(4);
    // A wrapper that lets the bordered menu enter the row as one widget. Its layout has zero
    // margins so that the menu lines up with the neighbouring fields, and the translucent
    // background lets the card show through.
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
    row->addWidget(field_label(f, QStringLiteral("点击")));
    row->addSpacing(4);
    auto* click = bound_switch(f, g->click);
    click->setObjectName("clickSwitch");
    row->addWidget(click);
    row->addStretch(1);

    connect(region_button, &QPushButton::clicked, this, [this, position] {
        if (auto pos = position()) {
            start_ocr_region_selection(*pos);
        }
    });
    // Identifies the card by its frame, which stays the same when earlier cards are removed, so no
    // position lookup is needed. The button passes true for confirm, while delete_ocr_group leaves
    // that choice to its caller.
    connect(card.delete_button, &QPushButton::clicked, this, [this, frame = card.frame] {
        delete_group(
            env_, *cards_, frame, [this] { renumber_ocr_groups(); }, true,
            "确定要删除该识别组吗？");
    });
    return card;
}

// The position offered by add_group is ignored, because the model creates the group and takes no
// index.
void OcrTab::create_ocr_group(std::size_t) {
    env_.model->add_ocr_group();
}

bool OcrTab::add_ocr_group() {
    return add_group<OcrGroup>(env_, list_, [this](std::size_t index) { create_ocr_group(index); });
}

bool OcrTab::delete_ocr_group(std::size_t index, bool confirm) {
    const GroupCard* card = cards_->card(index);
    if (card == nullptr) {
        return false;
    }
    return delete_group(
        env_, *cards_, card->frame, [this] { renumber_ocr_groups(); }, confirm,
        "确定要删除该识别组吗？");
}

// Handed to delete_group as a callback by both ways of deleting, so card numbering has a single
// place to change.
void OcrTab::renumber_ocr_groups() {
    cards_->renumber();
}

// The selector works with int, hence the cast; the handler casts back after its sign test.
void OcrTab::start_ocr_region_selection(std::size_t index) {
    if (env_.selector != nullptr) {
        env_.selector->start_selection(SelectionKind::ocr, static_cast<int>(index));
    }
}

}  // namespace zerivo::ui
