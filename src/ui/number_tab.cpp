/*
 * Builds a settings page that gives each record of env.model->number_regions a card of widgets
 * tied to the record's own variables. A card's region button sends the record's current position
 * to env_.selector, and the handler registered in the constructor writes the chosen region back to
 * the record at that position. Adding and deleting go through add_group and delete_group, with
 * renumbering handed to the latter as a callback.
 */
#include "ui/number_tab.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "ui/region_overlay.h"

namespace zerivo::ui {

namespace {

QString title_text(std::size_t n) {
    return QStringLiteral("识别组 %1").arg(n);
}

}  // namespace

NumberTab::NumberTab(PageEnv& env, QWidget* parent)
    : QWidget(parent), env_(env), list_(env.model->number_regions) {
    setObjectName("numberTab");
    const GroupPageParts parts = build_group_page(this, QStringLiteral("+ 新增识别组"));
    add_button_ = parts.add_button;
    // Set before cards_ is made, because _build_card passes host_ to create_group_card.
    host_ = parts.cards_host;
    connect(add_button_, &QPushButton::clicked, this, [this] { add_number_region(); });
    cards_ = std::make_unique<GroupCards<NumberRegion>>(
        list_, parts.cards_column,
        [this](const std::shared_ptr<NumberRegion>& g, std::size_t) { return _build_card(g); },
        title_text);

    if (env_.selector != nullptr) {
        // The selector keeps the handler, which holds plain pointers: the list and the environment
        // must stay alive for as long as a selection can finish.
        GroupList<NumberRegion>* list = &list_;
        const PageEnv* e = &env_;
        env_.selector->set_handler(
            SelectionKind::number,
            {[list, e](const ScreenRegion& r, int index) {
                 // The sign is tested before the cast, since -1 would turn into a huge
                 // std::size_t. A null record ends the handler with nothing changed.
                 auto g = index >= 0 ? list->at(static_cast<std::size_t>(index)) : nullptr;
                 if (!g) {
                     return;
                 }
                 const Region region{r.x1, r.y1, r.x2, r.y2};
                 // The region and its text are separate variables, and the card's read-only field
                 // is given region_var, so both are set together.
                 g->region.set(region);
                 g->region_var->set(format_region_plain(region));
                 e->log_line("已选择数字识别区域" + std::to_string(index + 1) + ": " +
                             region_log_text(r));
             },
             // Saved at once rather than deferred; a failing save leaves the region in memory.
             [e] {
                 if (e->save_now) {
                     e->save_now();
                 }
             }});
    }
}

GroupCard NumberTab::_build_card(const std::shared_ptr<NumberRegion>& g) {
    GroupCard card = create_group_card(host_, QString(), g->enabled);
    QWidget* f = card.frame;
    // Weak, because the button's connection stores this pointer; a shared one would keep a deleted
    // record alive as long as its button.
    std::weak_ptr<NumberRegion> weak = g;
    // Finds the position at click time by the record's address. An index kept from building would
    // go stale: once the first of three records is deleted, the one built at 2 sits at 1. No
    // position comes back when the record is gone.
    auto position = [this, weak]() -> std::optional<std::size_t> {
        auto rec = weak.lock();
        return rec ? cards_->position_of(rec.get()) : std::nullopt;
    };

    QHBoxLayout* row = add_settings_row(card, 4, 8);
    auto* region_button = row_button(f, QStringLiteral("选择区域"), 60);
    region_button->setObjectName("regionButton");
    row->addWidget(region_button);
    row->addSpacing(4);
    auto* region_field = read_only_field(f, g->region_var, 130);
    region_field->setObjectName("regionField");
    row->addWidget(region_field);
    row->addSpacing(8);
    row->addWidget(field_label(f, QStringLiteral("阈值:")));
    row->addSpacing(4);
    auto* threshold = number_field(f, g->threshold, 50);
    threshold->setObjectName("thresholdField");
    row->addWidget(threshold);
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
    row->addWidget(field_label(f, QStringLiteral("报警")));
    row->addSpacing(4);
    auto* alarm = bound_switch(f, g->alarm);
    alarm->setObjectName("alarmSwitch");
    row->addWidget(alarm);
    row->addStretch(1);

    connect(region_button, &QPushButton::clicked, this, [this, position] {
        if (auto pos = position()) {
            start_number_region_selection(*pos);
        }
    });
    // The frame pointer is captured by value because card is a local that ends with this method.
    connect(card.delete_button, &QPushButton::clicked, this, [this, frame = card.frame] {
        delete_group(
            env_, *cards_, frame, [this] { renumber_number_regions(); }, true,
            "确定要删除该识别组吗？");
    });
    return card;
}

void NumberTab::create_number_region(std::size_t) {
    env_.model->add_number_region();
}

bool NumberTab::add_number_region() {
    return add_group<NumberRegion>(env_, list_,
                                   [this](std::size_t index) { create_number_region(index); });
}

// Deletion works on a frame, so the index is first turned into its card; an index without a card
// returns false and changes nothing.
bool NumberTab::delete_number_region(std::size_t index, bool confirm) {
    const GroupCard* card = cards_->card(index);
    if (card == nullptr) {
        return false;
    }
    return delete_group(
        env_, *cards_, card->frame, [this] { renumber_number_regions(); }, confirm,
        "确定要删除该识别组吗？");
}

void NumberTab::renumber_number_regions() {
    cards_->renumber();
}

void NumberTab::start_number_region_selection(std::size_t index) {
    if (env_.selector != nullptr) {
        env_.selector->start_selection(SelectionKind::number, static_cast<int>(index));
    }
}

}  // namespace zerivo::ui
