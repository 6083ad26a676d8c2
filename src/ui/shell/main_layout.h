#pragma once
// The main window's content: header, sidebar with the eight navigation items, content area with
// the eight pages (built once, then only shown or hidden), footer. Also the run-time lock of
// the window's controls.

#include <QFrame>
#include <QWidget>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/shell/ui_context.h"
#include "ui/shell/window_lock.h"

class QLabel;

namespace zerivo::ui {

class AnimatedButton;
class HomePage;
class SettingsPage;

// One sidebar entry: indicator bar, icon and text; the whole strip reacts to hover and click.
class NavItem : public QFrame {
    Q_OBJECT
public:
    NavItem(const QString& icon, const QString& text, std::function<void()> command, bool active,
            QWidget* parent = nullptr);
    void set_active(bool active);
    bool is_active() const { return active_; }
    // The strip's current background: "transparent" or the `info_light` colour.
    const std::string& background() const { return background_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void _set_background(const std::string& color);

    QFrame* bar_;
    QLabel* icon_;
    QLabel* text_;
    std::function<void()> command_;
    bool active_ = false;
    std::string background_;
};

// Page ids with icon and label, in sidebar order: the home page, the module pages of
// MODULE_PAGES (ui/pages/pages.h), the settings page.
struct PageInfo {
    std::string id;
    std::string icon;
    std::string label;
};
const std::vector<PageInfo>& page_table();

class MainLayout : public QWidget {
    Q_OBJECT
public:
    // Fills the context's missing variables (ensure_defaults) and builds everything; shows
    // the home page. `ctx` must outlive the layout.
    explicit MainLayout(UiContext& ctx, QWidget* parent = nullptr);

    // Shows the page registered under `id` and hides every other; an unknown id hides all and
    // leaves no item active.
    void show_page(const std::string& id);
    void navigate_to(const std::string& id) { show_page(id); }
    const std::string& current_page() const { return current_page_; }

    // Page id -> its container (a transparent widget with a vertical layout).
    const std::map<std::string, QWidget*>& pages() const { return pages_; }
    const std::map<std::string, NavItem*>& nav_items() const { return nav_items_; }
    HomePage* home_page() const { return home_; }
    SettingsPage* settings_page() const { return settings_; }
    QLabel* status_label() const { return status_label_; }
    QWidget* header() const { return header_; }
    QWidget* sidebar() const { return sidebar_; }
    QWidget* footer() const { return footer_; }
    QWidget* content_area() const { return content_; }

    // The run-time lock of the whole window (every control but the start and stop buttons,
    // the module indicators and the widgets added with keep_enabled_while_running).
    void lock_controls();
    void unlock_controls();
    // Widgets that stay usable during a run (the script page's tab view).
    void keep_enabled_while_running(QWidget* w) { keep_enabled_.push_back(w); }

    // The run-state switches of the home page: running disables the module switches and the
    // start button and enables the stop button, stopped the reverse.
    void set_running_controls(bool running);

private:
    QWidget* _create_header();
    QWidget* _create_sidebar();
    QWidget* _create_footer();
    QWidget* _create_placeholder_page(const PageInfo& info);

    UiContext& ctx_;
    QWidget* header_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* footer_ = nullptr;
    QLabel* status_label_ = nullptr;
    HomePage* home_ = nullptr;
    SettingsPage* settings_ = nullptr;
    std::map<std::string, QWidget*> pages_;
    std::map<std::string, NavItem*> nav_items_;
    std::string current_page_ = "home";
    std::vector<QWidget*> keep_enabled_;
    WindowLock lock_;
};

}  // namespace zerivo::ui
