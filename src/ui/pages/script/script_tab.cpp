#include "ui/pages/script/script_tab.h"

#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>
#include <array>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "config/settings_model.h"
#include "core/dispatcher.h"
#include "script/script_file.h"
#include "script/script_lines.h"
#include "ui/pages/group_cards.h"
#include "ui/pages/script/script_page_parts.h"
#include "ui/shell/binding.h"
#include "ui/shell/key_capture_button.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

namespace zerivo::ui {

using namespace script_page;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A drop-down's values from the script words it offers.
template <std::size_t N>
std::vector<std::string> words(const std::array<std::string_view, N>& list) {
    return {list.begin(), list.end()};
}
// Wide enough for "Middle" beside the drop-down's arrow at the theme's font.
constexpr int MOUSE_MENU_WIDTH = 72;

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

}  // namespace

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
    // The settings' own start-up values, from a fresh record: a page shown on its own starts as
    // the program does.
    const Settings fresh(d);
    auto take = [](auto& var, const auto& initial) {
        if (!var) {
            var = initial;
        }
    };
    take(ctx_.delay_var, fresh.delay_var);
    take(ctx_.combo_key_delay, fresh.combo_key_delay);
    take(ctx_.combo_after_delay, fresh.combo_after_delay);
    take(ctx_.script_text, fresh.script_text);
    take(ctx_.color_commands, fresh.color_commands);
    take(ctx_.region_var, fresh.region_var);
    take(ctx_.color_var, fresh.color_var);
    take(ctx_.tolerance_var, fresh.tolerance_var);
    take(ctx_.interval_var, fresh.interval_var);
    take(ctx_.color_enabled, fresh.color_enabled);
    // The builders' own values, never stored.
    key_var_ = TextVar::create(d, "1");
    combo_key_var_ = TextVar::create(d, "1");
    key_type_ = TextVar::create(d, std::string(KEY_DOWN_WORD));
    key_count_ = IntVar::create(d, 1);
    mouse_button_var_ = TextVar::create(d, std::string(MOUSE_BUTTON_WORDS.front()));
    mouse_action_var_ = TextVar::create(d, std::string(MOUSE_DOWN_WORD));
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
            create_bordered_option_menu(holder, words(KEY_COMMAND_WORDS), key_type_, 80, ROW_HEIGHT)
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
            create_bordered_option_menu(holder, words(MOUSE_BUTTON_WORDS), mouse_button_var_,
                                        MOUSE_MENU_WIDTH, ROW_HEIGHT)
                .first;
        holder_layout->addSpacing(8);
        holder_layout->addWidget(small_label(holder, QStringLiteral("操作:")));
        mouse_action_menu_ =
            create_bordered_option_menu(holder, words(MOUSE_ACTION_WORDS), mouse_action_var_,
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
    _insert(key_line(key_type_->get(), key, key_count_->get()));
}

void ScriptTab::insert_delay_command() {
    const std::string delay = q(ctx_.delay_var->get()).trimmed().toStdString();
    if (!is_digits_only(delay)) {
        _warn("请输入有效的延迟时间！");
        return;
    }
    _insert(delay_line(delay));
}

void ScriptTab::insert_mouse_click_command() {
    _insert(
        mouse_line(mouse_button_var_->get(), mouse_action_var_->get(), mouse_count_var_->get()));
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
    _insert(key_combo_lines(key, key_delay, after_delay));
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
    _insert(move_line(x, y));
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
