#pragma once
// What the pages with one card per group record share: the card itself (title row with enable
// switch and delete button, enabled look), the card list that follows a GroupList, adding up to
// the limit and deleting after a question, and the small row builders of the settings rows. The
// application's services the pages reach are the PageEnv of page_env.h.
//
// Records live in the settings model; a card only observes its record. The card list builds a
// card for every record the list gains (from the page, the configuration loader or the model's
// defaults) and destroys it when the record leaves the list, so the two can never disagree.

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings_model.h"
#include "ui/pages/page_env.h"
#include "ui/pages/preview_window.h"
#include "ui/shell/ui_context.h"
#include "ui/shell/widgets.h"

class QFrame;
class QHBoxLayout;
class QLineEdit;

namespace zerivo::ui {

// Groups a user may add to one page.
inline constexpr std::size_t MAX_GROUP_COUNT = 15;
inline constexpr const char* DEFAULT_DELETE_QUESTION = "确定要删除该组吗？";

// Enabled: fill `info_light`, border `primary`; disabled: fill "#ffffff", border `border`.
void update_group_style(CardFrame* card, bool enabled);
// What the cards' enable switches call; the same as update_group_style.
void toggle_group_bg(CardFrame* card, bool enabled);

// The parts of one group card.
struct GroupCard {
    CardFrame* frame = nullptr;
    QLabel* title = nullptr;
    ToggleSwitch* enable_switch = nullptr;
    AnimatedButton* delete_button = nullptr;
    QVBoxLayout* body = nullptr;  // the settings rows go here, below the divider
    QHBoxLayout* title_row = nullptr;
};

// The shared parts of a page's card: the card itself where the page keeps no parts of its own,
// else the GroupCard the page's card holds as `card`.
inline GroupCard& group_card_of(GroupCard& c) {
    return c;
}
inline const GroupCard& group_card_of(const GroupCard& c) {
    return c;
}
template <class Card>
GroupCard& group_card_of(Card& c) {
    return c.card;
}
template <class Card>
const GroupCard& group_card_of(const Card& c) {
    return c.card;
}

// A card with its title row (title, the switch bound to `enabled` that recolours the card,
// "删除" at the far right) and the divider below it.
GroupCard create_group_card(QWidget* parent, const QString& title, const BoolVarPtr& enabled);

// "测试" in the card's title row, left of "删除": one look of the group through env.preview,
// whose outcome opens in a window named after the card's title at that moment. The button
// waits, disabled, while its look runs.
AnimatedButton* add_test_button(const GroupCard& card, const PageEnv& env, PreviewLook look);
// The same with the look made on the GUI thread at each click (for what only the GUI thread
// may read).
AnimatedButton* add_test_button(const GroupCard& card, const PageEnv& env,
                                std::function<PreviewLook()> make_look);

// The look of `record` by `look(preview, record)`, or "该组已删除" once the record is gone.
template <class T, class F>
PreviewLook look_at(const std::shared_ptr<T>& record, F look) {
    return [weak = std::weak_ptr<T>(record), look](const GroupPreview& preview) {
        if (auto r = weak.lock()) {
            return look(preview, *r);
        }
        GroupPreviewResult gone;
        gone.error = "该组已删除";
        return gone;
    };
}

// A settings row of a card (10 pixels across, `top` above, `bottom` below).
QHBoxLayout* add_settings_row(const GroupCard& card, int top, int bottom);
// Row pieces: font `xs` label; read-only field; 24-pixel-high button with corner radius 4; number
// field; editable field; switch. Fields are 24 pixels high and bound to their variable.
QLabel* field_label(QWidget* parent, const QString& text);
QLineEdit* read_only_field(QWidget* parent, const TextVarPtr& var, int width);
AnimatedButton* row_button(QWidget* parent, const QString& text, int width);
NumericEntry* number_field(QWidget* parent, const TextVarPtr& var, int width);
QLineEdit* text_field(QWidget* parent, const TextVarPtr& var, int width);
ToggleSwitch* bound_switch(QWidget* parent, const BoolVarPtr& var);

// The key field of a card: read-only, 50 pixels, with "修改" starting a key capture into `key`.
struct KeyField {
    QLineEdit* field = nullptr;
    AnimatedButton* button = nullptr;
};
KeyField add_key_field(QHBoxLayout* row, QWidget* parent, const TextVarPtr& key,
                       const KeyCaptureStarter& starter);

// Row pieces laid out alike on several pages; the gaps between pieces are the page's own.
// A field's label and the 4 pixels that part it from its field.
void add_field_label(QHBoxLayout* row, QWidget* parent, const QString& text);
// `label`, a number field `width` pixels wide named `name`, and `unit` 2 pixels after it when
// there is one.
NumericEntry* add_number_setting(QHBoxLayout* row, QWidget* parent, const QString& label,
                                 const TextVarPtr& var, int width, const char* name,
                                 const QString& unit = QString());
// `label` and a switch bound to `var`, named `name`.
ToggleSwitch* add_switch_setting(QHBoxLayout* row, QWidget* parent, const QString& label,
                                 const BoolVarPtr& var, const char* name);
// "选择区域" ("regionButton", 60 pixels) and, 4 pixels on, the read-only region text
// ("regionField", 130 pixels). The page connects the button it gets back.
AnimatedButton* add_region_picker(QHBoxLayout* row, QWidget* parent, const TextVarPtr& region_text);
// "按键:" with the key field, 8 pixels, then "按键时长:" with the two hold-time fields
// ("delayMin" - "delayMax", 45 pixels each) and "ms".
void add_key_and_hold_time(QHBoxLayout* row, QWidget* parent, const TextVarPtr& key,
                           const TextVarPtr& delay_min, const TextVarPtr& delay_max,
                           const KeyCaptureStarter& starter);

// The two columns of an image card's body (10 pixels across): settings rows on the left, the
// template preview (add_template_preview) on the right.
struct SettingsColumns {
    QHBoxLayout* columns = nullptr;
    QVBoxLayout* left = nullptr;
    // A new settings row at the bottom of the left column (2 pixels above and below).
    QHBoxLayout* new_row() const;
};
SettingsColumns add_settings_columns(const GroupCard& card);

// The template preview of an image card at the right of `columns`: a grey frame holding the
// label "预览" that later shows the picture. Gives back (frame, label).
std::pair<QFrame*, QLabel*> add_template_preview(QHBoxLayout* columns, QWidget* parent);

// Empties a page container (the main layout's placeholder) and gives back its vertical layout.
QVBoxLayout* clear_page(QWidget* page);

// The page skeleton of the group pages: the add buttons on top (4 pixels apart, 10 pixels below
// them) and a scroll area taking the rest, whose column holds the cards (10 pixels apart) and a
// final stretch.
struct AddButtonSpec {
    QString text;
    QString name;  // the button's object name
};
struct GroupPageParts {
    AnimatedButton* add_button = nullptr;  // the first add button
    std::vector<AnimatedButton*> add_buttons;
    QWidget* cards_host = nullptr;
    QVBoxLayout* cards_column = nullptr;
};
// One add button, named "addGroupButton".
GroupPageParts build_group_page(QWidget* page, const QString& add_text);
// `above` (when given) fills the top of the page's column first, with its own gaps.
GroupPageParts build_group_page(QWidget* page, const std::vector<AddButtonSpec>& adds,
                                const std::function<void(QVBoxLayout* column)>& above = {});

// Row pieces of the image cards (the image page's and the background page's image groups).
// "截图": 36 x 24, fill `info`, named "cropButton".
AnimatedButton* crop_button(QWidget* parent);
// The template preview `label` follows `image_path_var` (the template's display name), whoever
// sets it (the card's buttons, the configuration loader): it shows the file `path()` gives
// then, or "预览" when there is none or it cannot be shown.
void follow_template_preview(QLabel* label, QFrame* container, const TextVarPtr& image_path_var,
                             std::function<std::optional<std::string>()> path);
// The language drop-down of the text groups ("eng", "chi_sim", "chi_tra"; 70 pixels), named
// "languageMenu", bound to `language`.
void add_language_menu(QHBoxLayout* row, QWidget* parent, const TextVarPtr& language);

// One card per record of a GroupList, in list order, inside `column` (before its final
// stretch). Cards are built for the records already there and for every record added later,
// and destroyed with their record; titles are renumbered after every removal.
// `Card` is GroupCard, or a page's own card parts holding the GroupCard as `card`.
template <class T, class Card = GroupCard>
class GroupCards {
public:
    using Ptr = std::shared_ptr<T>;
    using Builder = std::function<Card(const Ptr& record, std::size_t index)>;
    using TitleFn = std::function<QString(std::size_t number, const T& record)>;
    using NumberTitleFn = std::function<QString(std::size_t number)>;

    GroupCards(GroupList<T>& list, QVBoxLayout* column, Builder build, TitleFn title)
        : list_(list), column_(column), build_(std::move(build)), title_(std::move(title)) {
        for (const auto& record : list_.items()) {
            _added(entries_.size(), record);
        }
        added_id_ = list_.on_added([this](std::size_t pos, const Ptr& r) { _added(pos, r); });
        removed_id_ = list_.on_removed([this](std::size_t, const Ptr& r) { _removed(r.get()); });
    }
    // Titles that depend on the number alone.
    GroupCards(GroupList<T>& list, QVBoxLayout* column, Builder build, NumberTitleFn title)
        : GroupCards(
              list, column, std::move(build),
              TitleFn([title = std::move(title)](std::size_t n, const T&) { return title(n); })) {}
    ~GroupCards() {
        list_.remove_listener(added_id_);
        list_.remove_listener(removed_id_);
    }
    GroupCards(const GroupCards&) = delete;
    GroupCards& operator=(const GroupCards&) = delete;

    GroupList<T>& list() const { return list_; }
    std::size_t size() const { return entries_.size(); }
    // The card shown at position `i`; nullptr when out of range.
    const Card* card(std::size_t i) const {
        return i < entries_.size() ? &entries_[i].card : nullptr;
    }
    // The current list position of the record a card shows (the card's own record, whatever
    // was deleted above it); nothing for a card this list does not know.
    std::optional<std::size_t> position_of(const QWidget* frame) const {
        for (const auto& e : entries_) {
            if (group_card_of(e.card).frame == frame) {
                return position_of(e.record);
            }
        }
        return std::nullopt;
    }
    std::optional<std::size_t> position_of(const T* record) const {
        const auto items = list_.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].get() == record) {
                return i;
            }
        }
        return std::nullopt;
    }
    // Every title from its record's position in the list.
    void renumber() {
        for (auto& e : entries_) {
            const GroupCard& c = group_card_of(e.card);
            if (auto pos = position_of(e.record); pos && c.title) {
                c.title->setText(title_(*pos + 1, *e.record));
            }
        }
    }

private:
    struct Entry {
        const T* record;
        Card card;
    };

    void _added(std::size_t pos, const Ptr& record) {
        if (!record) {
            return;
        }
        Card card = build_(record, pos);
        const GroupCard& c = group_card_of(card);
        if (c.frame == nullptr) {
            return;
        }
        if (c.title) {
            c.title->setText(title_(pos + 1, *record));
        }
        CardFrame* frame = c.frame;
        pos = std::min(pos, entries_.size());
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(pos),
                        {record.get(), std::move(card)});
        column_->insertWidget(static_cast<int>(pos), frame);
    }

    void _removed(const T* record) {
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [record](const Entry& e) { return e.record == record; });
        if (it == entries_.end()) {
            return;
        }
        QPointer<CardFrame> frame = group_card_of(it->card).frame;
        entries_.erase(it);
        if (frame) {
            column_->removeWidget(frame);
            frame->hide();
            frame->deleteLater();  // the click that deletes it may still be running in it
        }
        renumber();
    }

    GroupList<T>& list_;
    QPointer<QVBoxLayout> column_;
    Builder build_;
    TitleFn title_;
    std::vector<Entry> entries_;
    typename GroupList<T>::ListenerId added_id_ = 0;
    typename GroupList<T>::ListenerId removed_id_ = 0;
};

// Adds one group at the end of `list`: refused with the "警告" box "最多只能创建{max_count}个组！"
// (or `limit_text` when given) when the list holds `max_count` or more; else `create` gets the
// list's length and appends the record, `setup_listeners` (when given) gets the new last record,
// and a deferred save is requested.
template <class T>
bool add_group(const PageEnv& env, GroupList<T>& list,
               const std::function<void(std::size_t)>& create,
               const std::function<void(T&)>& setup_listeners = {},
               std::size_t max_count = MAX_GROUP_COUNT, const std::string& limit_text = {}) {
    if (list.size() >= max_count) {
        env.show("警告", !limit_text.empty()
                             ? limit_text
                             : "最多只能创建" + std::to_string(max_count) + "个组！");
        return false;
    }
    if (create) {
        create(list.size());
    }
    if (setup_listeners && !list.empty()) {
        if (auto last = list.at(list.size() - 1)) {
            setup_listeners(*last);
        }
    }
    env.request_save();
    return true;
}

// Deletes the group whose card is `frame`, after the question `confirm_message` in a box
// titled `confirm_title` unless `confirm` is false: the record leaves the list (its card goes
// with it), `renumber` runs and a deferred save is requested. False when the user says no or no
// record has that card. `remove` takes the record out of the list (the model's delete for lists
// that renumber their records); plain removal when empty.
template <class T, class Card>
bool delete_group(const PageEnv& env, GroupCards<T, Card>& cards, const QWidget* frame,
                  const std::function<void()>& renumber, bool confirm = true,
                  const std::string& confirm_message = DEFAULT_DELETE_QUESTION,
                  const std::function<bool(std::size_t)>& remove = {},
                  const std::string& confirm_title = "确认删除") {
    if (confirm && !env.confirm(confirm_title, confirm_message)) {
        return false;
    }
    const auto pos = cards.position_of(frame);
    if (!pos) {
        return false;
    }
    const bool removed = remove ? remove(*pos) : cards.list().remove(*pos) != nullptr;
    if (!removed) {
        return false;
    }
    if (renumber) {
        renumber();
    }
    env.request_save();
    return true;
}

}  // namespace zerivo::ui
