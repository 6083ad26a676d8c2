/*
 * Builds the settings page as a scrollable column of three cards: OCR engine path, alarm, hot
 * keys. The constructor first makes sure every variable it binds exists in the caller's context,
 * then ties the widgets to those variables, so values travel through the variables and not through
 * the page's accessors. The path, sound and hot-key fields are read-only; their values change
 * through the buttons beside them, which run the context's callbacks or start a key capture. The
 * volume has a number and a text form, and a listener keeps the text in step with the number.
 */
#include "ui/pages/settings/settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "ui/shell/binding.h"
#include "ui/shell/key_capture_button.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

namespace zerivo::ui {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Takes the pointer by reference, so a variable created here is written back into the caller's
// context. A variable that already exists keeps its value, and `initial` is then ignored.
TextVarPtr& ensure(TextVarPtr& var, Dispatcher& d, const std::string& initial) {
    if (!var) {
        var = TextVar::create(d, initial);
    }
    return var;
}

QLabel* row_label(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::qfont("sm"));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(q(Theme::color("text_primary"))));
    return label;
}

AnimatedButton* small_button(QWidget* parent, const QString& text, int width, int height) {
    AnimatedButton::Options o;
    o.corner_radius = 4;
    o.width = width;
    o.height = height;
    return new AnimatedButton(text, parent, o);
}

// A settings card: white fill, a `border` line, a level-1 title and a divider.
CardFrame* settings_card(QWidget* parent, const QString& title, QVBoxLayout*& body) {
    // `body` is an output: it receives the card's vertical layout, with the header already in it,
    // and the caller appends its rows there.
    CardFrame::Options o;
    o.fill = "#ffffff";
    auto* card = new CardFrame(parent, o);
    body = new QVBoxLayout(card);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 6);
    header->addWidget(create_section_title(card, title, 1));
    header->addStretch(1);
    body->addLayout(header);
    create_divider(card);
    return card;
}

QLineEdit* read_only_field(QWidget* parent, const TextVarPtr& var, int height) {
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setFixedHeight(height);
    field->setFont(Theme::qfont("sm"));
    bind_line_edit(field, var);
    return field;
}

// Calling an empty std::function throws std::bad_function_call, so a callback the context leaves
// unset makes its button do nothing.
void run(const std::function<void()>& fn) {
    if (fn) {
        fn();
    }
}

}  // namespace

// Completes `ctx` first and builds the widgets afterwards, because the bindings below need
// non-null variables. The button callbacks are copied out of `ctx` here, so a callback assigned to
// it later does not reach a button that is already built.
SettingsPage::SettingsPage(SettingsPageContext& ctx, Dispatcher& d, KeyCaptureStarter key_capture,
                           QWidget* parent)
    : QWidget(parent) {
    ensure(ctx.tesseract_path_var, d, "");
    ensure(ctx.alarm_sound_path, d, "");
    if (!ctx.alarm_volume) {
        ctx.alarm_volume = IntVar::create(d, 70);
    }
    // Must come after the volume exists, since a new text variable starts from its number: the
    // default 70 gives "70", a supplied 35 gives "35".
    ensure(ctx.alarm_volume_str, d, std::to_string(ctx.alarm_volume->get()));
    ensure(ctx.start_shortcut_var, d, "F10");
    ensure(ctx.stop_shortcut_var, d, "F12");
    ensure(ctx.record_hotkey_var, d, "F11");

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the inner widget follow the width of the scroll area, so the stretching fields grow
    // with the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* inner = new QWidget(scroll);
    scroll->setWidget(inner);
    auto* cards = new QVBoxLayout(inner);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(10);

    // Tesseract.
    QVBoxLayout* body = nullptr;
    cards->addWidget(settings_card(inner, QStringLiteral("Tesseract OCR 设置"), body));
    {
        // The layout was installed on the card, so its parent widget is the card itself. The row's
        // widgets take it as their parent and are destroyed with it.
        auto* card = body->parentWidget();
        auto* row = new QHBoxLayout;
        row->setContentsMargins(12, 4, 12, 10);
        row->setSpacing(0);
        row->addWidget(row_label(card, QStringLiteral("路径:")));
        row->addSpacing(6);
        path_field_ = read_only_field(card, ctx.tesseract_path_var, Theme::dim("input_height"));
        row->addWidget(path_field_, 1);
        row->addSpacing(6);
        set_path_btn_ = small_button(card, QStringLiteral("浏览"), 50, 28);
        row->addWidget(set_path_btn_);
        body->addLayout(row);
        connect(set_path_btn_, &QPushButton::clicked, this,
                [fn = ctx.set_tesseract_path] { run(fn); });
    }

    // Alarm.
    cards->addWidget(settings_card(inner, QStringLiteral("报警设置"), body));
    {
        auto* card = body->parentWidget();
        auto* row1 = new QHBoxLayout;
        row1->setContentsMargins(12, 4, 12, 4);
        row1->setSpacing(0);
        row1->addWidget(row_label(card, QStringLiteral("声音:")));
        row1->addSpacing(6);
        sound_field_ = read_only_field(card, ctx.alarm_sound_path, Theme::dim("input_height"));
        row1->addWidget(sound_field_, 1);
        row1->addSpacing(6);
        auto* sound_btn = small_button(card, QStringLiteral("浏览"), 50, 28);
        row1->addWidget(sound_btn);
        body->addLayout(row1);
        connect(sound_btn, &QPushButton::clicked, this, [fn = ctx.select_alarm_sound] { run(fn); });

        auto* row2 = new QHBoxLayout;
        row2->setContentsMargins(12, 4, 12, 10);
        row2->setSpacing(0);
        row2->addWidget(row_label(card, QStringLiteral("音量:")));
        row2->addSpacing(6);
        volume_slider_ = new QSlider(Qt::Horizontal, card);
        // QSlider's own range ends at 99, so without this line a volume of 100 would be cut to 99.
        // It is set before the binding below.
        volume_slider_->setRange(0, 100);
        volume_slider_->setFixedWidth(200);
        row2->addWidget(volume_slider_);
        row2->addSpacing(8);
        volume_label_ = new QLabel(card);
        volume_label_->setFont(Theme::qfont("sm"));
        volume_label_->setFixedWidth(40);
        row2->addWidget(volume_label_);
        row2->addStretch(1);
        body->addLayout(row2);
        // The number beside the slider follows every write of the volume, the user's and the
        // configuration loader's alike.
        std::weak_ptr<TextVar> str = ctx.alarm_volume_str;
        // The listener captures nothing of the page, so it does not depend on the page's lifetime.
        // The weak pointer keeps the number variable from holding the text variable alive; once
        // the text is gone, a write of the volume is simply not mirrored.
        ctx.alarm_volume->add_listener([str](const int& v) {
            if (auto s = str.lock()) {
                s->set(std::to_string(v));
            }
        });
        bind_slider(volume_slider_, ctx.alarm_volume);
        bind_label(volume_label_, ctx.alarm_volume_str);
    }

    // Hot keys.
    cards->addWidget(settings_card(inner, QStringLiteral("快捷键设置"), body));
    {
        auto* card = body->parentWidget();
        // One entry per hot key. `id` becomes the key in both maps returned by the accessors, so
        // renaming one changes what callers must look up.
        const struct {
            const char* id;
            const char* label;
            TextVarPtr var;
        } rows[] = {
            {"start", "开始运行:", ctx.start_shortcut_var},
            {"stop", "停止运行:", ctx.stop_shortcut_var},
            {"record", "录制按钮:", ctx.record_hotkey_var},
        };
        for (const auto& r : rows) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(12, 4, 12, 4);
            row->setSpacing(0);
            row->addWidget(row_label(card, QString::fromUtf8(r.label)));
            row->addSpacing(6);
            auto* field = read_only_field(card, r.var, 24);
            field->setFixedWidth(80);
            row->addWidget(field);
            row->addSpacing(2);
            auto* button = small_button(card, QStringLiteral("修改"), 24, 24);
            row->addWidget(button);
            row->addStretch(1);
            body->addLayout(row);
            shortcut_fields_[r.id] = field;
            shortcut_buttons_[r.id] = button;
            // `rows` ends with this block, so the lambda holds its own copy of the variable
            // pointer and of the capture starter instead of a reference to `r`. The button is
            // passed along to the capture as well.
            connect(button, &QPushButton::clicked, this, [key_capture, var = r.var, button] {
                KeyCapture::start(key_capture, var, button);
            });
        }
        body->addSpacing(6);
    }
    // Takes up the spare height below the last card, so the cards stay together at the top of a
    // tall window.
    cards->addStretch(1);
}

}  // namespace zerivo::ui
