#pragma once
// Runs an external program to completion with captured output, exit status and a time limit.
// Arguments are passed as a list, never through a shell. Safe from any thread. The calling
// thread's stop (platform/thread_stop.h) ends the program at once, like its time limit.

#include <map>
#include <string>
#include <vector>

namespace zerivo {

struct ProcessResult {
    bool started = false;    // false: the program could not be started (missing, not executable)
    bool timed_out = false;  // killed after the time limit
    bool stopped = false;    // killed (or not started) because the calling thread was stopped
    int exit_code = -1;      // valid when started and not timed out and not crashed
    bool crashed = false;
    std::string out;         // standard output (bytes as written; UTF-8 for our programs)
    std::string err;         // standard error
    std::string error_text;  // why it failed to start / timed out, for log lines
    bool ok() const { return started && !timed_out && !stopped && !crashed && exit_code == 0; }
};

struct ProcessOptions {
    double timeout_seconds = 30.0;
    std::map<std::string, std::string> env;  // added to (or replacing) the inherited environment
    std::string working_directory;           // empty: inherit
    std::string stdin_data;                  // written to the program's standard input
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

}  // namespace zerivo
