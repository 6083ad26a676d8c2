/*
 * Builds the widgets of the group pages and ties them to the settings variables. build_group_page
 * empties a page and lays out its add buttons and the scroll area for the cards; create_group_card
 * makes a card whose body layout the row builders then append to, so rows appear in the order of
 * the calls. Values travel through shared variables: a field or switch is bound to one, and key
 * capture is handed the variable, not the widget. Widgets belong to their Qt parents, so the
 * structs given back hold plain pointers that do not keep anything alive.
 */
#include "ui/pages/group_cards.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>

#include "ui/overlays/template_crop.h"
#include "ui/shell/binding.h"
#include "ui/shell/key_capture_button.h"
#include "ui/shell/theme.h"

namespace zerivo::ui {

namespace {

// Theme colours come as std::string, while the style sheets below are put together with
// QString::arg.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Sets fill and border together so that the two cannot show different states. A null card is
// ignored.
void update_group_style(CardFrame* card, bool enabled) {
    if (card == nullptr) {
        return;
    }
    card->set_fill(enabled ? Theme::color("info_light") : "#ffffff");
    card->set_border_color(enabled ? Theme::color("primary") : Theme::color("border"));
}

void toggle_group_bg(CardFrame* card, bool enabled) {
    update_group_style(card, enabled);
}

// The frame owns the title, switch and button, and its layout is `body`. The GroupCard is just a
// set of pointers to them, so copying it makes no second card, and the pointers dangle once the
// frame is destroyed.
GroupCard create_group_card(QWidget* parent, const QString& title, const BoolVarPtr& enabled) {
    GroupCard c;
    CardFrame::Options o;
    o.fill = "#ffffff";
    o.border_width = 1;
    c.frame = new CardFrame(parent, o);
    c.body = new QVBoxLayout(c.frame);
    c.body->setContentsMargins(0, 0, 0, 0);
    c.body->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 8, 10, 4);
    row->setSpacing(0);
    c.title = new QLabel(title, c.frame);
    c.title->setObjectName("groupTitle");
    c.title->setFont(Theme::qfont("base"));
    c.title->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(q(Theme::color("text_primary"))));
    row->addWidget(c.title);
    row->addSpacing(8);
    c.enable_switch = new ToggleSwitch(c.frame);
    c.enable_switch->setObjectName("enableSwitch");
    row->addWidget(c.enable_switch);
    // The stretch takes up the free width and so pushes the delete button to the right edge,
    // however long the title is.
    row->addStretch(1);
    AnimatedButton::Options b;
    b.fill = Theme::color("error");
    b.hover = "#DC2626";
    b.corner_radius = 4;
    b.font = "xs";
    b.width = 50;
    b.height = 22;
    c.delete_button = new AnimatedButton(QStringLiteral("删除"), c.frame, b);
    c.delete_button->setObjectName("deleteButton");
    row->addWidget(c.delete_button);
    c.body->addLayout(row);
    // Kept so that add_test_button can later insert into this row.
    c.title_row = row;
    // Made after the title row has joined the body and before any settings row is appended, which
    // keeps the divider between them.
    create_divider(c.frame, 1, {4, 2});

    // Two bindings share one variable: this one ties the switch to it, the next one the card's
    // colours. The switch therefore never has to recolour the card itself.
    bind_checkable(c.enable_switch, enabled);
    // The look follows the variable, so a loaded or worker-written state recolours it too.
    bind_to_widget<bool, CardFrame>(c.frame, enabled,
                                    [](CardFrame* f, const bool& on) { toggle_group_bg(f, on); });
    return c;
}

// For a look that can be fixed when the card is built: the wrapper hands out a copy of the same
// look at each click.
AnimatedButton* add_test_button(const GroupCard& card, const PageEnv& env, PreviewLook look) {
    return add_test_button(card, env, std::function<PreviewLook()>([look] { return look; }));
}

// The click handler keeps the address of `env`, not a copy, so `env` must live as long as the
// button. `make_look` is copied into the handler and runs at each click, which lets it read the
// settings as they are then.
AnimatedButton* add_test_button(const GroupCard& card, const PageEnv& env,
                                std::function<PreviewLook()> make_look) {
    AnimatedButton::Options o;
    o.corner_radius = 4;
    o.font = "xs";
    o.width = 50;
    o.height = 22;
    auto* button = new AnimatedButton(QStringLiteral("测试"), card.frame, o);
    button->setObjectName("testButton");
    button->setToolTip(
        QStringLiteral("截取一次区域并用本组的设置识别，显示结果（不按键、不点击）"));
    // The position is looked up instead of assumed. In a fresh title row the items are title 0,
    // gap 1, switch 2, stretch 3 and delete 4: the test button goes in at 4, the 6 pixel gap at 5,
    // and delete ends up at 6.
    const int at = card.title_row->indexOf(card.delete_button);
    card.title_row->insertWidget(at, button);
    card.title_row->insertSpacing(at + 1, 6);
    // The look may end after the card has been deleted, so the callbacks hold guarded pointers,
    // which turn null when their widget is destroyed.
    QPointer<AnimatedButton> guard(button);
    QPointer<QLabel> title(card.title);
    const PageEnv* e = &env;
    QObject::connect(button, &QPushButton::clicked, button, [guard, title, e, make_look] {
        if (!e->preview || !guard) {
            return;
        }
        // Disabled until the result arrives, so a second click cannot start another look from this
        // button meanwhile. Whoever implements `preview` must call back on failure too, or the
        // button stays disabled.
        guard->setEnabled(false);
        // Read before the look starts: removing another group meanwhile renumbers the titles, and
        // the result window should carry the name that was clicked.
        const QString name = title ? title->text() : QString();
        e->preview(make_look(), [guard, name](GroupPreviewResult result) {
            // With the card gone there is no button to enable and no window to attach the result
            // to, so the result is dropped.
            if (!guard) {
                return;
            }
            guard->setEnabled(true);
            show_preview_window(guard->window(), name, result);
        });
    });
    return button;
}

// Appends to the card's body, so the rows stand from top to bottom in the order of the calls.
// Spacing is 0: callers add each gap themselves.
QHBoxLayout* add_settings_row(const GroupCard& card, int top, int bottom) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, top, 10, bottom);
    row->setSpacing(0);
    card.body->addLayout(row);
    return row;
}

QLabel* field_label(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::qfont("xs"));
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(q(Theme::color("text_primary"))));
    return label;
}

// Read-only towards the user alone; the text still changes through the bound variable.
QLineEdit* read_only_field(QWidget* parent, const TextVarPtr& var, int width) {
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setFixedSize(width, 24);
    field->setFont(Theme::qfont("xs"));
    bind_line_edit(field, var);
    // Setting a line edit's text leaves the cursor at its end, which scrolls a long text out of
    // view at the front. Moving it to 0 after the binding shows the beginning.
    field->setCursorPosition(0);
    return field;
}

AnimatedButton* row_button(QWidget* parent, const QString& text, int width) {
    AnimatedButton::Options o;
    o.corner_radius = 4;
    o.width = width;
    o.height = 24;
    o.font = "xs";
    return new AnimatedButton(text, parent, o);
}

// NumericEntry takes the variable in its constructor, so unlike text_field there is no separate
// binding call.
NumericEntry* number_field(QWidget* parent, const TextVarPtr& var, int width) {
    auto* field = new NumericEntry(var, parent);
    field->setFixedSize(width, 24);
    field->setFont(Theme::qfont("xs"));
    return field;
}

QLineEdit* text_field(QWidget* parent, const TextVarPtr& var, int width) {
    auto* field = new QLineEdit(parent);
    field->setFixedSize(width, 24);
    field->setFont(Theme::qfont("xs"));
    bind_line_edit(field, var);
    return field;
}

ToggleSwitch* bound_switch(QWidget* parent, const BoolVarPtr& var) {
    auto* sw = new ToggleSwitch(parent);
    bind_checkable(sw, var);
    return sw;
}

// The captured key reaches the field by way of `key`, to which the field is bound; the click
// handler never touches the field. `starter` and `key` are copied into the handler, so the
// caller's references need not outlive this call.
KeyField add_key_field(QHBoxLayout* row, QWidget* parent, const TextVarPtr& key,
                       const KeyCaptureStarter& starter) {
    KeyField k;
    k.field = read_only_field(parent, key, 50);
    k.field->setObjectName("keyField");
    k.button = row_button(parent, QStringLiteral("修改"), 32);
    k.button->setObjectName("keyButton");
    row->addWidget(k.field);
    row->addSpacing(2);
    row->addWidget(k.button);
    QObject::connect(k.button, &QPushButton::clicked, k.button,
                     [starter, key, button = QPointer<AnimatedButton>(k.button)] {
                         if (button) {
                             KeyCapture::start(starter, key, button.data());
                         }
                     });
    return k;
}

void add_field_label(QHBoxLayout* row, QWidget* parent, const QString& text) {
    row->addWidget(field_label(parent, text));
    row->addSpacing(4);
}

// With a unit such as "ms" the row gains five items: label, 4 pixel gap, field, 2 pixel gap, unit.
// With an empty unit it gains the first three, so no stray gap is left behind the field.
NumericEntry* add_number_setting(QHBoxLayout* row, QWidget* parent, const QString& label,
                                 const TextVarPtr& var, int width, const char* name,
                                 const QString& unit) {
    add_field_label(row, parent, label);
    auto* field = number_field(parent, var, width);
    field->setObjectName(name);
    row->addWidget(field);
    if (!unit.isEmpty()) {
        row->addSpacing(2);
        row->addWidget(field_label(parent, unit));
    }
    return field;
}

ToggleSwitch* add_switch_setting(QHBoxLayout* row, QWidget* parent, const QString& label,
                                 const BoolVarPtr& var, const char* name) {
    add_field_label(row, parent, label);
    auto* sw = bound_switch(parent, var);
    sw->setObjectName(name);
    row->addWidget(sw);
    return sw;
}

// The button does nothing until the caller connects it. The field shows a selection once
// `region_text` is set, so the code that stores a region has to set that text as well.
AnimatedButton* add_region_picker(QHBoxLayout* row, QWidget* parent,
                                  const TextVarPtr& region_text) {
    auto* button = row_button(parent, QStringLiteral("选择区域"), 60);
    button->setObjectName("regionButton");
    row->addWidget(button);
    row->addSpacing(4);
    auto* field = read_only_field(parent, region_text, 130);
    field->setObjectName("regionField");
    row->addWidget(field);
    return button;
}

void add_key_and_hold_time(QHBoxLayout* row, QWidget* parent, const TextVarPtr& key,
                           const TextVarPtr& delay_min, const TextVarPtr& delay_max,
                           const KeyCaptureStarter& starter) {
    add_field_label(row, parent, QStringLiteral("按键:"));
    add_key_field(row, parent, key, starter);
    row->addSpacing(8);
    add_field_label(row, parent, QStringLiteral("按键时长:"));
    auto* dmin = number_field(parent, delay_min, 45);
    dmin->setObjectName("delayMin");
    row->addWidget(dmin);
    // The row has no spacing of its own, so the blanks inside this text are what part the dash
    // from the two fields.
    row->addWidget(field_label(parent, QStringLiteral(" - ")));
    auto* dmax = number_field(parent, delay_max, 45);
    dmax->setObjectName("delayMax");
    row->addWidget(dmax);
    row->addSpacing(2);
    row->addWidget(field_label(parent, QStringLiteral("ms")));
}

SettingsColumns add_settings_columns(const GroupCard& card) {
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(10, 0, 10, 0);
    columns->setSpacing(0);
    card.body->addLayout(columns);
    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    // Stretch 0 here against 1 for the preview added later: the settings keep the width they need
    // and the preview gets what is left over.
    columns->addLayout(left, 0);
    return {columns, left};
}

// Const because only the pointers are members; the row is added to the layout that every copy of
// this struct points to.
QHBoxLayout* SettingsColumns::new_row() const {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(0);
    left->addLayout(row);
    return row;
}

std::pair<QFrame*, QLabel*> add_template_preview(QHBoxLayout* columns, QWidget* parent) {
    auto* container = new QFrame(parent);
    container->setObjectName("previewContainer");
    // The selector names the container, so the grey background is not inherited by the label
    // inside it.
    container->setStyleSheet(
        QStringLiteral("QFrame#previewContainer { background: %1; border-radius: 6px; }")
            .arg(q(Theme::color("border"))));
    container->setMinimumSize(80, 54);
    container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* preview_layout = new QVBoxLayout(container);
    preview_layout->setContentsMargins(2, 2, 2, 2);
    auto* label = new QLabel(QStringLiteral("预览"), container);
    label->setObjectName("imagePreview");
    label->setAlignment(Qt::AlignCenter);
    label->setFont(Theme::qfont("xs"));
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(q(Theme::color("text_muted"))));
    // Ignored makes the layout disregard the label's size hint. Otherwise a large picture would
    // widen the label, and with it the container and the card.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    preview_layout->addWidget(label);
    auto* margin = new QVBoxLayout;
    margin->setContentsMargins(5, 2, 5, 5);
    margin->addWidget(container);
    columns->addLayout(margin, 1);
    return {container, label};
}

// Page widgets are deleted at once, not later, so this must not be called from a signal handler of
// a widget that the page's layout holds.
QVBoxLayout* clear_page(QWidget* page) {
    auto* column = qobject_cast<QVBoxLayout*>(page->layout());
    if (column == nullptr) {
        // A widget accepts no new layout while it still has one, so a layout of another kind has
        // to go first. Deleting null, for a page without a layout, does nothing.
        delete page->layout();
        column = new QVBoxLayout(page);
    }
    // takeAt(0) gives null once the layout is empty, which ends the loop. A taken item belongs to
    // the caller, and deleting it does not delete its widget, so both are deleted.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            delete w;
        }
        delete item;
    }
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

GroupPageParts build_group_page(QWidget* page, const QString& add_text) {
    return build_group_page(page, {{add_text, QStringLiteral("addGroupButton")}});
}

GroupPageParts build_group_page(QWidget* page, const std::vector<AddButtonSpec>& adds,
                                const std::function<void(QVBoxLayout* column)>& above) {
    GroupPageParts parts;
    QVBoxLayout* column = clear_page(page);
    // Runs on the emptied column before anything else is added, which is what puts its content
    // above the add buttons.
    if (above) {
        above(column);
    }

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 10);
    top->setSpacing(4);
    AnimatedButton::Options o;
    o.font = "sm";
    o.height = 28;
    o.corner_radius = 6;
    for (const AddButtonSpec& spec : adds) {
        auto* button = new AnimatedButton(spec.text, page, o);
        button->setObjectName(spec.name);
        // Room for the text on either side; the theme's buttons carry no padding of their own.
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(spec.text) + 28);
        top->addWidget(button);
        parts.add_buttons.push_back(button);
    }
    // With no specs the list is empty and `add_button` stays null, so callers passing their own
    // list must allow for that.
    parts.add_button = parts.add_buttons.empty() ? nullptr : parts.add_buttons.front();
    top->addStretch(1);
    column->addLayout(top);

    auto* scroll = new QScrollArea(page);
    scroll->setObjectName("groupScroll");
    // The host grows to fill the viewport, and the final stretch of its column then takes the
    // spare height, so a few cards stay at the top at their own height.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#groupScroll { background: transparent; }"));
    parts.cards_host = new QWidget(scroll);
    parts.cards_host->setObjectName("groupCardsHost");
    parts.cards_host->setStyleSheet(
        QStringLiteral("QWidget#groupCardsHost { background: transparent; }"));
    parts.cards_column = new QVBoxLayout(parts.cards_host);
    parts.cards_column->setContentsMargins(0, 0, 4, 0);
    parts.cards_column->setSpacing(10);
    // GroupCards inserts each card at its list position, counted from 0, so this stretch must
    // remain the last item and nothing may be put in front of the cards.
    parts.cards_column->addStretch(1);
    scroll->setWidget(parts.cards_host);
    // A scroll area's viewport paints its own background by default, which would hide the page
    // behind the transparent host.
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    return parts;
}

AnimatedButton* crop_button(QWidget* parent) {
    AnimatedButton::Options o;
    o.fill = Theme::color("info");
    o.hover = Theme::color("info_hover");
    o.corner_radius = 4;
    o.width = 36;
    o.height = 24;
    auto* button = new AnimatedButton(QStringLiteral("截图"), parent, o);
    button->setObjectName("cropButton");
    return button;
}

// The variable only signals a change: its value is ignored and the file is asked from `path` each
// time. Code that changes the template must therefore have the new path in place before it sets
// `image_path_var`. `container` is a plain pointer and must live as long as `label`, as it does
// when the label is its child.
void follow_template_preview(QLabel* label, QFrame* container, const TextVarPtr& image_path_var,
                             std::function<std::optional<std::string>()> path) {
    bind_to_widget<std::string, QLabel>(
        label, image_path_var,
        [container, path = std::move(path)](QLabel* shown, const std::string&) {
            const auto file = path ? path() : std::nullopt;
            // The order of the tests matters: the path is read only when there is one, and the
            // picture is loaded only for a path that is not empty.
            if (!file || file->empty() || !update_image_preview(shown, container, *file)) {
                shown->setPixmap(QPixmap());
                // A QLabel holds either a picture or a text, and setting a pixmap clears the text,
                // so the text is set last.
                shown->setText(QStringLiteral("预览"));
            }
        });
}

void add_language_menu(QHBoxLayout* row, QWidget* parent, const TextVarPtr& language) {
    auto* host = new QWidget(parent);
    // Lets the card's fill show through, which changes when the group is switched on or off.
    host->setAttribute(Qt::WA_TranslucentBackground);
    auto* box = new QHBoxLayout(host);
    box->setContentsMargins(0, 0, 0, 0);
    auto menu = create_bordered_option_menu(host, {"eng", "chi_sim", "chi_tra"}, language, 70, 24);
    menu.first->setObjectName("languageMenu");
    row->addWidget(host);
}

}  // namespace zerivo::ui
