// The program entry: answers "--help" and "--version", builds the application object and runs
// the event loop. A failure during start-up (or one that escapes the event loop) goes to the
// start-up failure log beside the program and ends the program.

#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/startup_failure.h"
#include "app/zerivo_ocr.h"
#include "core/dispatcher.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/process_env.h"
#include "platform/utf8_path.h"
#include "program/command_line.h"
#include "recognition/ocr_engine.h"
#include "ui/shell/app_wiring.h"
#include "ui/shell/qt_ui_shell.h"
#include "ui/shell/termination_signals.h"

namespace {

// The folder of the program as the command line names it, for a failure before Qt can say.
std::filesystem::path g_started_as_dir;
// The folder as Qt found it, kept for failures after the application object is gone.
std::filesystem::path g_program_dir;
QtMessageHandler g_qt_messages = nullptr;

// The folder of the program's main file: where the start-up failure log goes.
std::filesystem::path program_dir() {
    if (!g_program_dir.empty()) {
        return g_program_dir;
    }
    if (QCoreApplication::instance() != nullptr) {
        const QString dir = QCoreApplication::applicationDirPath();
        if (!dir.isEmpty()) {
            return zerivo::platform::path_from_utf8(dir.toStdString());
        }
    }
    return g_started_as_dir;
}

void report_failure(const std::string& error, const std::vector<std::string>& trace) {
    zerivo::report_startup_failure(zerivo::platform::path_to_utf8(program_dir()),
                                   zerivo::format_startup_failure(error, trace),
                                   std::chrono::system_clock::now());
}

// While the Qt application object is built. Qt ends the program with a fatal message when it
// cannot start at all (no display to reach, no usable platform plugin); that is a start-up
// failure like any other and goes to the failure log before the program ends.
void on_startup_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        g_qt_messages(type, context, text);
        return;
    }
    report_failure(text.toStdString(), {"  in QApplication"});
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char** argv) {
    zerivo::platform::limit_memory_pools();
    // "--help", "--version" and unknown options are answered here, before the display is
    // needed and before anything could write the start-up failure log.
    if (const auto status = zerivo::answer_command_line(argc, argv)) {
        return *status;
    }
    // Each OCR engine must run single-threaded; its OpenMP runtime reads this once, at load.
    // A library without OpenMP needs no restart.
    if (zerivo::ocr_library_uses_openmp()) {
        zerivo::platform::restart_with_env_if_missing(argc, argv, zerivo::OMP_THREAD_LIMIT_VARIABLE,
                                                      "1");
    }
    // The end-request handlers go in before anything is built (and after the restart above,
    // which would drop them): a request during the start-up waits in their pipe and is carried
    // out once the event loop runs, instead of killing the program half built.
    zerivo::platform::termination_request_fd();
    std::error_code ec;
    if (argc > 0) {
        g_started_as_dir = std::filesystem::absolute(argv[0], ec).parent_path();
    }

    try {
        zerivo::platform::declare_dpi_awareness();
        g_qt_messages = qInstallMessageHandler(on_startup_qt_message);
        QApplication qt_app(argc, argv);
        qInstallMessageHandler(g_qt_messages);
        QCoreApplication::setApplicationName("ZerivoOCR");
        g_program_dir = program_dir();
        const std::filesystem::path dir = g_program_dir;

        zerivo::QtDispatcher dispatcher;
        zerivo::AppEnvironment env;
        env.platform = zerivo::platform::create_native_platform();
        auto shell = std::make_unique<zerivo::ui::QtUiShell>(qt_app);
        zerivo::ui::wire_application(*shell);
        env.ui = std::move(shell);
        env.dispatcher = &dispatcher;
        env.program_dir = dir;
        env.platform_environment = zerivo::platform::PlatformEnvironment::from_system(dir);
        zerivo::ZerivoOCR app(std::move(env));
        zerivo::ui::close_on_termination_signals([&app] { app.exit_program(); });
        // The session ending (Windows' log-off and shut-down reach Qt as WM_ENDSESSION, after
        // which the process is ended at once) quits the event loop from inside: the same stop,
        // key release and pending save as the close button, before the loop returns.
        QObject::connect(&qt_app, &QCoreApplication::aboutToQuit, &qt_app,
                         [&app] { app.exit_program(); });
        // Every worker is joined by the modules' stops at shutdown, so the application and
        // everything it owns are destroyed in order on the way out.
        return app.run();
    } catch (const zerivo::StartupError& e) {
        report_failure(e.what(), e.trace());
    } catch (const std::exception& e) {
        report_failure(e.what(), {"  in main"});
    }
    return EXIT_FAILURE;
}
