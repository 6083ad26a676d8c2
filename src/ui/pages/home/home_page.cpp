/*
 * Builds the home page: a status card with one row per listed module (label, coloured dot, switch)
 * above a log card. home_modules() decides which rows exist and in what order, and the constructor
 * turns each row into widgets filed under the module name in three maps. The later calls look
 * modules up in those maps, so they take effect only for names that got a row. Each switch is
 * bound to a variable held in the context, and the start, stop and clear buttons run callbacks
 * taken from that same context.
 */
#include "ui/pages/home/home_page.h"

#include <algorithm>

#include "core/dispatcher.h"
#include "core/module_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/shell/binding.h"
#include "ui/shell/log_box.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

namespace zerivo::ui {

namespace {

constexpr const char* IDLE_COLOR = "#9CA3AF";

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

void set_indicator_style(QLabel* label, const std::string& color) {
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(q(color)));
}

}  // namespace

// Built on the first call and shared afterwards, so the returned reference stays valid and later
// calls do no work. Each pair is the module's key followed by the label shown on the page.
const std::vector<std::pair<std::string, std::string>>& home_modules() {
    // The module table's rows with a switch, in their home-page places.
    static const std::vector<std::pair<std::string, std::string>> modules = [] {
        std::vector<const ModuleEntry*> rows;
        for (const ModuleEntry& m : MODULE_TABLE) {
            // A negative slot keeps a module off the page. The rest are sorted by slot, so rows
            // with slots 2, -1 and 0 come out as 0, 2. Slots should be distinct, because std::sort
            // promises no order between equal ones.
            if (m.home_slot >= 0) {
                rows.push_back(&m);
            }
        }
        std::sort(rows.begin(), rows.end(), [](const ModuleEntry* a, const ModuleEntry* b) {
            return a->home_slot < b->home_slot;
        });
        std::vector<std::pair<std::string, std::string>> out;
        for (const ModuleEntry* m : rows) {
            out.emplace_back(std::string(m->name), std::string(m->home_label));
        }
        return out;
    }();
    return modules;
}

HomePage::HomePage(HomePageContext& ctx, Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);

    // Status card.
    auto* status = new CardFrame(this);
    auto* status_layout = new QVBoxLayout(status);
    status_layout->setContentsMargins(0, 0, 0, 0);
    status_layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 6);
    header->addWidget(create_section_title(status, QStringLiteral("功能状态"), 1));
    header->addStretch(1);
    AnimatedButton::Options start_opts;
    start_opts.fill = Theme::color("success");
    start_opts.hover = "#16A34A";
    start_opts.width = 80;
    start_opts.height = 28;
    start_btn_ = new AnimatedButton(QStringLiteral("▶ 开始运行"), status, start_opts);
    // Copied from the start button's options so that both buttons keep the same 80 by 28 size;
    // only the colours differ.
    AnimatedButton::Options stop_opts = start_opts;
    stop_opts.fill = Theme::color("error");
    stop_opts.hover = "#DC2626";
    stop_btn_ = new AnimatedButton(QStringLiteral("⏹ 停止运行"), status, stop_opts);
    header->addWidget(start_btn_);
    header->addSpacing(6);
    header->addWidget(stop_btn_);
    status_layout->addLayout(header);
    create_divider(status);

    for (const auto& [module, name] : home_modules()) {
        // A reference into the context's map, so a variable created here is stored there and
        // shared with whoever else reads the map. One that already exists is kept along with its
        // value, and the switch is bound to it.
        auto& var = ctx.module_check_vars[module];
        if (!var) {
            var = BoolVar::create(dispatcher, false);
        }
        auto* row = new QHBoxLayout;
        row->setContentsMargins(12, 4, 12, 4);
        row->setSpacing(0);
        auto* label = new QLabel(q(name), status);
        label->setFont(Theme::qfont("sm"));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(q(Theme::color("text_primary"))));
        auto* dot = new QLabel(QStringLiteral("●"), status);
        dot->setFont(Theme::named_font("Arial", 24));
        dot->setFixedHeight(26);
        set_indicator_style(dot, IDLE_COLOR);
        auto* sw = new ToggleSwitch(status);
        bind_checkable(sw, var);
        row->addWidget(label);
        row->addSpacing(8);
        row->addWidget(dot);
        row->addStretch(1);
        row->addWidget(sw);
        status_layout->addLayout(row);
        // The maps hold plain pointers; the widgets belong to the status card through Qt
        // parentage. The colour is recorded beside the dot because indicator_color() reads this
        // map, not the style sheet, so the two must be changed together.
        switches_[module] = sw;
        indicators_[module] = dot;
        indicator_colors_[module] = IDLE_COLOR;
    }
    status_layout->addSpacing(8);
    page->addWidget(status);

    // Log card.
    auto* log_card = new CardFrame(this);
    auto* log_layout = new QVBoxLayout(log_card);
    log_layout->setContentsMargins(0, 0, 0, 0);
    log_layout->setSpacing(0);
    auto* log_header = new QHBoxLayout;
    log_header->setContentsMargins(12, 10, 12, 6);
    log_header->addWidget(create_section_title(log_card, QStringLiteral("运行日志"), 1));
    log_header->addStretch(1);
    log_layout->addLayout(log_header);
    log_box_ = new LogBox(log_card);
    auto* box_row = new QHBoxLayout;
    box_row->setContentsMargins(12, 0, 12, 8);
    box_row->addWidget(log_box_);
    log_layout->addLayout(box_row, 1);
    auto* clear_row = new QHBoxLayout;
    clear_row->setContentsMargins(12, 0, 12, 10);
    clear_row->addStretch(1);
    AnimatedButton::Options clear_opts;
    clear_opts.corner_radius = 4;
    clear_opts.width = 70;
    clear_opts.height = 26;
    auto* clear_btn = new AnimatedButton(QStringLiteral("清除日志"), log_card, clear_opts);
    clear_row->addWidget(clear_btn);
    log_layout->addLayout(clear_row);
    page->addWidget(log_card, 1);

    // Wraps a callback so that an empty one makes the click do nothing instead of throwing. The
    // function is copied when the button is connected, so replacing it in the context later does
    // not change what the button runs.
    auto call = [](const std::function<void()>& fn) {
        return [fn] {
            if (fn) {
                fn();
            }
        };
    };
    connect(start_btn_, &QPushButton::clicked, this, call(ctx.start_all));
    connect(stop_btn_, &QPushButton::clicked, this, call(ctx.stop_all));
    connect(clear_btn, &QPushButton::clicked, this, call(ctx.clear_log));
}

void HomePage::set_module_running(const std::string& module, bool running) {
    auto it = indicators_.find(module);
    // Checked before anything is written: the operator[] below would otherwise add a colour entry
    // for a module that has no dot.
    if (it == indicators_.end()) {
        return;
    }
    const std::string color = running ? Theme::color("success") : IDLE_COLOR;
    indicator_colors_[module] = color;
    set_indicator_style(it->second, color);
}

// Gives an empty string for a module without a row, and the idle colour until the first
// set_module_running() call.
std::string HomePage::indicator_color(const std::string& module) const {
    auto it = indicator_colors_.find(module);
    return it == indicator_colors_.end() ? "" : it->second;
}

void HomePage::set_module_unavailable(const std::string& module) {
    const auto sw = switches_.find(module);
    // The order of the two tests matters. An unknown name stops at the first, so it is never put
    // in the set and module_available() still answers true for it. For a known name, insert()
    // reports false the second time, which makes repeated calls harmless.
    if (sw == switches_.end() || !unavailable_.insert(module).second) {
        return;
    }
    // Only the switch is disabled: it keeps showing the stored choice, which stays in the
    // configuration as the user left it (the module refuses to start on this system).
    sw->second->setEnabled(false);
}

}  // namespace zerivo::ui
