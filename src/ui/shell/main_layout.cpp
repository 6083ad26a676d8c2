/*
 * Builds the window's content (header, sidebar, pages and footer) and switches between the pages.
 * page_table drives both the sidebar and the page loop, so an item and its page share one id as
 * key in nav_items_ and pages_. The constructor creates the pages up front and hides them;
 * show_page then reveals one and marks its item. Button commands come from the context and may be
 * unset. lock_controls and unlock_controls act on the window at large, while set_running_controls
 * sets the home page's switches and its start and stop buttons.
 */
#include "ui/shell/main_layout.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/pages/home/home_page.h"
#include "ui/pages/pages.h"
#include "ui/pages/settings/settings_page.h"
#include "ui/shell/binding.h"
#include "ui/shell/theme.h"
#include "ui/shell/widgets.h"

namespace zerivo::ui {

namespace {

// Decodes as UTF-8, which the Chinese labels and emoji in the page table need.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The transparent background lets the colour of the enclosing frame show through the label.
QString color_css(const std::string& key) {
    return QStringLiteral("color: %1; background: transparent;").arg(q(Theme::color(key)));
}

// Calling an empty std::function throws, so an unset command is skipped and the click does
// nothing.
void run(const std::function<void()>& fn) {
    if (fn) {
        fn();
    }
}

}  // namespace

const std::vector<PageInfo>& page_table() {
    // Built once, on the first call, and kept for the program's life, so callers may hold the
    // returned reference. Home is first and settings last; with two entries in MODULE_PAGES the
    // table has four rows.
    static const std::vector<PageInfo> pages = [] {
        std::vector<PageInfo> out{{"home", "🏠", "首页"}};
        for (const ModulePage& page : MODULE_PAGES) {
            out.push_back({std::string(page.id), std::string(page.icon), std::string(page.label)});
        }
        out.push_back({"settings", "⚙", "基本设置"});
        return out;
    }();
    return pages;
}

// ---------------------------------------------------------------- NavItem

NavItem::NavItem(const QString& icon, const QString& text, std::function<void()> command,
                 bool active, QWidget* parent)
    : QFrame(parent), command_(std::move(command)) {
    // _set_background selects on this name. The bar and the labels are QFrames too, so a plain
    // QFrame rule would paint them as well.
    setObjectName("navItem");
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 0, 6);
    row->setSpacing(0);
    bar_ = new QFrame(this);
    bar_->setFixedSize(3, 22);
    row->addWidget(bar_);
    // The text starts 43 pixels from the left: margin 6, bar 3, margin 6, icon 24, spacing 4.
    auto* content = new QHBoxLayout;
    content->setContentsMargins(6, 0, 6, 0);
    content->setSpacing(0);
    icon_ = new QLabel(icon, this);
    icon_->setFont(Theme::named_font(Theme::emoji_family(), 14));
    icon_->setFixedWidth(24);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setStyleSheet("background: transparent;");
    content->addWidget(icon_);
    content->addSpacing(4);
    text_ = new QLabel(text, this);
    text_->setFont(Theme::qfont("sm"));
    content->addWidget(text_, 1);
    row->addLayout(content, 1);
    // Last, because it styles bar_ and text_, which must exist by now.
    set_active(active);
}

void NavItem::_set_background(const std::string& color) {
    background_ = color;
    setStyleSheet(QStringLiteral("QFrame#navItem { background: %1; border: none; }")
                      .arg(color == "transparent" ? QStringLiteral("transparent") : q(color)));
}

// Active and hovered items share the info_light background; the coloured bar and text tell them
// apart. An inactive bar turns transparent instead of being hidden, so it keeps its 3 pixels and
// the text does not shift.
void NavItem::set_active(bool active) {
    active_ = active;
    _set_background(active ? Theme::color("info_light") : "transparent");
    bar_->setStyleSheet(QStringLiteral("background: %1; border: none;")
                            .arg(active ? q(Theme::color("primary")) : "transparent"));
    text_->setStyleSheet(color_css(active ? "primary" : "text_secondary"));
}

void NavItem::enterEvent(QEnterEvent* event) {
    if (!active_) {
        _set_background(Theme::color("info_light"));
    }
    QFrame::enterEvent(event);
}

// Without the active_ test, moving the pointer off a freshly clicked item would erase its
// highlight.
void NavItem::leaveEvent(QEvent* event) {
    if (!active_) {
        _set_background("transparent");
    }
    QFrame::leaveEvent(event);
}

void NavItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Acts on the press, not on the release. The command must not delete this item, since the
        // function being run is the item's own member and the code goes on afterwards.
        run(command_);
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

// ---------------------------------------------------------------- MainLayout

MainLayout::MainLayout(UiContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    // Must come before anything reads the context: the header binds its status variable and the
    // page loop dereferences its dispatcher.
    ensure_defaults(ctx_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = _create_header();
    column->addWidget(header_);

    auto* body = new QWidget(this);
    auto* body_row = new QHBoxLayout(body);
    body_row->setContentsMargins(0, 0, 0, 0);
    body_row->setSpacing(0);
    // Fills nav_items_, which show_page at the end of the constructor needs to mark the home item.
    sidebar_ = _create_sidebar();
    sidebar_->setParent(body);
    body_row->addWidget(sidebar_);
    content_ = new QWidget(body);
    content_->setObjectName("contentArea");
    auto* content_layout = new QVBoxLayout(content_);
    content_layout->setContentsMargins(12, 12, 12, 12);
    content_layout->setSpacing(0);
    body_row->addWidget(content_, 1);
    column->addWidget(body, 1);

    footer_ = _create_footer();
    column->addWidget(footer_);

    // The pages, in their building order.
    Dispatcher& d = *ctx_.dispatcher;
    for (const auto& info : page_table()) {
        QWidget* page = nullptr;
        if (info.id == "home") {
            home_ = new HomePage(ctx_.home, d, content_);
            page = home_;
        } else if (info.id == "settings") {
            settings_ = new SettingsPage(ctx_.settings, d, ctx_.start_key_capture, content_);
            page = settings_;
        } else {
            // Ids other than home and settings get a page holding just its title.
            page = _create_placeholder_page(info);
        }
        // Gives names such as page_home, by which a page can be looked up with findChild.
        page->setObjectName(q("page_" + info.id));
        page->hide();
        content_layout->addWidget(page, 1);
        pages_[info.id] = page;
    }
    show_page("home");
}

QWidget* MainLayout::_create_header() {
    auto* header = new QFrame(this);
    header->setObjectName("header");
    header->setFixedHeight(Theme::dim("header_height"));
    header->setStyleSheet(QStringLiteral("QFrame#header { background: %1; border: none; "
                                         "border-bottom: 1px solid %2; }")
                              .arg(q(Theme::color("header_bg")), q(Theme::color("border"))));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(0);

    auto* glyph = new QLabel(QStringLiteral("◉"), header);
    glyph->setFont(Theme::qfont("xl"));
    glyph->setStyleSheet(color_css("primary"));
    row->addWidget(glyph);
    row->addSpacing(6);
    auto* title = new QLabel(QStringLiteral("Zerivo OCR"), header);
    title->setFont(Theme::qfont("lg"));
    title->setStyleSheet(color_css("text_primary"));
    row->addWidget(title);
    row->addSpacing(8);
    auto* badge = new QLabel(q("v" + ctx_.version), header);
    badge->setFont(Theme::qfont("xs"));
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; "
                                        "padding: 1px 6px;")
                             .arg(q(Theme::color("primary")), q(Theme::color("info_light"))));
    row->addWidget(badge, 0, Qt::AlignVCenter);
    row->addSpacing(8);

    row->addStretch(1);
    auto* dot = new QLabel(QStringLiteral("●"), header);
    dot->setFont(Theme::named_font("Arial", 10));
    dot->setStyleSheet(color_css("success"));
    row->addWidget(dot);
    row->addSpacing(4);
    status_label_ = new QLabel(header);
    status_label_->setFont(Theme::qfont("sm"));
    status_label_->setStyleSheet(color_css("success"));
    // A QLabel grows with its text, so the cap keeps a long status from pushing the buttons aside;
    // the stretches on both sides centre it in the free space.
    status_label_->setMaximumWidth(420);
    bind_label(status_label_, ctx_.status_var);
    row->addWidget(status_label_);
    row->addStretch(1);

    AnimatedButton::Options o;
    o.width = 70;
    o.height = 26;
    auto* update_btn = new AnimatedButton(QStringLiteral("检查更新"), header, o);
    auto* intro_btn = new AnimatedButton(QStringLiteral("工具介绍"), header, o);
    row->addSpacing(4);
    row->addWidget(update_btn);
    row->addSpacing(8);
    row->addWidget(intro_btn);
    row->addSpacing(4);
    // The command is looked up in ctx_ at click time, so one assigned after construction is used.
    connect(update_btn, &QPushButton::clicked, this, [this] { run(ctx_.check_for_updates); });
    connect(intro_btn, &QPushButton::clicked, this, [this] { run(ctx_.open_introduction); });
    return header;
}

QWidget* MainLayout::_create_sidebar() {
    auto* sidebar = new QFrame(this);
    sidebar->setObjectName("sidebar");
    sidebar->setFixedWidth(Theme::dim("sidebar_width"));
    sidebar->setStyleSheet(QStringLiteral("QFrame#sidebar { background: %1; border: none; "
                                          "border-right: 1px solid %2; }")
                               .arg(q(Theme::color("sidebar_bg")), q(Theme::color("border"))));
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);
    for (const auto& info : page_table()) {
        auto* item = new NavItem(
            q(info.icon), q(info.label), [this, id = info.id] { navigate_to(id); },
            info.id == "home", sidebar);
        column->addWidget(item);
        nav_items_[info.id] = item;
    }
    column->addStretch(1);
    return sidebar;
}

QWidget* MainLayout::_create_footer() {
    auto* footer = new QFrame(this);
    footer->setObjectName("footer");
    footer->setFixedHeight(Theme::dim("footer_height"));
    footer->setStyleSheet(QStringLiteral("QFrame#footer { background: %1; border: none; "
                                         "border-top: 1px solid %2; }")
                              .arg(q(Theme::color("footer_bg")), q(Theme::color("border"))));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(0);
    auto* text = new QLabel(
        q("Zerivo OCR v" + ctx_.version + " | " + ctx_.footer_notice + " | " + ctx_.credit_prefix),
        footer);
    text->setFont(Theme::qfont("xs"));
    text->setStyleSheet(color_css("text_muted"));
    row->addWidget(text);
    auto* link = new QLabel(q(ctx_.maker_name), footer);
    link->setFont(Theme::qfont("xs"));
    link->setStyleSheet(color_css("primary"));
    link->setCursor(Qt::PointingHandCursor);
    link->setObjectName("creditLink");
    row->addWidget(link);
    row->addStretch(1);
    // A click on the link opens the maker's page.
    struct LinkFilter : QObject {
        std::function<void()> fn;
        // Returning true consumes a left press; other events go on to the label.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress &&
                static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                run(fn);
                return true;
            }
            return false;
        }
    };
    auto* filter = new LinkFilter;
    // Parented to the label it watches, so both are destroyed together.
    filter->setParent(link);
    filter->fn = [this] { run(ctx_.open_maker_page); };
    link->installEventFilter(filter);
    return footer;
}

QWidget* MainLayout::_create_placeholder_page(const PageInfo& info) {
    auto* page = new QWidget(content_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = create_section_title(page, q(info.label), 1);
    title->setObjectName("placeholderTitle");
    column->addWidget(title);
    column->addStretch(1);
    return page;
}

// An id without a page hides them all and leaves no item marked, yet it is still stored in
// current_page_.
void MainLayout::show_page(const std::string& id) {
    // Hide first, so the content area never holds two pages at once.
    for (auto& [page_id, page] : pages_) {
        if (page_id != id) {
            page->hide();
        }
    }
    if (auto it = pages_.find(id); it != pages_.end()) {
        it->second->show();
    }
    for (auto& [item_id, item] : nav_items_) {
        item->set_active(item_id == id);
    }
    current_page_ = id;
}

void MainLayout::lock_controls() {
    // A copy, so the widgets added below apply to this lock and keep_enabled_ does not grow with
    // each run.
    std::vector<QWidget*> skip = keep_enabled_;
    // The groups' "测试" only looks (pressing nothing, writing nothing): usable during a run.
    for (QWidget* test : window()->findChildren<QWidget*>(QStringLiteral("testButton"))) {
        // Matched by object name across the whole window on each call, so a button created since
        // the last lock is found, while one with another name is not.
        skip.push_back(test);
    }
    if (home_ != nullptr) {
        // Stop must stay usable during a run; the state of both buttons is set by
        // set_running_controls.
        skip.push_back(home_->global_start_btn());
        skip.push_back(home_->global_stop_btn());
        for (auto& [name, dot] : home_->module_indicators()) {
            skip.push_back(dot);
        }
    }
    lock_.lock(window(), skip);
}

void MainLayout::unlock_controls() {
    lock_.unlock();
}

void MainLayout::set_running_controls(bool running) {
    if (home_ == nullptr) {
        return;
    }
    for (auto& [name, sw] : home_->module_switches()) {
        // After a run a switch comes back only if its module is available; during one all are off.
        sw->setEnabled(!running && home_->module_available(name));
    }
    home_->global_start_btn()->setEnabled(!running);
    home_->global_stop_btn()->setEnabled(running);
}

}  // namespace zerivo::ui
