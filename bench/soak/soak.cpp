// The soak run: the real program, with every kind of group switched on (text, number, timed,
// image, colour, script, and background colour and text groups bound to a second window that
// the first one covers), works against windows of this program's own for a chosen time on
// the X server named by DISPLAY (scripts/soak.sh gives it a private one). Every cycle it is
// stopped with the stop hot key, watched for a while, checked on the server for keys still
// down, and started again. At the end it is ended with SIGTERM and the report gives the
// program's memory growth (resident size, sampled), the missed stops (input that reached the
// window after a stop), and the held keys.
//
//   zerivo_soak --minutes N [--cycle SECONDS] [--program PATH] [--work DIR]
//
// Exit status 0 when the run was clean: no missed stop, no held key, every kind of group acted,
// and the program ended by itself with status 0.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/program.h"
#include "support/test_window.h"
#include "support/text_picture.h"
#include "support/x_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zerivo::desktop;
using Steady = std::chrono::steady_clock;

namespace {

// The target window on the root window, and the parts of it each kind of group watches.
constexpr int kWinX = 200, kWinY = 150, kWinW = 900, kWinH = 420;
// These rectangles are in the target window's own pixels. target_picture() paints into them and
// configuration() passes them through region(), so moving one moves both the drawing and the place
// where the group looks. They must stay inside 900x420, because taking a part of a cv::Mat beyond
// its edge throws.
const cv::Rect kTextArea(0, 0, 600, 110);
const cv::Rect kNumberArea(0, 130, 300, 100);
const cv::Rect kImageArea(620, 20, 260, 180);
// Lies wholly inside kImageArea, 40 pixels in from its left and top edges, so the region searched
// by the image group contains the whole template.
const cv::Rect kTemplate(660, 60, 80, 80);
const cv::Rect kColourArea(620, 240, 260, 160);
// configuration() writes this colour as the literal "target_color" [30, 200, 90], in
// red-green-blue order; change both together or the colour group no longer finds its colour.
const cv::Scalar kColourBgr(90, 200, 30);  // RGB 30, 200, 90

// The window the background groups watch, under the target window and clear of the regions
// the screen groups read, so that its moments in front take nothing from them.
constexpr int kCovX = 520, kCovY = 390, kCovW = 280, kCovH = 170;
// Used both as the window's title and as the title keyword in the configuration, which is how the
// program's window search comes to match this window.
const char* const kCoveredTitle = "Soak covered";
// In the target window's pixels the covered window spans x 320 to 600 and y 240 to 410. It
// therefore starts 20 pixels right of kNumberArea (which ends at 300) and stops 20 pixels short of
// kImageArea and kColourArea (which start at 620). Keep these gaps when moving anything.
const cv::Rect kBgColourArea(0, 0, 280, 60);
const cv::Rect kBgTextArea(0, 70, 280, 100);
// Repeated as the literal [160, 60, 200] in the background colour group's "target_color"; the two
// must agree within that group's tolerance of 10.
const cv::Scalar kBgColourBgr(200, 60, 160);  // RGB 160, 60, 200

// The key each kind of group presses.
const std::map<std::string, std::string> kKindOfKey = {{"t", "text"},
                                                       {"n", "number"},
                                                       {"m", "timed"},
                                                       {"i", "image"},
                                                       {"s", "script"},
                                                       {"k", "colour"},
                                                       {"b", "background-colour"},
                                                       {"g", "background-text"}};

// The main window's sidebar entry "后台监控" and that page's "查找窗口", in client pixels.
constexpr int kBackgroundPageX = 62, kBackgroundPageY = 237;
// These offsets hold only for the main window's present layout. If its sidebar or the background
// page moves, bind_covered_window() clicks the wrong place and the run ends before its first
// cycle.
constexpr int kFindWindowX = 446, kFindWindowY = 150;

// The picture never changes, so whatever a screen group looks for is there at each of its looks,
// and the groups can act again in every cycle.
cv::Mat target_picture() {
    cv::Mat pic(kWinH, kWinW, CV_8UC3, cv::Scalar(230, 230, 230));
    pic(kTextArea).setTo(cv::Scalar(255, 255, 255));
    cv::putText(pic, "The DOOR is open", cv::Point(20, 75), cv::FONT_HERSHEY_SIMPLEX, 1.6,
                cv::Scalar(0, 0, 0), 3);
    pic(kNumberArea).setTo(cv::Scalar(255, 255, 255));
    // The number drawn here belongs with the number group's "threshold" of 50 in configuration().
    // The run is clean only if that group presses its key at least once, so change the two with
    // each other in mind.
    cv::putText(pic, "20/100", cv::Point(kNumberArea.x + 20, kNumberArea.y + 70),
                cv::FONT_HERSHEY_SIMPLEX, 1.8, cv::Scalar(0, 0, 0), 4);
    pic(kImageArea).setTo(cv::Scalar(120, 120, 120));
    // Paints the 10-pixel squares whose column and row add up to an even number: (0, 0) and (10,
    // 10) turn red, while (10, 0) stays the grey of kImageArea.
    for (int y = 0; y < kTemplate.height; y += 10) {
        for (int x = 0; x < kTemplate.width; x += 10) {
            if ((x / 10 + y / 10) % 2 == 0) {
                pic(cv::Rect(kTemplate.x + x, kTemplate.y + y, 10, 10))
                    .setTo(cv::Scalar(20, 20, 220));
            }
        }
    }
    // A checkerboard looks the same when shifted by one square both ways; the disc in the middle
    // gives the template a single position where all of it fits.
    cv::circle(pic, cv::Point(kTemplate.x + 40, kTemplate.y + 40), 18, cv::Scalar(240, 200, 0),
               cv::FILLED);
    pic(kColourArea).setTo(kColourBgr);
    return pic;
}

// The colour strip takes rows 0 to 59 and the text starts below row 70, so the two background
// groups read separate parts of one window.
cv::Mat covered_picture() {
    cv::Mat pic(kCovH, kCovW, CV_8UC3, cv::Scalar(255, 255, 255));
    pic(kBgColourArea).setTo(kBgColourBgr);
    cv::putText(pic, "The GATE", cv::Point(kBgTextArea.x + 20, kBgTextArea.y + 65),
                cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(0, 0, 0), 3);
    return pic;
}

// A window-relative region, as background groups keep it.
std::string window_region(const cv::Rect& r) {
    // Gives left, top, right, bottom, not width and height: kBgTextArea becomes "[0, 70, 280,
    // 170]". No window origin is added, unlike in region().
    std::ostringstream out;
    out << "[" << r.x << ", " << r.y << ", " << r.x + r.width << ", " << r.y + r.height << "]";
    return out.str();
}

// The pictures here are drawn in OpenCV's blue-green-red order; windows show red-green-blue.
cv::Mat rgb_of(const cv::Mat& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

// Screen groups need root window coordinates, so the target window's origin is added: kNumberArea
// becomes "[200, 280, 500, 380]". This is right only while the window sits at kWinX, kWinY.
std::string region(const cv::Rect& r) {
    std::ostringstream out;
    out << "[" << kWinX + r.x << ", " << kWinY + r.y << ", " << kWinX + r.x + r.width << ", "
        << kWinY + r.y + r.height << "]";
    return out.str();
}

std::string configuration(const fs::path& template_png) {
    std::ostringstream c;
    // Each group has a key of its own, and it must be the one kKindOfKey lists, since the key is
    // all that tells count_actions() which group acted. Clicks are switched off where a group has
    // that setting. In the raw strings a backslash is an ordinary character, so the \" and \n of
    // the two scripts reach the file as JSON escapes and become quotes and line ends only when the
    // JSON is read.
    c << R"({
  "version": "2.3.0",
  "tesseract": {"path": "/usr/bin/tesseract"},
  "ocr": {"groups": [{"enabled": true, "region": )"
      << region(kTextArea) << R"(,
    "interval": "1", "pause": "3", "key": "t", "delay_min": "30", "delay_max": "60",
    "alarm": false, "keywords": "door", "language": "eng", "click": false}]},
  "timed_key_press": {"groups": [{"enabled": true, "interval": "2", "key": "m",
    "delay_min": "30", "delay_max": "60", "alarm": false, "click_enabled": false}]},
  "number_recognition": {"regions": [{"enabled": true, "region": )"
      << region(kNumberArea) << R"(,
    "threshold": "50", "key": "n", "delay_min": "30", "delay_max": "60", "alarm": false}]},
  "image_detection": {"groups": [{"enabled": true, "region": )"
      << region(kImageArea) << R"(,
    "reference_image": ")"
      << template_png.string() << R"(", "threshold": "80", "interval": "1",
    "pause": "2", "key": "i", "delay_min": "30", "delay_max": "60", "alarm": false,
    "click": false}]},
  "background_monitor": {"target_window": {"title": ")"
      << kCoveredTitle << R"("}, "groups": [
    {"type": "color", "enabled": true, "region": )"
      << window_region(kBgColourArea) << R"(,
     "interval": "1", "pause": "3", "key": "b", "delay_min": "30", "delay_max": "60",
     "click_enabled": false, "alarm": false, "target_color": [160, 60, 200], "tolerance": "10"},
    {"type": "ocr", "enabled": true, "region": )"
      << window_region(kBgTextArea) << R"(,
     "interval": "2", "pause": "3", "key": "g", "delay_min": "30", "delay_max": "60",
     "click_enabled": false, "alarm": false, "keywords": "gate", "language": "eng"}]},
  "home_checkboxes": {"ocr": true, "timed": true, "number": true, "image": true,
                      "script": true, "background": true},
  "script": {
    "script_content": "KeyDown \"s\", 1\nDelay 80\nKeyUp \"s\", 1\nDelay 900\n",
    "color_commands": "KeyDown \"k\", 1\nDelay 40\nKeyUp \"k\", 1\n",
    "color_recognition_region": )"
      << region(kColourArea) << R"(,
    "target_color": [30, 200, 90], "color_tolerance": 10, "color_interval": 1,
    "color_recognition_enabled": true}
})";
    return c.str();
}

// Reads the whole log anew at each call and counts occurrences of the piece of text, which need
// not be a full line.
int count_lines(const fs::path& log, const std::string& line) {
    const std::string text = read_file(log);
    int n = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++n;
    }
    return n;
}

void tap(const std::string& key) {
    user_key(key, true);
    std::this_thread::sleep_for(30ms);
    user_key(key, false);
}

void click(int root_x, int root_y) {
    // The pause after the move lets the window under the pointer take note of it before the button
    // goes down.
    user_move(root_x, root_y);
    std::this_thread::sleep_for(100ms);
    user_button(1, true);
    std::this_thread::sleep_for(30ms);
    user_button(1, false);
}

// Binds the covered window on the background page as the user does: the page, then "查找窗口"
// (the title keyword is in the configuration, and one window matches).
bool bind_covered_window(zerivo::platform::Windows& windows, const fs::path& log) {
    std::optional<zerivo::platform::WindowInfo> main_window;
    for (const auto& w : windows.list()) {
        // The title is compared by its beginning only, so the version number after the "v" does
        // not matter. The loop runs on after a match, so the last matching window in the list is
        // used.
        if (w.title.rfind("Zerivo OCR v", 0) == 0) {
            main_window = w;
        }
    }
    if (!main_window) {
        return false;
    }
    (void)windows.activate(main_window->id);
    // The client area's origin is added to the page offsets, so the clicks land correctly wherever
    // the main window was placed.
    const auto& c = main_window->client;
    click(c.x + kBackgroundPageX, c.y + kBackgroundPageY);
    // The page has to be showing before its button is clicked; a click that came too early would
    // land on the previous page.
    std::this_thread::sleep_for(1s);
    click(c.x + kFindWindowX, c.y + kFindWindowY);
    // The log is how success is recognised. main() empties the work folder before the program
    // starts, so the line cannot come from an earlier run.
    return wait_until([&] { return read_file(log).find("已绑定目标窗口") != std::string::npos; },
                      10s);
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        out += (out.empty() ? "" : " ") + n;
    }
    return out;
}

struct Options {
    double minutes = 5;
    int cycle_seconds = 60;
    fs::path program = ZERIVO_PROGRAM;
    fs::path work;
};

// Each option takes a value, so an option standing last without one is refused, as is an unknown
// name.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const std::string v = argv[++i];
        if (a == "--minutes") {
            o.minutes = std::stod(v);
        } else if (a == "--cycle") {
            o.cycle_seconds = std::stoi(v);
        } else if (a == "--program") {
            o.program = v;
        } else if (a == "--work") {
            o.work = v;
        } else {
            return false;
        }
    }
    // With at least 10 seconds, a cycle that is not cut short by the end of the run has room for
    // two of the 5-second sampling steps in main().
    return o.minutes > 0 && o.cycle_seconds >= 10;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, opt)) {
        std::cerr << "usage: zerivo_soak --minutes N [--cycle SECONDS>=10] [--program PATH] "
                     "[--work DIR]\n";
        return 2;
    }
    if (opt.work.empty()) {
        // The process id in the name keeps runs going on at the same time out of each other's
        // folders.
        opt.work = fs::temp_directory_path() / ("zerivo_soak_" + std::to_string(getpid()));
    }
    // Whatever the folder held is deleted, also when it was named with --work. The later searches
    // of the log depend on this fresh start.
    fs::remove_all(opt.work);
    fs::create_directories(opt.work / "config" / "ZerivoOCR");

    const cv::Mat picture = target_picture();
    const fs::path template_png = opt.work / "template.png";
    // The template is cut from the very picture the window shows, and PNG is lossless, so the two
    // agree pixel for pixel.
    cv::imwrite(template_png.string(), picture(kTemplate));
    std::ofstream(opt.work / "config" / "ZerivoOCR" / "zerivo_config.json")
        << configuration(template_png);

    TestWindow target(picture_window("Soak target", kWinX, kWinY, rgb_of(picture)));
    if (!target.ok() || !target.wait_mapped()) {
        std::cerr << "soak: the target window did not appear (is DISPLAY set?)\n";
        return 1;
    }
    TestWindow covered(picture_window(kCoveredTitle, kCovX, kCovY, rgb_of(covered_picture())));
    if (!covered.ok() || !covered.wait_mapped()) {
        std::cerr << "soak: the covered window did not appear\n";
        return 1;
    }

    auto platform = zerivo::platform::create_native_platform();
    // Started only now because the configuration, the template and both windows it will work with
    // have to exist first.
    Program program(opt.program, opt.work);
    const fs::path log = opt.work / "zerivo.log";
    if (!program.started() ||
        !wait_until([&] { return read_file(log).find("全局快捷键设置成功") != std::string::npos; },
                    60s)) {
        std::cerr << "soak: the program did not start\n" << read_file(log);
        return 1;
    }
    // Must come before the first F10: the configuration names the covered window by title only,
    // and the background groups watch it once it is bound.
    if (!bind_covered_window(platform->windows(), log)) {
        std::cerr << "soak: the covered window could not be bound on the background page\n"
                  << read_file(log);
        return 1;
    }

    std::ofstream samples(opt.work / "rss.csv");
    samples << "seconds,rss_kib\n";
    // The clock starts after start-up and binding, so neither uses up the chosen minutes.
    const auto t0 = Steady::now();
    const auto end = t0 + std::chrono::duration_cast<Steady::duration>(
                              std::chrono::duration<double>(opt.minutes * 60));
    auto seconds = [&] { return std::chrono::duration<double>(Steady::now() - t0).count(); };
    // -1 means that no sample has been taken yet.
    long rss_first = -1, rss_last = -1, rss_max = -1, rss_after_first_cycle = -1;
    auto sample = [&] {
        const long rss = program.rss_kib();
        // A reading that is not positive is left out, so it can become neither the first nor the
        // last value of the growth figures. The first sample is taken up to 5 seconds into the
        // first cycle, with the groups already running.
        if (rss > 0) {
            samples << static_cast<int>(seconds()) << "," << rss << "\n" << std::flush;
            if (rss_first < 0) {
                rss_first = rss;
            }
            rss_last = rss;
            rss_max = std::max(rss_max, rss);
        }
    };

    std::map<std::string, long> actions;  // kind -> key presses seen, in either window
    // A background group's moment in front takes the other groups' keys into the covered window
    // for a while, so both windows' keys count.
    auto count_actions = [&] {
        for (TestWindow* w : {&target, &covered}) {
            for (const auto& e : w->events()) {
                // Keys outside the map are passed over, so the F10 and F12 taps never count as
                // actions.
                if (e.kind == WindowEvent::Kind::KeyDown && kKindOfKey.count(e.keysym)) {
                    ++actions[kKindOfKey.at(e.keysym)];
                }
            }
            // Emptying the list after counting keeps a key press from being counted again at the
            // next call.
            w->clear_events();
        }
    };
    int cycles = 0, missed_stops = 0, held_after_stop = 0;
    std::vector<std::string> findings;
    bool alive = true;
    while (Steady::now() < end && alive) {
        (void)platform->windows().activate(target.id());
        // Drops what arrived before this start, so that only input from the new cycle is counted.
        target.clear_events();
        covered.clear_events();
        tap("F10");
        // The end of the run cuts the last cycle short. With 5 minutes and 60-second cycles, each
        // full cycle also spends at least 4 seconds on its stop check, so the fifth starts after
        // 256 seconds or later and runs for 44 at most. Its stop is still checked, after the end.
        const auto run_until =
            std::min(end, Steady::now() + std::chrono::seconds(opt.cycle_seconds));
        while (Steady::now() < run_until) {
            std::this_thread::sleep_for(std::min<Steady::duration>(5s, run_until - Steady::now()));
            sample();
            count_actions();
            // With a zero timeout this is a mere poll; a negative result means that the program is
            // still running.
            if (program.wait_exit(0ms) >= 0) {
                findings.push_back("the program ended by itself at " +
                                   std::to_string(static_cast<int>(seconds())) + " s");
                alive = false;
                break;
            }
        }
        // With the program gone there is nothing left to stop, so the stop check is skipped and
        // the cycle is not counted.
        if (!alive) {
            break;
        }
        // Stop, let the stop finish, then nothing may reach the window and nothing may be down.
        const int stops = count_lines(log, "停止运行");
        tap("F12");
        if (!wait_until([&] { return count_lines(log, "停止运行") > stops; }, 10s)) {
            findings.push_back("cycle " + std::to_string(cycles + 1) + ": the stop was not logged");
        }
        // One second of grace after the logged stop: input that arrives in it still counts as
        // ordinary actions, and count_actions() empties both windows' lists. Whatever is in them
        // after the next 3 seconds therefore came after the stop.
        std::this_thread::sleep_for(1s);
        count_actions();
        std::this_thread::sleep_for(3s);
        for (TestWindow* w : {&target, &covered}) {
            for (const auto& e : w->events()) {
                // Any key counts here, not just those in kKindOfKey, and so does a mouse button.
                // Releases do not, since letting go of a key is part of stopping.
                if (e.kind == WindowEvent::Kind::KeyDown ||
                    e.kind == WindowEvent::Kind::ButtonDown) {
                    ++missed_stops;
                    findings.push_back("cycle " + std::to_string(cycles + 1) +
                                       ": after the stop, in " + w->options().title + ": " +
                                       (e.kind == WindowEvent::Kind::KeyDown
                                            ? "key " + e.keysym
                                            : std::string("button")));
                }
            }
        }
        // Asks the server itself, because a key pressed before the stop and never released leaves
        // no new event in either window.
        const auto keys = keys_down_on_server();
        const auto buttons = buttons_down_on_server();
        if (!keys.empty() || !buttons.empty()) {
            held_after_stop += static_cast<int>(keys.size() + buttons.size());
            findings.push_back("cycle " + std::to_string(cycles + 1) +
                               ": still down after the stop: " + joined(keys) + " " +
                               joined(buttons));
        }
        ++cycles;
        if (cycles == 1) {
            // Taken from the last sample before the first stop, this second baseline leaves the
            // memory claimed while the groups first get going out of the later growth figure.
            rss_after_first_cycle = rss_last;
        }
    }

    // Stays -1 when the program ended by itself, which alone keeps the run from being clean.
    int exit_status = -1;
    int held_after_exit = 0;
    if (alive) {
        exit_status = program.terminate(30s);
        // Checked again after the exit, since a key the program left down would stay down on the
        // server without it.
        const auto keys = keys_down_on_server();
        const auto buttons = buttons_down_on_server();
        held_after_exit = static_cast<int>(keys.size() + buttons.size());
        if (held_after_exit > 0) {
            findings.push_back("still down after the exit: " + joined(keys) + " " +
                               joined(buttons));
        }
    }

    // From 200000 to 203000 this gives "+3000 KiB (+1.5%)"; a decrease brings its own minus sign.
    // Without a valid starting value the percentage is left out, which also avoids dividing by
    // zero.
    const auto growth = [](long from, long to) {
        std::ostringstream out;
        out << (to - from >= 0 ? "+" : "") << (to - from) << " KiB";
        if (from > 0) {
            char pct[32];
            std::snprintf(pct, sizeof pct, " (%+.1f%%)", 100.0 * (to - from) / from);
            out << pct;
        }
        return out.str();
    };
    std::cout << "soak: " << seconds() / 60.0 << " min, " << cycles << " stop cycles\n";
    std::cout << "actions (key presses that reached the window):";
    bool every_kind = true;
    // These names must match the values of kKindOfKey exactly; a name missing from the counts is
    // reported as 0 and fails the run.
    for (const char* kind : {"text", "number", "timed", "image", "script", "colour",
                             "background-colour", "background-text"}) {
        const long n = actions.count(kind) ? actions.at(kind) : 0;
        every_kind = every_kind && n > 0;
        std::cout << " " << kind << " " << n;
    }
    std::cout << "\n";
    std::cout << "memory (VmRSS): first sample " << rss_first << " KiB, after the first cycle "
              << rss_after_first_cycle << " KiB, last " << rss_last << " KiB, highest " << rss_max
              << " KiB\n";
    std::cout << "memory growth: " << growth(rss_first, rss_last) << " from the first sample, "
              << growth(rss_after_first_cycle, rss_last) << " after the first cycle\n";
    std::cout << "missed stops: " << missed_stops << "\n";
    std::cout << "held keys: " << held_after_stop << " after a stop, " << held_after_exit
              << " after the exit\n";
    std::cout << "exit status: " << exit_status << "\n";
    for (const auto& f : findings) {
        std::cout << "  " << f << "\n";
    }
    if (!every_kind) {
        std::cout << "  not every kind of group acted\n";
    }
    std::cout << "samples: " << (opt.work / "rss.csv").string() << ", program log: " << log.string()
              << "\n";
    // Memory growth is reported but not judged here: no limit is set on it, so a reader has to
    // look at the figures above.
    const bool clean = missed_stops == 0 && held_after_stop == 0 && held_after_exit == 0 &&
                       exit_status == 0 && every_kind && alive;
    std::cout << (clean ? "soak: clean" : "soak: FAILED") << "\n";
    return clean ? 0 : 1;
}
