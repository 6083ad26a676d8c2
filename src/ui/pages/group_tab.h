#pragma once
// What the text, number and timed pages do alike around their cards: the page skeleton with
// its add button, a card per record whose title row and delete button behave the same, adding
// and deleting groups, card buttons that act on their own record wherever it stands now, and
// the region overlay's selections stored in the records. A page keeps its settings rows, its
// texts and log lines, and what its own buttons and selections do.

#include <QPushButton>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/settings_model.h"
#include "ui/pages/group_cards.h"
#include "ui/overlays/region_overlay.h"

namespace zerivo::ui {

template <class T>
class GroupTab {
public:
    using Ptr = std::shared_ptr<T>;

    struct Texts {
        QString add_button;           // the text of the add button on top
        QString title;                // a card's title, "%1" standing for the group's number
        std::string delete_question;  // asked under "确认删除" before a group is deleted
    };
    // Appends a record to the list, given the list's length (the position the record gets).
    using Create = std::function<void(std::size_t index)>;
    // Puts the settings rows of `record` into its new card, below the title row.
    using FillCard = std::function<void(const GroupCard& card, const Ptr& record)>;

    // Lays `page` out with the add button and the cards of every record in `list`, now and
    // later. `env` and `list` must outlive the page; `fill` is called for the records already
    // in the list before this constructor returns.
    GroupTab(QWidget* page, PageEnv& env, GroupList<T>& list, Texts texts, Create create,
             FillCard fill)
        : page_(page),
          env_(env),
          list_(list),
          texts_(std::move(texts)),
          create_(std::move(create)),
          fill_(std::move(fill)) {
        const GroupPageParts parts = build_group_page(page_, texts_.add_button);
        add_button_ = parts.add_button;
        host_ = parts.cards_host;
        QObject::connect(add_button_, &QPushButton::clicked, page_, [this] { add(); });
        cards_ = std::make_unique<GroupCards<T>>(
            list_, parts.cards_column, [this](const Ptr& r, std::size_t) { return _build_card(r); },
            [this](std::size_t n) { return texts_.title.arg(n); });
    }
    GroupTab(const GroupTab&) = delete;
    GroupTab& operator=(const GroupTab&) = delete;

    GroupList<T>& list() const { return list_; }
    GroupCards<T>& cards() { return *cards_; }
    AnimatedButton* add_button() const { return add_button_; }

    // The add button: up to MAX_GROUP_COUNT groups, then a deferred save.
    bool add() { return add_group<T>(env_, list_, create_); }
    // Deletes the group at `index`, asking first when `confirm`; false when there is none or
    // the user says no.
    bool remove(std::size_t index, bool confirm) {
        const GroupCard* card = cards_->card(index);
        return card != nullptr && _remove(card->frame, confirm);
    }
    void renumber() { cards_->renumber(); }

    // A click on `button` calls `act` with the position `record` has in the list at that
    // moment (whatever was deleted above it); nothing once the record has left the list.
    void on_click(AnimatedButton* button, const Ptr& record, std::function<void(std::size_t)> act) {
        std::weak_ptr<T> weak = record;
        QObject::connect(button, &QPushButton::clicked, page_, [this, weak, act = std::move(act)] {
            auto rec = weak.lock();
            if (auto pos = rec ? cards_->position_of(rec.get()) : std::nullopt) {
                act(*pos);
            }
        });
    }

    // Opens the region overlay for `kind` on behalf of the group at `index`.
    void start_region_selection(SelectionKind kind, std::size_t index) const {
        if (env_.selector != nullptr) {
            env_.selector->start_selection(kind, static_cast<int>(index));
        }
    }
    // Takes over the overlay's `kind` selections: the region goes to the record at the
    // selection's target index (nothing at all when that record is gone) with its
    // "x1,y1,x2,y2" text, `log_text(index, region)` is logged, and `after_close` runs once the
    // overlay has closed. The handler holds only the list and the services, which outlive the
    // page.
    void take_region_selections(SelectionKind kind,
                                std::function<std::string(int index, const ScreenRegion&)> log_text,
                                std::function<void()> after_close) const {
        if (env_.selector == nullptr) {
            return;
        }
        GroupList<T>* list = &list_;
        const PageEnv* e = &env_;
        env_.selector->set_handler(
            kind, {[list, e, log_text = std::move(log_text)](const ScreenRegion& r, int index) {
                       auto g = index >= 0 ? list->at(static_cast<std::size_t>(index)) : nullptr;
                       if (!g) {
                           return;
                       }
                       const Region region{r.x1, r.y1, r.x2, r.y2};
                       g->region.set(region);
                       g->region_var->set(format_region_plain(region));
                       e->log_line(log_text(index, r));
                   },
                   std::move(after_close)});
    }

private:
    GroupCard _build_card(const Ptr& record) {
        GroupCard card = create_group_card(host_, QString(), record->enabled);
        fill_(card, record);
        QObject::connect(card.delete_button, &QPushButton::clicked, page_,
                         [this, frame = card.frame] { _remove(frame, true); });
        return card;
    }

    bool _remove(const QWidget* frame, bool confirm) {
        return delete_group(
            env_, *cards_, frame, [this] { renumber(); }, confirm, texts_.delete_question);
    }

    QWidget* page_;
    PageEnv& env_;
    GroupList<T>& list_;
    Texts texts_;
    Create create_;
    FillCard fill_;
    AnimatedButton* add_button_ = nullptr;
    QWidget* host_ = nullptr;
    std::unique_ptr<GroupCards<T>> cards_;
};

}  // namespace zerivo::ui
