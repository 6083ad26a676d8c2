// The program entry: builds the application object and runs the event loop. A failure during
// start-up (or one that escapes the event loop) goes to the start-up failure log beside the
// program and ends the program.

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

#include "app/startup_failure.h"
#include "app/zerivo_ocr.h"
#include "core/dispatcher.h"
#include "core/utf8_path.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/process_env.h"
#include "recognition/ocr_engine.h"
#include "ui/shell/app_wiring.h"
#include "ui/shell/qt_ui_shell.h"
#include "ui/shell/termination_signals.h"

int main(int argc, char** argv) {
    // Each OCR engine must run single-threaded; its OpenMP runtime reads this once, at load.
    zerivo::platform::restart_with_env_if_missing(argc, argv, zerivo::OMP_THREAD_LIMIT_VARIABLE,
                                                  "1");

    zerivo::platform::declare_dpi_awareness();
    QApplication qt_app(argc, argv);
    QCoreApplication::setApplicationName("ZerivoOCR");
    const std::filesystem::path program_dir =
        zerivo::path_from_utf8(QCoreApplication::applicationDirPath().toStdString());

    try {
        zerivo::QtDispatcher dispatcher;
        zerivo::AppEnvironment env;
        env.platform = zerivo::platform::create_native_platform();
        auto shell = std::make_unique<zerivo::ui::QtUiShell>(qt_app);
        zerivo::ui::wire_application(*shell);
        env.ui = std::move(shell);
        env.dispatcher = &dispatcher;
        env.program_dir = program_dir;
        env.platform_environment = zerivo::platform::PlatformEnvironment::from_system(program_dir);
        zerivo::ZerivoOCR app(std::move(env));
        zerivo::ui::close_on_termination_signals([&app] { app.exit_program(); });
        // Every worker is joined by the modules' stops at shutdown, so the application and
        // everything it owns are destroyed in order on the way out.
        return app.run();
    } catch (const zerivo::StartupError& e) {
        zerivo::report_startup_failure(zerivo::path_to_utf8(program_dir),
                                       zerivo::format_startup_failure(e.what(), e.trace()),
                                       std::chrono::system_clock::now());
    } catch (const std::exception& e) {
        zerivo::report_startup_failure(zerivo::path_to_utf8(program_dir),
                                       zerivo::format_startup_failure(e.what(), {"  in main"}),
                                       std::chrono::system_clock::now());
    }
    return EXIT_FAILURE;
}
