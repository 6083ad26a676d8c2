/*
 * Starts a program with QProcess and blocks the caller until it exits, its time runs out or the
 * calling thread is told to stop. The outcome comes back in the flags of ProcessResult rather than
 * as a separate error. A killed program goes through end_program, so the output it had written is
 * still returned.
 */
#include "core/process_runner.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <chrono>

#include "core/clock.h"
#include "platform/thread_stop.h"

namespace zerivo {

namespace {

// How often a running program's wait looks at the calling thread's stop.
constexpr int STOP_POLL_MS = 20;

// Kills the program and keeps what it wrote.
void end_program(QProcess& proc, ProcessResult& result) {
    proc.kill();
    // Gives the killed process up to 2 s to go away, so its last output can be collected before
    // the reads below.
    proc.waitForFinished(2000);
    result.out = proc.readAllStandardOutput().toStdString();
    result.err = proc.readAllStandardError().toStdString();
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    ProcessResult result;
    const std::stop_token stop = platform::thread_stop();
    // Nothing is launched for a thread already stopping, so started stays false while stopped is
    // true.
    if (stop.stop_requested()) {
        result.stopped = true;
        result.error_text = "stopped";
        return result;
    }
    QProcess proc;
    QStringList qargs;
    for (const auto& a : args) {
        qargs << QString::fromStdString(a);
    }
    if (!options.env.empty()) {
        // A process environment set here replaces the inherited one completely, so it starts as a
        // copy of the system's and the options are laid over it.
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
    // Starting gets at least a second even under a shorter limit: 0.2 s gives limit_ms 200, but
    // 1000 is used here. The deadline is set later, so start-up time does not count against it.
    if (!proc.waitForStarted(std::max(1000, limit_ms))) {
        result.error_text = proc.errorString().toStdString();
        return result;
    }
    result.started = true;
    if (!options.stdin_data.empty()) {
        proc.write(options.stdin_data.data(), static_cast<qint64>(options.stdin_data.size()));
    }
    // Tells the program its input has ended; one that reads to the end would otherwise wait until
    // the time limit.
    proc.closeWriteChannel();
    // Waits in short slices so that a stop of the calling thread ends the program at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (proc.state() != QProcess::NotRunning) {
        // Tested before the time, so when both apply the result says stopped and not timed out.
        if (stop.stop_requested()) {
            result.stopped = true;
            result.error_text = "stopped";
            end_program(proc, result);
            return result;
        }
        const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now())
                                 .count();
        if (left_ms <= 0) {
            result.timed_out = true;
            result.error_text = "timed out after " + std::to_string(options.timeout_seconds) + " s";
            end_program(proc, result);
            return result;
        }
        // With 7 ms left it waits 7, not 20, so the slice does not overrun the deadline. The call
        // also reads the output pipes, which keeps a program that writes a lot from blocking on a
        // full one.
        proc.waitForFinished(static_cast<int>(std::min<long long>(left_ms, STOP_POLL_MS)));
    }
    result.out = proc.readAllStandardOutput().toStdString();
    result.err = proc.readAllStandardError().toStdString();
    // After a crash there is no meaningful exit code, so exit_code keeps its -1.
    if (proc.exitStatus() == QProcess::CrashExit) {
        result.crashed = true;
        result.error_text = proc.errorString().toStdString();
        return result;
    }
    result.exit_code = proc.exitCode();
    return result;
}

}  // namespace zerivo
