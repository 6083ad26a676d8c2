// Shows the main window on its own, for looking at the layout on a real display:
//   ui_preview [page id] [--lock] [--select]
// Logs a few lines into the log box; --lock locks the controls as during a run; --select opens
// the region-selection overlay.
#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <iostream>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "core/logging_manager.h"
#include "ui/pages/home/home_page.h"
#include "ui/shell/log_box.h"
#include "ui/shell/main_layout.h"
#include "ui/shell/qt_ui_shell.h"
#include "ui/overlays/region_overlay.h"

// Builds the real window and layout without the application behind them, feeds the log box sample
// lines and then runs the event loop. The shell gets its main window and the context its
// dispatcher before the layout is created, and the layout must exist before the log is attached to
// its log box. Objects made here are captured by reference in callbacks, so they have to stay
// alive until the loop returns.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zerivo::QtDispatcher dispatcher;
    zerivo::ui::QtUiShell shell(app);
    shell.init_theme();
    shell.create_main_window("Zerivo OCR v2.3.0", 1050, 700, 950, 600, [&] { app.quit(); });
    auto& ctx = shell.context();
    ctx.dispatcher = &dispatcher;
    auto* layout = shell.create_layout(ctx);

    zerivo::LoggingManager log(zerivo::RealClock::instance(), dispatcher,
                               std::filesystem::temp_directory_path() / "ui_preview.log");
    log.set_log_view(layout->home_page()->log_box());
    zerivo::ui::StatusVarView status(ctx.status_var);
    log.set_status_view(&status);
    ctx.home.clear_log = [&log] { log.clear_log(); };
    log.log_message("[Linux] 日志文件路径: /tmp/ui_preview.log");
    log.log_message("配置版本: 2.3.0");
    log.log_message("文字识别组1识别结果: 血量不足 HP 35/100");

    zerivo::ui::RegionSelector selector({log.log_fn(), {}, {}});
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lock") {
            layout->set_running_controls(true);
            layout->lock_controls();
            layout->home_page()->set_module_running("ocr", true);
        } else if (arg == "--select") {
            selector.set_handler(
                zerivo::ui::SelectionKind::ocr,
                {[&log](const zerivo::Region& r, int index) {
                     // Indexes start at 0 and the log counts from 1, so index 0 is logged as group
                     // 1.
                     log.log_message("已为识别组" + std::to_string(index + 1) +
                                     "选择区域: " + zerivo::ui::region_log_text(r));
                 },
                 {}});
            // The timer fires from the event loop below, so the remaining arguments are handled
            // before the overlay opens.
            QTimer::singleShot(
                300, [&] { selector.start_selection(zerivo::ui::SelectionKind::ocr, 0); });
        } else {
            // Anything else is taken as a page id, unknown options included.
            layout->show_page(arg);
        }
    }
    return shell.run_event_loop();
}
