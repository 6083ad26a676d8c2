#include "ui/shell/app_wiring.h"

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <memory>

#include "app/module_controller.h"
#include "app/zerivo_ocr.h"
#include "modules/alarm_module.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/pages.h"
#include "ui/shell/log_box.h"
#include "ui/shell/main_layout.h"
#include "ui/shell/main_window.h"
#include "ui/shell/qt_ui_shell.h"
#include "ui/update/update_windows.h"

namespace zerivo::ui {

namespace {

// The module controller's window steps on the main layout; nothing once the window is gone
// (shutdown stops every module after the window has been destroyed).
class LayoutControllerView final : public ControllerView {
public:
    explicit LayoutControllerView(MainLayout& layout) : layout_(&layout) {}
    void set_running_controls(bool running) override {
        if (layout_) {
            layout_->set_running_controls(running);
        }
    }
    void lock_ui() override {
        if (layout_) {
            layout_->lock_controls();
        }
    }
    void unlock_ui() override {
        if (layout_) {
            layout_->unlock_controls();
        }
    }
    void set_indicator(const std::string& module, bool running) override {
        if (auto* home = layout_ ? layout_->home_page() : nullptr) {
            home->set_module_running(module, running);
        }
    }

private:
    QPointer<MainLayout> layout_;
};

QString pick_file(QtUiShell& shell, const char* title, const char* filter) {
    return QFileDialog::getOpenFileName(shell.main_window(), QString::fromUtf8(title), QString(),
                                        QString::fromUtf8(filter));
}

}  // namespace

void apply_tesseract_choice(const std::string& chosen, const TextVarPtr& path_var,
                            const std::function<void(const std::string&)>& check) {
    if (chosen.empty()) {
        return;  // the dialog was cancelled
    }
    path_var->set(chosen);
    check(chosen);
}

void wire_application(QtUiShell& shell) {
    shell.set_context_builder([&shell](ZerivoOCR& app, UiContext& c) {
        c.dispatcher = &app.dispatcher();
        c.version = app.version;
        use_settings(c, app.settings());
        c.check_for_updates = [&app] { app.version_checker().check_for_updates(true); };
        c.open_introduction = [&app] { app.version_checker().open_tool_intro(); };
        c.open_maker_page = [&app] { app.version_checker().open_maker_page(); };
        c.home.start_all = [&app] { app.start_all(); };
        c.home.stop_all = [&app] { app.stop_all(); };
        c.home.clear_log = [&app] { app.clear_log(); };
        c.settings.set_tesseract_path = [&app, &shell] {
            // The path field is read-only: the user picks the engine's executable here, and the
            // choice is checked and applied as typed.
            apply_tesseract_choice(
                pick_file(shell, "选择Tesseract可执行文件", "所有文件 (*)").toStdString(),
                app.settings().tesseract_path_var,
                [&app](const std::string& path) { app.set_tesseract_path(path); });
        };
        c.settings.select_alarm_sound = [&app, &shell] {
            const QString chosen =
                pick_file(shell, ALARM_SOUND_DIALOG_TITLE, ALARM_SOUND_DIALOG_FILTER);
            if (chosen.isEmpty()) {
                return;
            }
            select_alarm_sound(chosen.toStdString(), app.settings().alarm_sound_path, app.log_fn(),
                               [&app] { app.save_config(); });
        };
    });
    // The views live as long as the shell keeps this hook, that is, for the whole run.
    struct Views {
        std::unique_ptr<StatusVarView> status;
        std::unique_ptr<LayoutControllerView> controller;
        std::unique_ptr<QtUpdateWindows> update_windows;
    };
    auto views = std::make_shared<Views>();
    shell.set_layout_ready([views](ZerivoOCR& app, MainLayout& layout) {
        if (auto* home = layout.home_page()) {
            LogBox* box = home->log_box();
            app.logging_manager().set_log_view(box);
            // The window may go before the application: the log then writes to its file only.
            QObject::connect(box, &QObject::destroyed, box,
                             [&app] { app.logging_manager().set_log_view(nullptr); });
        }
        views->status = std::make_unique<StatusVarView>(app.settings().status_var);
        app.logging_manager().set_status_view(views->status.get());
        views->controller = std::make_unique<LayoutControllerView>(layout);
        app.set_controller_view(views->controller.get());
        views->update_windows = std::make_unique<QtUpdateWindows>(layout.window());
        app.version_checker().set_windows(views->update_windows.get());
        // The release check's windows need the main window; without it the check only logs.
        QObject::connect(&layout, &QObject::destroyed, &layout,
                         [&app] { app.version_checker().set_windows(nullptr); });
    });
    shell.add_layout_ready(
        [&shell](ZerivoOCR& app, MainLayout& layout) { wire_pages(app, layout, shell); });
}

}  // namespace zerivo::ui
