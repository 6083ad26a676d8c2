#pragma once
// The start-up failure log: "zerivo.log" beside the program's main file (not the normal log,
// which may not exist yet when start-up fails).

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace zerivo {

// An error raised during start-up, with the chain of start-up steps it passed through
// (innermost first), which serves as its trace.
class StartupError : public std::runtime_error {
public:
    StartupError(const std::string& what, std::vector<std::string> trace)
        : std::runtime_error(what), trace_(std::move(trace)) {}
    const std::vector<std::string>& trace() const { return trace_; }

private:
    std::vector<std::string> trace_;
};

// Runs one start-up step; an error escaping it becomes a StartupError that names the step.
template <class Fn>
void run_startup_step(const char* step, Fn&& fn) {
    try {
        fn();
    } catch (const StartupError& e) {
        auto trace = e.trace();
        trace.push_back(std::string("  in ") + step);
        throw StartupError(e.what(), std::move(trace));
    } catch (const std::exception& e) {
        throw StartupError(e.what(), {std::string("  in ") + step});
    }
}

// "程序启动失败: {error}" followed by a line break and the trace.
std::string format_startup_failure(const std::string& error, const std::vector<std::string>& trace);

// Prints the text to standard output and appends "[{local time}] {text}\n" to
// {program_dir}/zerivo.log. A failure to write is ignored.
void report_startup_failure(const std::string& program_dir, const std::string& text,
                            std::chrono::system_clock::time_point now);

}  // namespace zerivo
