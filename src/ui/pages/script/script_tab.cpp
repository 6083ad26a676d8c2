#include "ui/pages/script/script_tab.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/code_pages.h"
#include "core/dispatcher.h"
#include "ui/pages/group_cards.h"
#include "ui/shell/binding.h"
#include "ui/shell/key_capture_button.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

namespace zerivo::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr int ROW_HEIGHT = 24;
// Wide enough for "Middle" beside the drop-down's arrow at the theme's font.
constexpr int MOUSE_MENU_WIDTH = 72;

// A row's label; the rows' own size ("xs") unless another is named.
QLabel* small_label(QWidget* parent, const QString& text, const char* font = "xs") {
    auto* label = field_label(parent, text);
    label->setFont(Theme::qfont(font));
    return label;
}

AnimatedButton* button(QWidget* parent, const QString& text, const std::string& fill,
                       const std::string& hover, int width = 0) {
    AnimatedButton::Options o;
    o.fill = fill;
    o.hover = hover;
    o.corner_radius = 4;
    o.width = width;
    o.height = ROW_HEIGHT;
    return new AnimatedButton(text, parent, o);
}

AnimatedButton* primary_button(QWidget* parent, const QString& text, int width = 0) {
    return button(parent, text, Theme::color("primary"), Theme::color("primary_hover"), width);
}

AnimatedButton* insert_button(QWidget* parent) {
    return button(parent, QStringLiteral("插入"), Theme::color("success"), "#16A34A", 50);
}

// "按键:", a key field and its "修改" button, which captures a key into `var`.
std::pair<QLineEdit*, AnimatedButton*> add_key_capture(QHBoxLayout* row, QWidget* card,
                                                       const TextVarPtr& var,
                                                       const KeyCaptureStarter& starter) {
    row->addWidget(small_label(card, QStringLiteral("按键:")));
    auto* field = read_only_field(card, var, 50);
    row->addWidget(field);
    auto* set = primary_button(card, QStringLiteral("修改"), 24);
    row->addWidget(set);
    QObject::connect(set, &QPushButton::clicked, set,
                     [starter, var, set] { KeyCapture::start(starter, var, set); });
    return {field, set};
}

QPlainTextEdit* code_box(QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    // Consolas where the system has it; 10 points are 13 pixels on a 96-dpi screen.
    box->setFont(Theme::named_font(Theme::mono_family(), 13));
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    return box;
}

// Two-way binding of a multi-line box to a text variable. A value that extends the shown text
// (the recorder's lines) is appended, so the cursor and the undo history survive; anything
// else replaces the whole text. The box shows "\r\n" as a line break and a no-break space as a
// space; only the user's own edits write the box's text back, so a stored text keeps its bytes
// until it is edited.
void bind_text_box(QPlainTextEdit* box, const TextVarPtr& var) {
    // True while the box is being filled from the variable.
    auto showing = std::make_shared<bool>(false);
    bind_to_widget<std::string, QPlainTextEdit>(
        box, var, [showing](QPlainTextEdit* b, const std::string& v) {
            const QString shown = b->toPlainText();
            const QString wanted = q(v);
            if (shown == wanted) {
                return;
            }
            *showing = true;
            if (!shown.isEmpty() && wanted.startsWith(shown)) {
                QTextCursor end(b->document());
                end.movePosition(QTextCursor::End);
                end.insertText(wanted.mid(shown.size()));
                b->verticalScrollBar()->setValue(b->verticalScrollBar()->maximum());
            } else {
                b->setPlainText(wanted);
            }
            *showing = false;
        });
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [box, var, showing] {
        if (*showing) {
            return;
        }
        const std::string v = box->toPlainText().toStdString();
        if (var->get() != v) {
            var->set(v);
        }
    });
}

// "RGB(r, g, b)" -> "#rrggbb"; empty for anything else.
QString swatch_color(const std::string& text) {
    static const QRegularExpression rgb(
        QStringLiteral(R"(^\s*RGB\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*\)\s*$)"));
    const auto m = rgb.match(q(text));
    if (!m.hasMatch()) {
        return {};
    }
    int c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = m.captured(i + 1).toInt();
        if (c[i] > 255) {
            return {};
        }
    }
    return QStringLiteral("#%1%2%3")
        .arg(c[0], 2, 16, QLatin1Char('0'))
        .arg(c[1], 2, 16, QLatin1Char('0'))
        .arg(c[2], 2, 16, QLatin1Char('0'));
}

void set_swatch(QFrame* swatch, const QString& fill) {
    swatch->setStyleSheet(
        QStringLiteral("QFrame#colorDisplay { background: %1; border: 1px solid #000000; "
                       "border-radius: 4px; }")
            .arg(fill.isEmpty() ? QStringLiteral("gray") : fill));
}

// A card of the left column: header title, divider, then the caller's rows.
CardFrame* command_card(QWidget* parent, const QString& title, QVBoxLayout** body) {
    CardFrame::Options o;
    o.fill = "#ffffff";
    o.border_color = Theme::color("border");
    o.border_width = 1;
    auto* card = new CardFrame(parent, o);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 8, 10, 4);
    auto* label = new QLabel(title, card);
    label->setFont(Theme::qfont("base"));
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(q(Theme::color("text_primary"))));
    header->addWidget(label);
    header->addStretch(1);
    column->addLayout(header);
    create_divider(card);
    *body = column;
    return card;
}

QHBoxLayout* content_row(QVBoxLayout* body, int top, int bottom) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, top, 10, bottom);
    row->setSpacing(4);
    body->addLayout(row);
    return row;
}

// Some converters map bytes that no Chinese code page defines (a lone 0xFF, the user-defined
// areas) to private-use characters instead of failing; such a result counts as a failure.
bool strict_cjk(const QString& decoded) {
    for (const QChar c : decoded) {
        const char16_t u = c.unicode();
        if (u == 0xFFFD || (u >= 0xE000 && u <= 0xF8FF)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool is_digits_only(const std::string& text) {
    const QString t = q(text).trimmed();
    if (t.isEmpty()) {
        return false;
    }
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> decode_script_bytes(const std::string& bytes) {
    const QByteArray data = QByteArray::fromStdString(bytes);
    std::optional<QString> text;
    // UTF-8 first; then the Chinese code pages through the system's converter (Qt knows them
    // only when it was built with ICU); last the system's own code page, which is UTF-8 itself
    // on Linux and macOS (and for this program on Windows, through its manifest).
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = utf8.decode(data);
    if (!utf8.hasError()) {
        text = std::move(decoded);
    }
    for (const char* code_page : {"GBK", "GB2312"}) {
        if (text) {
            break;
        }
        if (const auto converted = platform::to_utf8_from(bytes, code_page)) {
            QString candidate = QString::fromStdString(*converted);
            if (strict_cjk(candidate)) {
                text = std::move(candidate);
            }
        }
    }
    if (!text) {
        QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
        QString decoded = decoder.decode(data);
        if (decoder.isValid() && !decoder.hasError()) {
            text = std::move(decoded);
        }
    }
    if (!text) {
        return std::nullopt;
    }
    if (text->startsWith(QChar(0xFEFF))) {
        text->remove(0, 1);  // a byte-order mark is no part of the script
    }
    text->replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text->replace(QChar('\r'), QChar('\n'));
    return text->toStdString();
}

ScriptTab::ScriptTab(ScriptPageContext ctx, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)) {
    _ensure_defaults();
    setObjectName("scriptTab");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(_create_left_column(), 0);
    row->addWidget(_create_right_column(), 1);
}

void ScriptTab::_ensure_defaults() {
    auto& d = *ctx_.dispatcher;
    auto text = [&d](TextVarPtr& var, const char* initial) {
        if (!var) {
            var = TextVar::create(d, initial);
        }
    };
    text(ctx_.delay_var, "250");
    text(ctx_.combo_key_delay, "2500");
    text(ctx_.combo_after_delay, "300");
    text(ctx_.script_text, "");
    text(ctx_.color_commands, "");
    text(ctx_.region_var, "未选择区域");
    text(ctx_.color_var, "未选择颜色");
    text(ctx_.tolerance_var, "10");
    text(ctx_.interval_var, "5");
    if (!ctx_.color_enabled) {
        ctx_.color_enabled = BoolVar::create(d, false);
    }
    key_var_ = TextVar::create(d, "1");
    combo_key_var_ = TextVar::create(d, "1");
    key_type_ = TextVar::create(d, "KeyDown");
    key_count_ = IntVar::create(d, 1);
    mouse_button_var_ = TextVar::create(d, "Left");
    mouse_action_var_ = TextVar::create(d, "Down");
    mouse_count_var_ = IntVar::create(d, 1);
}

QWidget* ScriptTab::_create_left_column() {
    // Scrolls vertically when the window is too short for the five cards.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("scriptLeftScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    left_ = new QWidget(scroll);
    left_->setObjectName("scriptLeft");
    left_->setAttribute(Qt::WA_TranslucentBackground);
    left_->setStyleSheet(QStringLiteral("QWidget#scriptLeft { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(left_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QVBoxLayout* body = nullptr;

    // 1. Key command.
    column->addWidget(command_card(left_, QStringLiteral("按键命令"), &body));
    {
        QWidget* card = body->parentWidget();
        auto* row = content_row(body, 4, 8);
        std::tie(key_field_, set_key_btn_) = add_key_capture(row, card, key_var_, ctx_.key_capture);
        row->addSpacing(6);
        row->addWidget(small_label(card, QStringLiteral("类型:")));
        auto* holder = new QWidget(card);
        auto* holder_layout = new QHBoxLayout(holder);
        holder_layout->setContentsMargins(0, 0, 0, 0);
        key_type_menu_ =
            create_bordered_option_menu(holder, {"KeyDown", "KeyUp"}, key_type_, 80, ROW_HEIGHT)
                .first;
        row->addWidget(holder);
        row->addStretch(1);
        auto* insert = insert_button(card);
        insert->setObjectName("insert_key_btn");
        row->addWidget(insert);
        connect(insert, &QPushButton::clicked, this, [this] { insert_key_command(); });
    }

    // 2. Delay command.
    column->addWidget(command_card(left_, QStringLiteral("延迟命令"), &body));
    {
        QWidget* card = body->parentWidget();
        auto* row = content_row(body, 4, 8);
        row->addWidget(small_label(card, QStringLiteral("延迟(ms):")));
        delay_entry_ = number_field(card, ctx_.delay_var, 60);
        row->addWidget(delay_entry_);
        row->addStretch(1);
        auto* insert = insert_button(card);
        insert->setObjectName("insert_delay_btn");
        row->addWidget(insert);
        connect(insert, &QPushButton::clicked, this, [this] { insert_delay_command(); });
    }

    // 3. Mouse command.
    column->addWidget(command_card(left_, QStringLiteral("鼠标命令"), &body));
    {
        QWidget* card = body->parentWidget();
        auto* row = content_row(body, 4, 8);
        row->addWidget(small_label(card, QStringLiteral("按键:")));
        auto* holder = new QWidget(card);
        auto* holder_layout = new QHBoxLayout(holder);
        holder_layout->setContentsMargins(0, 0, 0, 0);
        holder_layout->setSpacing(4);
        mouse_button_menu_ =
            create_bordered_option_menu(holder, {"Left", "Right", "Middle"}, mouse_button_var_,
                                        MOUSE_MENU_WIDTH, ROW_HEIGHT)
                .first;
        holder_layout->addSpacing(8);
        holder_layout->addWidget(small_label(holder, QStringLiteral("操作:")));
        mouse_action_menu_ = create_bordered_option_menu(holder, {"Down", "Up"}, mouse_action_var_,
                                                         MOUSE_MENU_WIDTH, ROW_HEIGHT)
                                 .first;
        row->addWidget(holder);
        row->addStretch(1);
        auto* insert = insert_button(card);
        insert->setObjectName("insert_mouse_click_btn");
        row->addWidget(insert);
        connect(insert, &QPushButton::clicked, this, [this] { insert_mouse_click_command(); });

        auto* row2 = content_row(body, 0, 8);
        select_coordinate_btn_ = primary_button(card, QStringLiteral("选择坐标点"));
        row2->addWidget(select_coordinate_btn_, 1);
        connect(select_coordinate_btn_, &QPushButton::clicked, this,
                [this] { select_coordinate(); });
    }

    // 4. Key combination.
    column->addWidget(command_card(left_, QStringLiteral("组合按键"), &body));
    {
        QWidget* card = body->parentWidget();
        auto* row = content_row(body, 4, 8);
        std::tie(combo_key_field_, set_combo_key_btn_) =
            add_key_capture(row, card, combo_key_var_, ctx_.key_capture);
        row->addSpacing(4);
        row->addWidget(small_label(card, QStringLiteral("按键延迟(ms):")));
        combo_delay_entry_ = number_field(card, ctx_.combo_key_delay, 50);
        row->addWidget(combo_delay_entry_);
        row->addSpacing(4);
        row->addWidget(small_label(card, QStringLiteral("抬起延迟(ms):")));
        combo_after_entry_ = number_field(card, ctx_.combo_after_delay, 50);
        row->addWidget(combo_after_entry_);
        row->addStretch(1);
        auto* insert = insert_button(card);
        insert->setObjectName("insert_combo_btn");
        row->addWidget(insert);
        connect(insert, &QPushButton::clicked, this, [this] { insert_combo_command(); });
    }

    // 5. Script control.
    column->addWidget(command_card(left_, QStringLiteral("脚本控制"), &body));
    {
        QWidget* card = body->parentWidget();
        auto* row = content_row(body, 4, 8);
        record_btn_ = button(card, QStringLiteral("开始录制"), Theme::color("success"), "#16A34A");
        stop_record_btn_ =
            button(card, QStringLiteral("停止录制"), Theme::color("error"), "#DC2626");
        stop_record_btn_->setEnabled(false);
        row->addWidget(record_btn_, 1);
        row->addWidget(stop_record_btn_, 1);
        connect(record_btn_, &QPushButton::clicked, this, [this] {
            if (ctx_.start_recording) {
                ctx_.start_recording();
            }
        });
        connect(stop_record_btn_, &QPushButton::clicked, this, [this] {
            if (ctx_.stop_recording) {
                ctx_.stop_recording();
            }
        });

        auto* row2 = content_row(body, 0, 8);
        // An outlined button: its whole look lives in one style sheet, so pressing it or
        // locking the window keeps the outline and the text readable.
        auto* clear = new QPushButton(QStringLiteral("清空"), card);
        clear->setObjectName("clear_script_btn");
        clear->setFont(Theme::qfont("xs"));
        clear->setFixedHeight(ROW_HEIGHT);
        clear->setCursor(Qt::PointingHandCursor);
        clear->setStyleSheet(
            QStringLiteral(
                "QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                "border-radius: 4px; padding: 0px 4px; }"
                "QPushButton:hover { background: %2; }"
                "QPushButton:pressed { background: %3; }"
                "QPushButton:disabled { color: #93C5FD; border-color: #93C5FD; "
                "background: transparent; }")
                .arg(q(Theme::color("primary")), q(Theme::color("info_light")),
                     q(darken_color(Theme::color("info_light"), 0.1))));
        auto* load = primary_button(card, QStringLiteral("导入"));
        load->setObjectName("load_script_btn");
        auto* save = button(card, QStringLiteral("导出"), Theme::color("success"), "#16A34A");
        save->setObjectName("save_script_btn");
        row2->addWidget(clear, 1);
        row2->addWidget(load, 1);
        row2->addWidget(save, 1);
        connect(clear, &QPushButton::clicked, this, [this] { clear_script(); });
        connect(load, &QPushButton::clicked, this, [this] { load_script(); });
        connect(save, &QPushButton::clicked, this, [this] { save_script(); });
    }
    column->addStretch(1);

    scroll->setWidget(left_);
    scroll->setMinimumWidth(left_->sizeHint().width());
    return scroll;
}

QWidget* ScriptTab::_create_right_column() {
    auto* frame = new QFrame(this);
    frame->setObjectName("scriptRight");
    frame->setMinimumWidth(260);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(4, 4, 4, 4);
    tabview_ = new QTabWidget(frame);
    tabview_->setObjectName("script_tabview");
    layout->addWidget(tabview_);

    auto* editor_tab = new QWidget(tabview_);
    auto* editor_layout = new QVBoxLayout(editor_tab);
    editor_layout->setContentsMargins(4, 4, 4, 4);
    editor_ = code_box(editor_tab);
    editor_->setObjectName("script_text");
    editor_layout->addWidget(editor_);
    bind_text_box(editor_, ctx_.script_text);
    tabview_->addTab(editor_tab, QStringLiteral("脚本编辑"));

    tabview_->addTab(create_color_recognition_tab(tabview_), QStringLiteral("颜色识别"));
    tabview_->setCurrentIndex(0);
    return frame;
}

QWidget* ScriptTab::create_color_recognition_tab(QWidget* parent) {
    auto* tab = new QWidget(parent);
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    auto add_row = [column] {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(6);
        column->addLayout(row);
        return row;
    };

    auto* row1 = add_row();
    row1->addWidget(small_label(tab, QStringLiteral("启用"), "sm"));
    color_switch_ = new ToggleSwitch(tab);
    color_switch_->setObjectName("color_enabled");
    bind_checkable(color_switch_, ctx_.color_enabled);
    row1->addWidget(color_switch_);
    row1->addStretch(1);
    test_color_btn_ = primary_button(tab, QStringLiteral("测试"), 50);
    test_color_btn_->setObjectName("testButton");
    test_color_btn_->setToolTip(
        QStringLiteral("截取一次区域并查找目标颜色，显示结果（不执行命令）"));
    row1->addWidget(test_color_btn_);
    connect(test_color_btn_, &QPushButton::clicked, this, [this] {
        if (!ctx_.test_color) {
            return;
        }
        QPointer<AnimatedButton> button(test_color_btn_);
        button->setEnabled(false);
        ctx_.test_color([button](GroupPreviewResult result) {
            if (button) {
                button->setEnabled(true);
                show_preview_window(button->window(), QStringLiteral("颜色识别"), result);
            }
        });
    });

    auto* row2 = add_row();
    select_region_btn_ = primary_button(tab, QStringLiteral("选择区域"), 60);
    row2->addWidget(select_region_btn_);
    color_region_field_ = read_only_field(tab, ctx_.region_var, 120);
    color_region_field_->setObjectName("color_region");
    row2->addWidget(color_region_field_);
    row2->addStretch(1);
    connect(select_region_btn_, &QPushButton::clicked, this, [this] {
        if (ctx_.select_color_region) {
            ctx_.select_color_region();
        }
    });

    auto* row3 = add_row();
    select_color_btn_ = primary_button(tab, QStringLiteral("选择颜色"), 60);
    row3->addWidget(select_color_btn_);
    row3->addSpacing(2);
    color_display_ = new QFrame(tab);
    color_display_->setObjectName("colorDisplay");
    color_display_->setFixedSize(40, ROW_HEIGHT);
    row3->addWidget(color_display_);
    bind_to_widget<std::string, QFrame>(
        color_display_, ctx_.color_var,
        [](QFrame* swatch, const std::string& v) { set_swatch(swatch, swatch_color(v)); });
    color_display_->setToolTip(q(ctx_.color_var->get()));
    row3->addSpacing(4);
    row3->addWidget(small_label(tab, QStringLiteral("容差:")));
    auto* tolerance = number_field(tab, ctx_.tolerance_var, 40);
    tolerance->setObjectName("color_tolerance");
    row3->addWidget(tolerance);
    row3->addWidget(small_label(tab, QStringLiteral("间隔:")));
    auto* interval = number_field(tab, ctx_.interval_var, 40);
    interval->setObjectName("color_interval");
    row3->addWidget(interval);
    row3->addWidget(small_label(tab, QStringLiteral("秒")));
    row3->addStretch(1);
    connect(select_color_btn_, &QPushButton::clicked, this, [this] {
        if (ctx_.select_color) {
            ctx_.select_color();
        }
    });

    column->addSpacing(8);
    column->addWidget(small_label(tab, QStringLiteral("执行命令:"), "sm"), 0, Qt::AlignLeft);
    column->addSpacing(2);
    color_box_ = code_box(tab);
    color_box_->setObjectName("color_commands");
    color_box_->setMinimumHeight(100);
    column->addWidget(color_box_, 1);
    bind_text_box(color_box_, ctx_.color_commands);
    column->addSpacing(4);
    auto* note =
        new QLabel(QStringLiteral("额外命令: StartScript/StopScript；用于开始/停止脚本运行"), tab);
    note->setFont(Theme::qfont("xs"));
    note->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(q(Theme::color("text_muted"))));
    column->addWidget(note, 0, Qt::AlignLeft);
    return tab;
}

// ---------------------------------------------------------------- inserting

QPlainTextEdit* ScriptTab::_target_box() const {
    const QString shown = tabview_->tabText(tabview_->currentIndex());
    return shown.contains(QStringLiteral("颜色")) ? color_box_ : editor_;
}

void ScriptTab::_insert(const std::string& text) {
    QPlainTextEdit* box = _target_box();
    box->textCursor().insertText(q(text));
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
}

void ScriptTab::insert_key_command() {
    const std::string key = QString::fromStdString(key_var_->get()).trimmed().toStdString();
    if (key.empty()) {
        _warn("请输入按键名称！");
        return;
    }
    _insert(key_type_->get() + " \"" + key + "\", " + std::to_string(key_count_->get()) + "\n");
}

void ScriptTab::insert_delay_command() {
    const std::string delay = q(ctx_.delay_var->get()).trimmed().toStdString();
    if (!is_digits_only(delay)) {
        _warn("请输入有效的延迟时间！");
        return;
    }
    _insert("Delay " + delay + "\n");
}

void ScriptTab::insert_mouse_click_command() {
    _insert(mouse_button_var_->get() + mouse_action_var_->get() + " " +
            std::to_string(mouse_count_var_->get()) + "\n");
}

void ScriptTab::insert_combo_command() {
    const std::string key = q(combo_key_var_->get()).trimmed().toStdString();
    const std::string key_delay = q(ctx_.combo_key_delay->get()).trimmed().toStdString();
    const std::string after_delay = q(ctx_.combo_after_delay->get()).trimmed().toStdString();
    if (key.empty()) {
        _warn("请输入按键名称！");
        return;
    }
    if (!is_digits_only(key_delay)) {
        _warn("请输入有效的按键延迟时间！");
        return;
    }
    if (!is_digits_only(after_delay)) {
        _warn("请输入有效的抬起后延迟时间！");
        return;
    }
    _insert("Delay " + key_delay + "\nKeyDown \"" + key + "\", 1\nDelay " + after_delay +
            "\nKeyUp \"" + key + "\", 1\n");
}

void ScriptTab::select_coordinate() {
    _log("开始选择坐标点...");
    if (!ctx_.pick_point) {
        return;
    }
    QPointer<ScriptTab> self(this);
    ctx_.pick_point([self](int x, int y) {
        if (self) {
            self->on_coordinate_select(x, y);
        }
    });
}

void ScriptTab::on_coordinate_select(int x, int y) {
    _insert("MoveTo " + std::to_string(x) + ", " + std::to_string(y) + "\n");
    _log("已选择坐标点: (" + std::to_string(x) + ", " + std::to_string(y) + ")");
}

// ---------------------------------------------------------------- editor and files

void ScriptTab::clear_script() {
    const std::string title = "确认";
    const std::string text = "确定要清空当前脚本吗？";
    const bool yes = ctx_.ask_yes_no
                         ? ctx_.ask_yes_no(title, text)
                         : QMessageBox::question(this, q(title), q(text)) == QMessageBox::Yes;
    if (yes) {
        editor_->clear();
    }
}

void ScriptTab::save_script() {
    std::optional<std::string> path;
    if (ctx_.choose_save_path) {
        path = ctx_.choose_save_path();
    } else {
        QFileDialog dialog(this, QString::fromUtf8(SCRIPT_SAVE_TITLE), QString(),
                           QString::fromUtf8(SCRIPT_FILE_FILTER));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            path = dialog.selectedFiles().first().toStdString();
        }
    }
    if (path && !path->empty()) {
        save_script_to(*path);
    }
}

void ScriptTab::load_script() {
    std::optional<std::string> path;
    if (ctx_.choose_open_path) {
        path = ctx_.choose_open_path();
    } else {
        const QString chosen =
            QFileDialog::getOpenFileName(this, QString::fromUtf8(SCRIPT_LOAD_TITLE), QString(),
                                         QString::fromUtf8(SCRIPT_FILE_FILTER));
        if (!chosen.isEmpty()) {
            path = chosen.toStdString();
        }
    }
    if (path && !path->empty()) {
        load_script_from(*path);
    }
}

bool ScriptTab::save_script_to(const std::string& path) {
    // Written beside the target and renamed over it, so a failed write keeps the old file.
    QSaveFile file(q(path));
    QByteArray data = editor_->toPlainText().toUtf8();
    data.append('\n');
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        _show(ctx_.show_error, "error", "错误",
              "保存脚本失败: " + file.errorString().toStdString());
        return false;
    }
    _show(ctx_.show_info, "info", "成功", "脚本已保存到: " + path);
    return true;
}

bool ScriptTab::load_script_from(const std::string& path) {
    QFile file(q(path));
    if (!file.open(QIODevice::ReadOnly)) {
        _show(ctx_.show_error, "error", "错误",
              "加载脚本失败: " + file.errorString().toStdString());
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        _show(ctx_.show_error, "error", "错误",
              "加载脚本失败: " + file.errorString().toStdString());
        return false;
    }
    const auto text = decode_script_bytes(data.toStdString());
    if (!text) {
        _show(ctx_.show_error, "error", "错误", "无法读取文件，编码不支持！");
        return false;
    }
    editor_->setPlainText(q(*text));
    _show(ctx_.show_info, "info", "成功", "脚本已从: " + path + " 加载");
    return true;
}

// ---------------------------------------------------------------- script module hooks

void ScriptTab::set_record_buttons(bool recording) {
    record_btn_->setText(recording ? QStringLiteral("录制中...") : QStringLiteral("开始录制"));
    record_btn_->setEnabled(!recording);
    stop_record_btn_->setEnabled(recording);
}

std::string ScriptTab::script_text() const {
    return editor_->toPlainText().toStdString();
}

void ScriptTab::append_script_text(const std::string& text) {
    QTextCursor end(editor_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(q(text));
    editor_->verticalScrollBar()->setValue(editor_->verticalScrollBar()->maximum());
}

// ---------------------------------------------------------------- boxes and log

void ScriptTab::_warn(const std::string& text) {
    _show(ctx_.show_warning, "warning", "警告", text);
}

void ScriptTab::_show(const std::function<void(const std::string&, const std::string&)>& hook,
                      const char* kind, const std::string& title, const std::string& text) {
    if (hook) {
        hook(title, text);
        return;
    }
    const std::string k = kind;
    if (k == "warning") {
        QMessageBox::warning(this, q(title), q(text));
    } else if (k == "error") {
        QMessageBox::critical(this, q(title), q(text));
    } else {
        QMessageBox::information(this, q(title), q(text));
    }
}

void ScriptTab::_log(const std::string& text) const {
    if (ctx_.log) {
        ctx_.log(text);
    }
}

}  // namespace zerivo::ui
