#include <QPointer>
#include <memory>

#include "app/zerivo_ocr.h"
#include "ui/overlays/color_picker.h"
#include "ui/overlays/region_overlay.h"
#include "ui/pages/group_cards.h"
#include "ui/pages/page_slot.h"
#include "ui/pages/pages.h"
#include "ui/pages/script/script_tab.h"
#include "ui/shell/qt_ui_shell.h"

namespace zerivo::ui {

namespace {

ScriptPageContext script_page_context(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell) {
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
    auto box = [window_guard](const std::string& title, const std::string& text) {
        show_message_box(window_guard ? window_guard->window() : nullptr, title, text);
    };
    c.show_warning = box;
    c.show_info = box;
    c.show_error = box;
    c.ask_yes_no = [window_guard](const std::string& title, const std::string& text) {
        return ask_yes_no_box(window_guard ? window_guard->window() : nullptr, title, text);
    };
    c.start_recording = [&app] { app.script_module().start_recording(); };
    c.stop_recording = [&app] { app.script_module().stop_recording(); };
    c.select_color_region = [&app] { app.color_recognition_manager().select_color_region(); };
    c.select_color = [&app] { app.color_recognition_manager().select_color(); };
    c.test_color = [&app, &layout](std::function<void(GroupPreviewResult)> show) {
        const PageEnv& env = app_page_env(app, layout);
        if (env.preview) {
            Settings* settings = &app.settings();
            env.preview([settings](const GroupPreview& p) { return p.color(*settings); },
                        std::move(show));
        }
    };
    // The coordinate pick has its own point picker, owned by the page's environment holder: it
    // logs nothing of its own on a cancel.
    PageEnv& env = app_page_env(app, layout);
    c.pick_point = [&env](std::function<void(int, int)> on_point) {
        if (env.point_picker != nullptr) {
            env.point_picker->start_point_pick(std::move(on_point));
        }
    };
    return c;
}

// The colour tab's two buttons, through the colour front: the window's one region overlay
// (kind colour, index 0; the selection asks for a deferred save once the overlay is closed)
// and the full-screen colour picker with the program's log.
void install_color_hooks(ZerivoOCR& app, MainLayout& layout) {
    PageEnv& env = app_page_env(app, layout);
    auto& hooks = app.color_ui_hooks;
    hooks.open_region_selector = [&env](std::function<void(const Region&)> done) {
        if (env.selector == nullptr) {
            return;
        }
        env.selector->set_handler(SelectionKind::color,
                                  {[done = std::move(done)](const Region& r, int) {
                                       done(r);
                                   },
                                   [&env] { env.request_save(); }});
        env.selector->start_selection(SelectionKind::color, 0);
    };
    hooks.open_color_picker = [&env](std::function<void(const RgbColor&)> done) {
        create_color_picker(
            env,
            [done = std::move(done)](int r, int g, int b) {
                done(RgbColor{r, g, b});
            },
            env.log);
    };
    // The swatch follows color_var ("RGB(r, g, b)"), which the front sets with the colour.
}

}  // namespace

void wire_script_page(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell) {
    if (page_container(layout, "script") == nullptr) {
        return;
    }
    auto* tab = place_page<ScriptTab>(layout, "script", script_page_context(app, layout, shell));
    layout.keep_enabled_while_running(tab->script_tabview());
    QPointer<ScriptTab> guard(tab);
    app.script_record_buttons = [guard](bool recording) {
        if (guard) {
            guard->set_record_buttons(recording);
        }
    };
    install_color_hooks(app, layout);
}

}  // namespace zerivo::ui
