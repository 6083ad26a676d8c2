/*
 * Runs a program as a child process with a prepared environment and tracks it through pid_, which
 * is positive only while there is a child left to reap. The constructor spawns it, signal and
 * terminate ask it to end, and wait_exit collects its status and resets pid_. The destructor kills
 * and reaps whatever is left, so no child outlives its object.
 */
#include "support/program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace zerivo::desktop {

Program::Program(const std::filesystem::path& program, const std::filesystem::path& home,
                 const std::vector<std::string>& unset) {
    std::vector<std::string> left_out = unset;
    // The inherited values of the two variables set below are dropped first, so neither name
    // appears twice in the child's environment.
    left_out.push_back("XDG_CONFIG_HOME");
    left_out.push_back("SDL_AUDIODRIVER");
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string item(*e);
        const bool drop = std::any_of(left_out.begin(), left_out.end(), [&](const std::string& n) {
            return item.rfind(n + "=", 0) == 0;
        });
        if (!drop) {
            env_text.push_back(item);
        }
    }
    env_text.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env_text.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    // envp points into the strings of env_text, which must not grow or change from here until the
    // spawn.
    for (auto& e : env_text) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

bool Program::signal(int sig) const {
    // The check on pid_ matters: kill with -1 would signal every process the user may signal.
    return pid_ > 0 && kill(pid_, sig) == 0;
}

int Program::wait_exit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // An exit code of 3 gives 3; death by SIGTERM (15) gives 128 + 15 = 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On a timeout pid_ stays set, so the caller can wait again and the destructor still kills the
    // child.
    return -1;
}

int Program::terminate(std::chrono::milliseconds limit) {
    signal(SIGTERM);
    return wait_exit(limit);
}

long Program::rss_kib() const {
    if (pid_ <= 0) {
        return -1;
    }
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // The text after the six characters of "VmRSS:" is padding, a number and a unit; stol
            // skips the first and stops at the last.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace zerivo::desktop
