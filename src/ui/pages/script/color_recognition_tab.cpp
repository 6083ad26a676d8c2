// The script page's second tab: colour recognition (switch, region, colour with tolerance and
// interval, and the command box run on a find).

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "ui/pages/group_cards.h"
#include "ui/pages/script/script_page_parts.h"
#include "ui/pages/script/script_tab.h"
#include "ui/shell/binding.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

namespace zerivo::ui {

using namespace script_page;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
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

}  // namespace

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

}  // namespace zerivo::ui
