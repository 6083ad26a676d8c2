#pragma once
// The real program as a child process of a desktop test (or the soak run), with a configuration
// folder and a working folder of its own. posix_spawn: nothing may run in a forked copy of a
// multi-threaded caller between fork and exec.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace zerivo::desktop {

class Program {
public:
    // Starts `program` with XDG_CONFIG_HOME=<home>/config, the silent audio driver, and <home>
    // as its working folder (where it writes zerivo.log); the variables named in `unset` are
    // left out of its environment.
    Program(const std::filesystem::path& program, const std::filesystem::path& home,
            const std::vector<std::string>& unset = {});
    // Kills a program that is still running.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Sends a signal; false when the program has ended already.
    bool signal(int sig) const;
    // Waits for the end: its exit status (128 + signal when killed), or -1 when it is still
    // running after `limit`.
    int wait_exit(std::chrono::milliseconds limit);
    // SIGTERM, then wait_exit.
    int terminate(std::chrono::milliseconds limit);
    // Resident memory in KiB (VmRSS), or -1 when it cannot be read.
    long rss_kib() const;

private:
    pid_t pid_ = -1;
};

// The whole file (empty when it cannot be read).
std::string read_file(const std::filesystem::path& path);

// Asks `pred` every 50 ms until it holds or `limit` has passed; its last answer.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

}  // namespace zerivo::desktop
