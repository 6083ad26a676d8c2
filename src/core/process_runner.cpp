#include "core/process_runner.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>

namespace zerivo {

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    ProcessResult result;
    QProcess proc;
    QStringList qargs;
    for (const auto& a : args) {
        qargs << QString::fromStdString(a);
    }
    if (!options.env.empty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [k, v] : options.env) {
            env.insert(QString::fromStdString(k), QString::fromStdString(v));
        }
        proc.setProcessEnvironment(env);
    }
    if (!options.working_directory.empty()) {
        proc.setWorkingDirectory(QString::fromStdString(options.working_directory));
    }
    proc.start(QString::fromStdString(program), qargs);
    const int limit_ms = static_cast<int>(options.timeout_seconds * 1000.0);
    if (!proc.waitForStarted(std::max(1000, limit_ms))) {
        result.error_text = proc.errorString().toStdString();
        return result;
    }
    result.started = true;
    if (!options.stdin_data.empty()) {
        proc.write(options.stdin_data.data(), static_cast<qint64>(options.stdin_data.size()));
    }
    proc.closeWriteChannel();
    if (!proc.waitForFinished(limit_ms)) {
        result.timed_out = true;
        result.error_text = "timed out after " + std::to_string(options.timeout_seconds) + " s";
        proc.kill();
        proc.waitForFinished(2000);
        result.out = proc.readAllStandardOutput().toStdString();
        result.err = proc.readAllStandardError().toStdString();
        return result;
    }
    result.out = proc.readAllStandardOutput().toStdString();
    result.err = proc.readAllStandardError().toStdString();
    if (proc.exitStatus() == QProcess::CrashExit) {
        result.crashed = true;
        result.error_text = proc.errorString().toStdString();
        return result;
    }
    result.exit_code = proc.exitCode();
    return result;
}

}  // namespace zerivo
