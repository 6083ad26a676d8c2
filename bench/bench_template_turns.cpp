// Peak memory of many template comparisons started at the same moment, as 15 image groups with
// the same interval do at their first look (and on a changing screen at every look): each call
// of OpenCV's matchTemplate straight from its own thread, against the same calls through
// ImageRecognizer::best_placement, which lets no more run at a time than there are processors.
// Each way runs in a child process of its own, so that each peak (ru_maxrss) is its own; the
// growth over the child's size before the calls is printed, with the ratio of the two.
//
//   bench_template_turns [THREADS, default 15]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

#include "platform/process_env.h"
#include "recognition/recognizers.h"

namespace {

long peak_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The growth of the peak (KB) while `threads` threads compare at once; run in a child.
long peak_growth(int threads, bool with_turns) {
    cv::Mat capture(300, 400, CV_8UC3);
    cv::RNG(1).fill(capture, cv::RNG::UNIFORM, 40, 120);
    cv::Mat templ(64, 64, CV_8UC3);
    cv::RNG(7).fill(templ, cv::RNG::UNIFORM, 0, 256);
    // One call first, so that what OpenCV sets up once is not counted.
    (void)zerivo::ImageRecognizer::best_placement(capture, templ);
    const long before = peak_kb();
    std::barrier start(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&] {
            start.arrive_and_wait();
            if (with_turns) {
                (void)zerivo::ImageRecognizer::best_placement(capture, templ);
            } else {
                cv::Mat bgr;
                cv::cvtColor(capture, bgr, cv::COLOR_RGB2BGR);
                cv::Mat scores;
                cv::matchTemplate(bgr, templ, scores, cv::TM_CCOEFF_NORMED);
            }
        });
    }
    for (auto& t : pool) {
        t.join();
    }
    return peak_kb() - before;
}

long in_child(int threads, bool with_turns) {
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        zerivo::platform::limit_memory_pools();  // as the program runs
        const long kb = peak_growth(threads, with_turns);
        const bool sent = write(fds[1], &kb, sizeof kb) == static_cast<ssize_t>(sizeof kb);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    long kb = -1;
    if (pid < 0 || read(fds[0], &kb, sizeof kb) != static_cast<ssize_t>(sizeof kb)) {
        kb = -1;
    }
    close(fds[0]);
    if (pid > 0) {
        waitpid(pid, nullptr, 0);
    }
    return kb;
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const long free_kb = in_child(threads, false);
    const long turns_kb = in_child(threads, true);
    std::printf(
        "%d comparisons (400x300 capture, 64x64 template) started together, %u processors\n",
        threads, std::thread::hardware_concurrency());
    std::printf("  all at once        peak grows by %6ld KB\n", free_kb);
    std::printf("  taking turns       peak grows by %6ld KB\n", turns_kb);
    if (free_kb > 0 && turns_kb >= 0) {
        std::printf("ratio taking turns / all at once: %.2f\n",
                    static_cast<double>(turns_kb) / static_cast<double>(free_kb));
    }
    return free_kb < 0 || turns_kb < 0 ? 1 : 0;
}
