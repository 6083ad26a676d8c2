// The configuration save killed at random moments. A child process runs the program's own
// start-up load and then saves changed settings over and over through ConfigManager; the
// parent ends it with SIGKILL after a random delay. After every kill the file must parse, hold
// one whole version of the settings (the old or the new one, never a mix), and load at the
// next start-up.
//
//   config_save_kill [rounds] [seed]     (100 rounds and a random seed by default)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "config/config_manager.h"
#include "core/clock.h"
#include "core/dispatcher.h"

namespace fs = std::filesystem;
using namespace zerivo;

namespace {

// The two versions of the settings: the old one the file starts with and the changed one the
// child saves. A long script gives each save a file of some size to write.
struct Version {
    char name;
    std::string keywords;
    std::string interval;
    std::string script;
};

const Version& version(int i) {
    static const Version versions[2] = {
        {'A', "旧的关键词,宝箱", "11", std::string(40000, 'a') + "\n" + "Delay 100\n"},
        {'B', "新的关键词,怪物", "22", std::string(60000, 'b') + "\n" + "Delay 200\n"},
    };
    return versions[i];
}

void apply(SettingsModel& model, const Version& v) {
    model.ocr_groups.at(0)->keywords->set(v.keywords);
    model.timed_groups.at(0)->interval->set(v.interval);
    model.settings.script_text->set(v.script);
}

// Which whole version the model holds, or '?' for a mix or anything else.
char held(const SettingsModel& model) {
    for (int i = 0; i < 2; ++i) {
        const Version& v = version(i);
        const auto ocr = model.ocr_groups.at(0);
        const auto timed = model.timed_groups.at(0);
        if (ocr && timed && ocr->keywords->get() == v.keywords &&
            timed->interval->get() == v.interval && model.settings.script_text->get() == v.script) {
            return v.name;
        }
    }
    return '?';
}

// The program's start-up order: default groups, then the file.
struct Program {
    ManualDispatcher dispatcher{RealClock::instance()};
    SettingsModel model{dispatcher};
    ConfigManager config;
    explicit Program(const fs::path& file)
        : config(model, file.string(), dispatcher, RealClock::instance(),
                 [](const std::string&) {}) {
        model.create_default_groups();
    }
};

int child(const fs::path& file, int ready_fd) {
    Program p(file);
    if (!p.config.load_config()) {
        return 3;
    }
    const char ready = 'r';
    if (::write(ready_fd, &ready, 1) != 1) {
        return 4;
    }
    ::close(ready_fd);
    // The change, then its save again and again, so that most kills land inside one.
    apply(p.model, version(held(p.model) == 'A' ? 1 : 0));
    while (true) {
        if (!p.config.save_full_config()) {
            return 5;
        }
    }
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Threads of this process (a fork copies only the calling one).
int thread_count() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

// Forks the child and gives back its pid once it has loaded the file (0 on failure).
pid_t start_child(const fs::path& file) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return 0;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::_exit(child(file, fds[1]));
    }
    ::close(fds[1]);
    char ready = 0;
    const bool loaded = pid > 0 && ::read(fds[0], &ready, 1) == 1 && ready == 'r';
    ::close(fds[0]);
    if (pid < 0) {
        return 0;
    }
    if (!loaded) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::fprintf(stderr, "the child did not load the file (status %d)\n", status);
        return 0;
    }
    return pid;
}

int run(int rounds, unsigned seed) {
    const fs::path dir =
        fs::temp_directory_path() / ("zerivo_save_kill_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / ConfigManager::FILE_NAME;
    // How long one save takes here (of the larger version): the kills are spread over a few.
    long long save_us = 0;
    {
        Program first(file);
        apply(first.model, version(1));
        const auto begin = std::chrono::steady_clock::now();
        const bool saved = first.config.save_full_config();
        save_us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - begin)
                      .count();
        apply(first.model, version(0));
        if (!saved || !first.config.save_full_config()) {
            std::fprintf(stderr, "the first save failed\n");
            return 1;
        }
    }

    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> delay_us(0, 4 * save_us);
    int failures = 0, inside_a_save = 0, held_old = 0, held_new = 0;
    char current = 'A';
    for (int round = 0; round < rounds; ++round) {
        if (thread_count() != 1) {
            std::fprintf(stderr, "the test process has more than one thread: cannot fork\n");
            return 1;
        }
        const pid_t pid = start_child(file);
        if (pid == 0) {
            std::fprintf(stderr, "round %d: the child did not start\n", round);
            ++failures;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            std::fprintf(stderr, "round %d: the child ended by itself (status %d)\n", round,
                         status);
            ++failures;
            continue;
        }

        // A temporary file left behind: the kill came inside a save.
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path() != file) {
                ++inside_a_save;
                fs::remove(entry.path());
                break;
            }
        }
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path() != file) {
                fs::remove(entry.path());
            }
        }

        const auto parsed = ConfigManager::Json::parse(read_text(file), nullptr, false);
        Program next(file);
        const bool loaded = next.config.load_config();
        const char which = held(next.model);
        if (parsed.is_discarded() || !loaded || which == '?') {
            std::fprintf(stderr, "round %d: parses %d, loads %d, holds %c\n", round,
                         !parsed.is_discarded(), loaded, which);
            ++failures;
            continue;
        }
        ++(which == current ? held_old : held_new);
        current = which;
    }
    std::printf(
        "%d kills during saves (seed %u, one save %lld us): %d inside a write, the file "
        "held the old settings %d times and the new %d times, %d failures\n",
        rounds, seed, save_us, inside_a_save, held_old, held_new, failures);
    fs::remove_all(dir);
    return failures == 0 && held_old + held_new == rounds ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                   : std::random_device{}();
    return run(rounds, seed);
}
