/*
 * Builds the image and script pages once the shell reports that the layout is ready, and connects
 * the application's operations to them. A shared record of the two tabs and the coordinate picker
 * is held by the installed callbacks and so outlives the wiring call. Image operations check that
 * record and do nothing without a tab, while the script tab receives its variables and actions in
 * a context. The colour hooks use the page environment's region overlay and the colour picker.
 */
#include "ui/pages_wiring_b.h"

#include <QLayout>
#include <QLayoutItem>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "app/zerivo_ocr.h"
#include "ui/color_picker.h"
#include "ui/group_cards.h"
#include "ui/image_tab.h"
#include "ui/main_layout.h"
#include "ui/qt_ui_shell.h"
#include "ui/region_overlay.h"
#include "ui/script_tab.h"

namespace zerivo::ui {

namespace {

// What the wiring keeps for the whole run.
struct PagesB {
    // Both pointers turn null by themselves when Qt destroys the tab. Operations then stop
    // reaching it, and the create functions are free to build a new one.
    QPointer<ImageTab> image_tab;
    QPointer<ScriptTab> script_tab;
    // The coordinate pick has its own point picker: it logs nothing of its own on a cancel.
    std::unique_ptr<RegionSelector> point_picker;
};

// Empties a page container (the layout's placeholder) and gives back its vertical layout.
QVBoxLayout* empty_container(QWidget* page) {
    // The cast gives null both for a missing layout and for one of another kind. The old layout
    // has to be deleted first, because a widget accepts no second layout while it still has one;
    // deleting null is harmless.
    auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
    if (layout == nullptr) {
        delete page->layout();
        layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Destroys the widget when control returns to the event loop, not in the middle of
            // this call. Deleting the layout item below does not delete its widget, so both steps
            // are needed.
            w->deleteLater();
        }
        delete item;
    }
    return layout;
}

// Safe to repeat: an existing tab is kept, and a layout without an "image" page leaves the record
// null.
void create_image_tab(ZerivoOCR& app, MainLayout& layout, PagesB& pages) {
    if (pages.image_tab) {
        return;
    }
    const auto found = layout.pages().find("image");
    if (found == layout.pages().end()) {
        return;
    }
    QWidget* container = found->second;
    auto* tab = new ImageTab(app_page_env(app, layout), container);
    // The new tab is already a child of the container but not yet in its layout, so emptying
    // removes the placeholder and leaves the tab alone.
    empty_container(container)->addWidget(tab);
    pages.image_tab = tab;
}

// The image page's operations on the forwarding object; each does nothing before the page
// exists or for an index that designates no group.
void install_image_targets(ZerivoOCR& app, MainLayout& layout,
                           const std::shared_ptr<PagesB>& pages) {
    auto& p = app.image.page;
    p.create_tab = [&app, &layout, pages] { create_image_tab(app, layout, *pages); };
    p.create_group = [pages](int index) {
        // The sign is tested before the cast, since -1 would otherwise turn into a huge unsigned
        // index.
        if (pages->image_tab && index >= 0) {
            pages->image_tab->create_image_group(static_cast<std::size_t>(index));
        }
    };
    p.add_group = [pages] {
        if (pages->image_tab) {
            pages->image_tab->add_image_group();
        }
    };
    p.delete_group = [pages](int index, bool confirm) {
        if (pages->image_tab && index >= 0) {
            pages->image_tab->delete_image_group(static_cast<std::size_t>(index), confirm);
        }
    };
    p.renumber_groups = [pages] {
        if (pages->image_tab) {
            pages->image_tab->renumber_image_groups();
        }
    };
    p.start_region_selection = [pages](int index) {
        if (pages->image_tab && index >= 0) {
            pages->image_tab->start_image_region_selection(static_cast<std::size_t>(index));
        }
    };
    app.image.select_reference_image_target = [pages](int index) {
        if (pages->image_tab && index >= 0) {
            pages->image_tab->select_reference_image(static_cast<std::size_t>(index));
        }
    };
}

// Gathers what the script tab needs in a context, then builds the tab once and records it. An
// existing tab or a missing "script" page ends the call before anything is changed, including the
// point picker.
void create_script_tab(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell, PagesB& pages) {
    if (pages.script_tab) {
        return;
    }
    const auto found = layout.pages().find("script");
    if (found == layout.pages().end()) {
        return;
    }
    auto& s = app.settings();
    ScriptPageContext c;
    c.dispatcher = &app.dispatcher();
    c.delay_var = s.delay_var;
    c.combo_key_delay = s.combo_key_delay;
    c.combo_after_delay = s.combo_after_delay;
    c.script_text = s.script_text;
    c.color_commands = s.color_commands;
    c.color_enabled = s.color_enabled;
    c.region_var = s.region_var;
    c.color_var = s.color_var;
    c.tolerance_var = s.tolerance_var;
    c.interval_var = s.interval_var;
    c.key_capture = shell.context().start_key_capture;
    c.log = app.log_fn();
    // The same boxes as every other page ("确定", "是" / "否").
    QPointer<MainLayout> window_guard(&layout);
    // The dialogs go through a guarded pointer, so after the layout is destroyed they open without
    // a parent instead of touching a dead window. One closure serves warnings, information and
    // errors alike.
    auto box = [window_guard](const std::string& title, const std::string& text) {
        show_message_box(window_guard ? window_guard->window() : nullptr, title, text);
    };
    c.show_warning = box;
    c.show_info = box;
    c.show_error = box;
    c.ask_yes_no = [window_guard](const std::string& title, const std::string& text) {
        return ask_yes_no_box(window_guard ? window_guard->window() : nullptr, title, text);
    };
    // These actions hold the application by reference, so it must outlive the tab that calls them.
    c.start_recording = [&app] { app.script.start_recording(); };
    c.stop_recording = [&app] { app.script.stop_recording(); };
    c.select_color_region = [&app] { app.color.select_region(); };
    c.select_color = [&app] { app.color.select_color(); };
    pages.point_picker = std::make_unique<RegionSelector>(
        RegionSelector::Hooks{{}, {}, [&app] { return app.platform().screen().monitors(); }});
    // The tab gets a plain pointer while the shared record owns the picker. The picker is replaced
    // only when a new tab is built, after the previous one is gone.
    c.pick_point = [picker = pages.point_picker.get()](std::function<void(int, int)> on_point) {
        picker->start_point_pick(std::move(on_point));
    };

    QWidget* container = found->second;
    // The context is moved into the tab, so every field must be filled before this line and none
    // read after it.
    auto* tab = new ScriptTab(std::move(c), container);
    empty_container(container)->addWidget(tab);
    pages.script_tab = tab;
    layout.keep_enabled_while_running(tab->script_tabview());

    QPointer<ScriptTab> guard(tab);
    // Guards the tab separately from the shared record: a recording that starts or stops after the
    // tab is destroyed changes no buttons.
    app.script.record_buttons_target = [guard](bool recording) {
        if (guard) {
            guard->set_record_buttons(recording);
        }
    };
}

// The colour tab's two buttons, through the colour front: the window's one region overlay
// (kind colour, index 0; the selection asks for a deferred save once the overlay is closed)
// and the full-screen colour picker with the program's log.
void install_color_hooks(ZerivoOCR& app, MainLayout& layout) {
    // The hooks run long after this function returns. Capturing this reference refers to the
    // environment object itself, not to a local, so the environment must outlive the hooks.
    PageEnv& env = app_page_env(app, layout);
    auto& hooks = app.color_ui_hooks;
    hooks.open_region_selector = [&env](std::function<void(const Region&)> done) {
        if (env.selector == nullptr) {
            return;
        }
        // The handler is replaced on every request because each brings its own `done`, and it must
        // be in place before the selection starts.
        env.selector->set_handler(
            SelectionKind::color,
            {[done = std::move(done)](const ScreenRegion& r, int) {
                 // Converts the overlay's region to the application's type corner by corner: x1
                 // 10, y1 20, x2 110, y2 70 becomes Region{10, 20, 110, 70}.
                 done(Region{r.x1, r.y1, r.x2, r.y2});
             },
             [&env] { env.request_save(); }});
        env.selector->start_selection(SelectionKind::color, 0);
    };
    // Packs the three channels the picker reports into one colour, so 255, 128, 0 reaches `done`
    // as RgbColor{255, 128, 0}.
    hooks.open_color_picker = [&env](std::function<void(const RgbColor&)> done) {
        create_color_picker(
            env, [done = std::move(done)](int r, int g, int b) { done(RgbColor{r, g, b}); },
            env.log);
    };
    // The swatch follows color_var ("RGB(r, g, b)"), which the front sets with the colour.
}

}  // namespace

// Only registers a callback; nothing is built until the shell calls it with the application and
// the layout. The callback takes the shell by reference, so the shell has to stay alive.
void wire_pages_b(QtUiShell& shell) {
    auto pages = std::make_shared<PagesB>();
    shell.add_layout_ready([&shell, pages](ZerivoOCR& app, MainLayout& layout) {
        // The creation targets are installed before the two create_tab calls at the end, which go
        // through the application's forwarding objects to build the pages.
        app.script.create_tab_target = [&app, &layout, &shell, pages] {
            create_script_tab(app, layout, shell, *pages);
        };
        install_image_targets(app, layout, pages);
        install_color_hooks(app, layout);
        app.script.create_tab();
        app.image.create_tab();
    });
}

}  // namespace zerivo::ui
