#pragma once
// What the group pages do alike around their cards: the page skeleton with its add buttons, a
// card per record whose title row and delete button behave the same, adding and deleting
// groups, card buttons that act on their own record wherever it stands now, and the region
// overlay's selections stored in the records. A page keeps its settings rows, its texts and log
// lines, and what its own buttons and selections do; the hooks let a page put more above its
// groups, add groups of several kinds, title and delete them its own way, and keep parts of its
// own per card.

#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings_model.h"
#include "ui/overlays/region_overlay.h"
#include "ui/pages/group_cards.h"

namespace zerivo::ui {

// `Card` is GroupCard, or the page's own card parts holding the GroupCard as `card`.
template <class T, class Card = GroupCard>
class GroupTab {
public:
    using Ptr = std::shared_ptr<T>;

    struct Texts {
        QString add_button;           // the text of the add button on top
        QString title;                // a card's title, "%1" standing for the group's number
        std::string delete_question;  // asked before a group is deleted
    };
    // Appends a record to the list, given the list's length (the position the record gets).
    using Create = std::function<void(std::size_t index)>;
    // Puts the settings rows of `record` into its new card, below the title row, and fills the
    // page's own parts of the card.
    using FillCard = std::function<void(Card& card, const Ptr& record)>;
    // One add button of the top row and the record it appends.
    struct AddButton {
        QString text;
        QString name;  // the button's object name
        Create create;
    };
    // What a page needs beyond the common behaviour; each hook left empty keeps it.
    struct Hooks {
        // Fills the top of the page above the add buttons, with its own gaps.
        std::function<void(QVBoxLayout* column)> above;
        // Add buttons side by side in place of the one of `Texts::add_button`.
        std::vector<AddButton> adds;
        // A card's title from its number and record, in place of `Texts::title`.
        std::function<QString(std::size_t number, const T& record)> title;
        // Takes the record at a position out of the list, in place of plain removal.
        std::function<bool(std::size_t index)> remove;
        // The refusal at the limit, in place of "最多只能创建15个组！".
        std::string limit_text;
        // The title of the delete question's box, in place of "确认删除".
        std::string confirm_title;
    };
    // How a chosen region is shown beside its button, and the log line of a selection.
    using RegionText = std::function<std::string(const Region&)>;
    using RegionLog = std::function<std::string(int index, const Region&)>;

    // Lays `page` out with the add button and the cards of every record in `list`, now and
    // later. `env` and `list` must outlive the page; `fill` is called for the records already
    // in the list before this constructor returns.
    GroupTab(QWidget* page, PageEnv& env, GroupList<T>& list, Texts texts, Create create,
             FillCard fill)
        : GroupTab(page, env, list, std::move(texts), std::move(create), std::move(fill), Hooks{}) {
    }
    // The same with the page's hooks (`create` serves the one add button when `hooks.adds` is
    // empty). `above` and `fill` run before this constructor returns, so what they set on the
    // page must be members constructed before this one.
    GroupTab(QWidget* page, PageEnv& env, GroupList<T>& list, Texts texts, Create create,
             FillCard fill, Hooks hooks)
        : page_(page),
          env_(env),
          list_(list),
          texts_(std::move(texts)),
          fill_(std::move(fill)),
          hooks_(std::move(hooks)) {
        if (hooks_.adds.empty()) {
            hooks_.adds.push_back(
                {texts_.add_button, QStringLiteral("addGroupButton"), std::move(create)});
        }
        std::vector<AddButtonSpec> specs;
        for (const AddButton& a : hooks_.adds) {
            specs.push_back({a.text, a.name});
        }
        const GroupPageParts parts = build_group_page(page_, specs, hooks_.above);
        add_buttons_ = parts.add_buttons;
        host_ = parts.cards_host;
        for (std::size_t i = 0; i < add_buttons_.size(); ++i) {
            QObject::connect(add_buttons_[i], &QPushButton::clicked, page_, [this, i] { add(i); });
        }
        cards_ = std::make_unique<GroupCards<T, Card>>(
            list_, parts.cards_column, [this](const Ptr& r, std::size_t) { return _build_card(r); },
            [this](std::size_t n, const T& record) {
                return hooks_.title ? hooks_.title(n, record) : texts_.title.arg(n);
            });
    }
    GroupTab(const GroupTab&) = delete;
    GroupTab& operator=(const GroupTab&) = delete;

    GroupList<T>& list() const { return list_; }
    GroupCards<T, Card>& cards() { return *cards_; }
    // The card of the group at `index`; nullptr when out of range.
    const Card* card(std::size_t index) const { return cards_->card(index); }
    // The add buttons in their order; nullptr past the last.
    AnimatedButton* add_button(std::size_t i = 0) const {
        return i < add_buttons_.size() ? add_buttons_[i] : nullptr;
    }
    // The widget the cards live in.
    QWidget* host() const { return host_; }

    // An add button: up to MAX_GROUP_COUNT groups, then a deferred save.
    bool add(std::size_t button = 0) {
        return button < hooks_.adds.size() && add_with(hooks_.adds[button].create);
    }
    // The same with `create` appending the record.
    bool add_with(const Create& create) {
        return add_group<T>(env_, list_, create, {}, MAX_GROUP_COUNT, hooks_.limit_text);
    }
    // Deletes the group at `index`, asking first when `confirm`; false when there is none or
    // the user says no.
    bool remove(std::size_t index, bool confirm) {
        const Card* c = cards_->card(index);
        return c != nullptr && _remove(group_card_of(*c).frame, confirm);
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
    // Takes over the overlay's `kind` selections: each is stored as store_region does, with the
    // "x1,y1,x2,y2" text (or `shown`'s), and `after_close` runs once the overlay has closed.
    // The handler holds only the list and the services, which outlive the page.
    void take_region_selections(SelectionKind kind, RegionLog log_text,
                                std::function<void()> after_close) const {
        take_region_selections(kind, format_region_plain, std::move(log_text),
                               std::move(after_close));
    }
    void take_region_selections(SelectionKind kind, RegionText shown, RegionLog log_text,
                                std::function<void()> after_close) const {
        if (env_.selector == nullptr) {
            return;
        }
        GroupList<T>* list = &list_;
        const PageEnv* e = &env_;
        env_.selector->set_handler(
            kind,
            {[list, e, shown = std::move(shown), log_text = std::move(log_text)](
                 const Region& r, int index) {
                 _store_region(*list, *e, index, r, shown, log_text);
             },
             std::move(after_close)});
    }
    // The region goes to the record at `index` with its text `shown(region)`, and
    // `log_text(index, region)` is logged; nothing at all when that record is gone.
    bool store_region(std::size_t index, const Region& region, const RegionText& shown,
                      const RegionLog& log_text) const {
        return _store_region(list_, env_, static_cast<int>(index), region, shown, log_text);
    }

private:
    static bool _store_region(GroupList<T>& list, const PageEnv& env, int index,
                              const Region& region, const RegionText& shown,
                              const RegionLog& log_text) {
        auto g = index >= 0 ? list.at(static_cast<std::size_t>(index)) : nullptr;
        if (!g) {
            return false;
        }
        g->region.set(region);
        g->region_var->set(shown(region));
        env.log_line(log_text(index, region));
        return true;
    }

    Card _build_card(const Ptr& record) {
        Card card{};
        GroupCard& base = group_card_of(card);
        base = create_group_card(host_, QString(), record->enabled);
        fill_(card, record);
        QObject::connect(base.delete_button, &QPushButton::clicked, page_,
                         [this, frame = base.frame] { _remove(frame, true); });
        return card;
    }

    bool _remove(const QWidget* frame, bool confirm) {
        return delete_group(
            env_, *cards_, frame, [this] { renumber(); }, confirm, texts_.delete_question,
            hooks_.remove, hooks_.confirm_title.empty() ? "确认删除" : hooks_.confirm_title);
    }

    QWidget* page_;
    PageEnv& env_;
    GroupList<T>& list_;
    Texts texts_;
    FillCard fill_;
    Hooks hooks_;
    std::vector<AnimatedButton*> add_buttons_;
    QWidget* host_ = nullptr;
    std::unique_ptr<GroupCards<T, Card>> cards_;
};

}  // namespace zerivo::ui
