#include "ui/pages/group_cards.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <chrono>

#include "app/zerivo_ocr.h"
#include "ui/overlays/region_overlay.h"
#include "ui/shell/binding.h"
#include "ui/shell/key_capture_button.h"
#include "ui/shell/main_layout.h"
#include "ui/shell/theme.h"
#include "vision/screenshot_manager.h"

namespace zerivo::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Lives as a child of the main layout, so the services last as long as the window.
class PageEnvHolder : public QObject {
public:
    static constexpr const char* NAME = "zerivoPageEnv";
    explicit PageEnvHolder(QObject* parent) : QObject(parent) { setObjectName(NAME); }
    PageEnv env;
    std::unique_ptr<RegionSelector> selector;
    std::unique_ptr<RegionSelector> point_picker;
    std::unique_ptr<PreviewRunner> preview_runner;  // made at the first test
};

}  // namespace

PageEnv& app_page_env(ZerivoOCR& app, MainLayout& layout) {
    if (auto* found = layout.findChild<QObject*>(PageEnvHolder::NAME, Qt::FindDirectChildrenOnly)) {
        return static_cast<PageEnvHolder*>(found)->env;
    }
    auto* holder = new PageEnvHolder(&layout);
    QPointer<MainLayout> window_guard(&layout);
    auto parent = [window_guard]() -> QWidget* {
        return window_guard ? window_guard->window() : nullptr;
    };
    PageEnv& env = holder->env;
    env.model = &app.model();
    env.dispatcher = &app.dispatcher();
    env.clock = &app.clock();
    env.log = app.log_fn();
    env.message = [parent](const std::string& title, const std::string& text) {
        show_message_box(parent(), title, text);
    };
    env.ask = [parent](const std::string& title, const std::string& text) {
        return ask_yes_no_box(parent(), title, text);
    };
    env.defer_save = [&app] { app.config_manager().defer_save_config(); };
    env.save_now = [&app] { app.save_config(); };
    env.key_capture = input_key_capture(app.settings().status_var);
    env.monitors = [&app] { return app.platform().screen().monitors(); };
    // The application's one screen capture, so the page's captures queue with the modules'.
    env.capture_screen = [&app] { return app.screenshot_manager().get_full_screenshot(); };
    env.capture_region = [&app](const Region& r) {
        return app.screenshot_manager().get_region_screenshot(r.x1, r.y1, r.x2, r.y2);
    };
    // A tenth of a second for the window system to take a just-closed overlay off the screen.
    // Events keep flowing meanwhile: without a compositor the windows under it must repaint
    // themselves, the program's own window among them, or the capture would still show the
    // overlay's last picture there.
    env.settle = [&app] {
        Clock& clock = app.clock();
        const auto end = clock.now() + std::chrono::milliseconds(100);
        while (clock.now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            clock.sleep_for(std::chrono::milliseconds(5));
        }
    };
    env.open_file = [parent](const std::string& title, const std::string& filter) {
        return QFileDialog::getOpenFileName(parent(), q(title), QString(), q(filter)).toStdString();
    };
    env.app_dir = app.program_dir();
    env.data_dir = app.platform_adapter().get_data_dir().value_or(std::filesystem::path());
    // Made at the first use: the OCR engine exists only once the modules are built.
    env.preview = [holder, &app](PreviewLook look, std::function<void(GroupPreviewResult)> show) {
        if (!holder->preview_runner) {
            holder->preview_runner = std::make_unique<PreviewRunner>(
                GroupPreview::Services{app.screenshot_manager(), app.ocr_engine(),
                                       app.platform().windows(), app.clock()},
                app.dispatcher());
        }
        holder->preview_runner->run(std::move(look), std::move(show));
    };
    holder->selector =
        std::make_unique<RegionSelector>(RegionSelector::Hooks{env.log, env.message, env.monitors});
    env.selector = holder->selector.get();
    holder->point_picker =
        std::make_unique<RegionSelector>(RegionSelector::Hooks{{}, {}, env.monitors});
    env.point_picker = holder->point_picker.get();
    return env;
}

void show_message_box(QWidget* parent, const std::string& title, const std::string& text) {
    QMessageBox::Icon icon = QMessageBox::Information;
    if (title == "警告") {
        icon = QMessageBox::Warning;
    } else if (title == "错误") {
        icon = QMessageBox::Critical;
    }
    QMessageBox box(icon, q(title), q(text), QMessageBox::Ok, parent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

bool ask_yes_no_box(QWidget* parent, const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Question, q(title), q(text), QMessageBox::NoButton, parent);
    auto* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
    box.exec();
    return box.clickedButton() == yes;
}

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
    c.title_row = row;
    create_divider(c.frame, 1, {4, 2});

    bind_checkable(c.enable_switch, enabled);
    // The look follows the variable, so a loaded or worker-written state recolours it too.
    bind_to_widget<bool, CardFrame>(c.frame, enabled,
                                    [](CardFrame* f, const bool& on) { toggle_group_bg(f, on); });
    return c;
}

AnimatedButton* add_test_button(const GroupCard& card, const PageEnv& env, PreviewLook look) {
    return add_test_button(card, env, std::function<PreviewLook()>([look] { return look; }));
}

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
    const int at = card.title_row->indexOf(card.delete_button);
    card.title_row->insertWidget(at, button);
    card.title_row->insertSpacing(at + 1, 6);
    QPointer<AnimatedButton> guard(button);
    QPointer<QLabel> title(card.title);
    const PageEnv* e = &env;
    QObject::connect(button, &QPushButton::clicked, button, [guard, title, e, make_look] {
        if (!e->preview || !guard) {
            return;
        }
        guard->setEnabled(false);
        const QString name = title ? title->text() : QString();
        e->preview(make_look(), [guard, name](GroupPreviewResult result) {
            if (!guard) {
                return;
            }
            guard->setEnabled(true);
            show_preview_window(guard->window(), name, result);
        });
    });
    return button;
}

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

QLineEdit* read_only_field(QWidget* parent, const TextVarPtr& var, int width) {
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setFixedSize(width, 24);
    field->setFont(Theme::qfont("xs"));
    bind_line_edit(field, var);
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
    columns->addLayout(left, 0);
    return {columns, left};
}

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
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    preview_layout->addWidget(label);
    auto* margin = new QVBoxLayout;
    margin->setContentsMargins(5, 2, 5, 5);
    margin->addWidget(container);
    columns->addLayout(margin, 1);
    return {container, label};
}

QVBoxLayout* clear_page(QWidget* page) {
    auto* column = qobject_cast<QVBoxLayout*>(page->layout());
    if (column == nullptr) {
        delete page->layout();
        column = new QVBoxLayout(page);
    }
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
    GroupPageParts parts;
    QVBoxLayout* column = clear_page(page);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 10);
    AnimatedButton::Options o;
    o.font = "sm";
    o.height = 28;
    o.corner_radius = 6;
    parts.add_button = new AnimatedButton(add_text, page, o);
    parts.add_button->setObjectName("addGroupButton");
    // Room for the text on either side; the theme's buttons carry no padding of their own.
    parts.add_button->setMinimumWidth(parts.add_button->fontMetrics().horizontalAdvance(add_text) +
                                      28);
    top->addWidget(parts.add_button);
    top->addStretch(1);
    column->addLayout(top);

    auto* scroll = new QScrollArea(page);
    scroll->setObjectName("groupScroll");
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
    parts.cards_column->addStretch(1);
    scroll->setWidget(parts.cards_host);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    return parts;
}

}  // namespace zerivo::ui
