// The Windows program as a user gets it (the portable folder laid out by
// scripts/build-windows.sh, with its own Tesseract data), under wine: a window of the test
// shows a keyword line a little after the start, one text group watches that place, F10
// through the low-level hook starts the program, the window receives the click on the word and
// the key with its scan code, F12 stops it and nothing more arrives; its window's close button
// ends it cleanly.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// (after windows.h)
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win32/requests.h"
#include "support/test_window.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zerivo::win32test::TestWindow;
using zerivo::win32test::TestWindowOptions;
using zerivo::win32test::WindowEvent;

namespace {

std::wstring wide(const std::string& s) {
    const std::u16string u = zerivo::platform::win32::utf16_from_utf8(s);
    return std::wstring(u.begin(), u.end());
}

// The program's path as a Windows path (the build passes the host's path; wine shows the
// host's root as drive Z:).
fs::path program_path() {
    std::string p = ZERIVO_WINDOWS_PROGRAM;
    if (!p.empty() && p.front() == '/') {
        p = "Z:" + p;
    }
    for (char& c : p) {
        if (c == '/') {
            c = '\\';
        }
    }
    return fs::path(wide(p));
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return pred();
}

void tap(WORD vk, WORD scan) {
    INPUT in[2]{};
    for (int i = 0; i < 2; ++i) {
        in[i].type = INPUT_KEYBOARD;
        in[i].ki.wVk = vk;
        in[i].ki.wScan = scan;
        in[i].ki.dwFlags = i == 0 ? 0 : KEYEVENTF_KEYUP;
    }
    SendInput(1, &in[0], sizeof(INPUT));
    std::this_thread::sleep_for(40ms);
    SendInput(1, &in[1], sizeof(INPUT));
}

// The user's roaming application data folder, where the program keeps its configuration.
fs::path roaming_app_data() {
    PWSTR path = nullptr;
    fs::path out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path))) {
        out = fs::path(path);
    }
    CoTaskMemFree(path);
    return out;
}

// The top-level window under a point of the screen: title, process and rectangle, for a
// failure that says what took a click.
std::string window_at(int x, int y) {
    HWND h = WindowFromPoint(POINT{x, y});
    if (h == nullptr) {
        return "no window";
    }
    h = GetAncestor(h, GA_ROOT);
    wchar_t title[256]{};
    GetWindowTextW(h, title, 256);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    RECT r{};
    GetWindowRect(h, &r);
    std::ostringstream out;
    out << "'" << fs::path(title).string() << "' of process " << pid << " at " << r.left << ","
        << r.top << "-" << r.right << "," << r.bottom;
    return out.str();
}

// The program as a child process with a working folder (its log) of its own.
class Program {
public:
    Program(const fs::path& exe, const fs::path& work) {
        std::wstring command = L"\"" + exe.wstring() + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        started_ = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  work.c_str(), &si, &pi_) != 0;
    }
    ~Program() {
        if (started_) {
            if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(pi_.hProcess, 99);
                WaitForSingleObject(pi_.hProcess, 5000);
            }
            CloseHandle(pi_.hProcess);
            CloseHandle(pi_.hThread);
        }
    }
    bool started() const { return started_; }
    DWORD pid() const { return pi_.dwProcessId; }
    // Its exit status once it has ended.
    std::optional<DWORD> exit_status() const {
        DWORD code = 0;
        if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(pi_.hProcess, &code)) {
            return std::nullopt;
        }
        return code;
    }
    // Its exit code, or -1 while it still runs after `limit`.
    long wait_exit(std::chrono::milliseconds limit) {
        if (WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return static_cast<long>(code);
    }
    // Its visible top-level window with the given title, or nullptr.
    HWND window(const std::wstring& title) const {
        struct Search {
            DWORD pid;
            const std::wstring* title;
            HWND found;
        } search{pi_.dwProcessId, &title, nullptr};
        EnumWindows(
            [](HWND h, LPARAM lp) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lp);
                DWORD pid = 0;
                GetWindowThreadProcessId(h, &pid);
                wchar_t text[256]{};
                GetWindowTextW(h, text, 256);
                if (pid == s->pid && IsWindowVisible(h) && *s->title == text) {
                    s->found = h;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

private:
    bool started_ = false;
    PROCESS_INFORMATION pi_{};
};

bool is_key(const WindowEvent& e, WindowEvent::Kind kind, unsigned vk) {
    return e.kind == kind && e.vk == vk;
}

TEST(ProgramUnderWine, AKeywordThatAppearsGetsItsClickAndKeyAndF12StopsEverything) {
    const fs::path exe = program_path();
    ASSERT_TRUE(fs::exists(exe)) << "no program at " << ZERIVO_WINDOWS_PROGRAM
                                 << ": scripts/build-windows.sh lays it out";

    // The window the user plays in; its line appears once the program runs.
    TestWindowOptions opts;
    opts.title = "Door target";
    opts.x = 1100;
    opts.y = 800;
    opts.width = 700;
    opts.height = 120;
    opts.fill = {255, 255, 255};
    opts.word = "DOOR";
    // Above every other window, as a full-screen game is: the test is about where the click
    // lands, not about what else the desktop shows there.
    opts.topmost = true;
    TestWindow target(opts);
    ASSERT_TRUE(target.ok());

    // The program folder copied to a folder with Chinese characters and spaces in its name, as
    // a per-user install under a Chinese user name gets; it works there too.
    const fs::path home = fs::temp_directory_path() / fs::path(L"zerivo 用户 张三");
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::create_directories(home);
    fs::copy(exe.parent_path(), home / "ZerivoOCR", fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    const fs::path config_dir = roaming_app_data() / "ZerivoOCR";
    ASSERT_FALSE(config_dir.parent_path().empty());
    fs::create_directories(config_dir);
    {
        std::ofstream config(config_dir / "zerivo_config.json");
        config << R"({
  "version": "2.3.0",
  "ocr": {"groups": [{"enabled": true, "region": [)"
               << opts.x << ", " << opts.y << ", " << opts.x + opts.width << ", "
               << opts.y + opts.height << R"(],
    "interval": "1", "pause": "180", "key": "a", "delay_min": "300", "delay_max": "500",
    "alarm": true, "keywords": "door", "language": "eng", "click": true}]},
  "home_checkboxes": {"ocr": true, "timed": false, "number": false, "image": false,
                      "script": false, "background": false}
})";
    }

    // SDL's disk driver writes what is played to sdlaudio.raw in the working folder: the
    // start sound and the alarm, decoded from voice/'s MP3 files, land there.
    SetEnvironmentVariableW(L"SDL_AUDIODRIVER", L"disk");
    const fs::path log = home / "zerivo.log";
    const auto started_up = [&] {
        return read_file(log).find("全局快捷键设置成功") != std::string::npos;
    };
    auto running = std::make_unique<Program>(home / "ZerivoOCR" / "zerivo.exe", home);
    ASSERT_TRUE(running->started());
    // Under wine a start now and then dies in Qt's first layout with an access violation inside
    // Qt6Core (traced to Qt's font code on wine's GDI; not seen on Windows), at times twice in a
    // row. Such a start is made again, at most twice, and said so; any other ending of the
    // program fails the test.
    for (int again = 0;; ++again) {
        ASSERT_TRUE(wait_until([&] { return started_up() || running->exit_status(); }, 60s))
            << read_file(log);
        if (started_up() || again == 2 || running->exit_status() != DWORD{0xC0000005}) {
            break;
        }
        std::cerr << "the program died at start with an access violation under wine; "
                     "starting it again\n"
                  << read_file(log);
        // Its window, if it had one, gone first: it stood where the target's line is.
        EXPECT_TRUE(
            wait_until([&] { return running->window(L"Zerivo OCR v2.3.0") == nullptr; }, 10s));
        std::this_thread::sleep_for(2s);  // wine's handler for the crash ends
        fs::remove(log, ec);
        running = std::make_unique<Program>(home / "ZerivoOCR" / "zerivo.exe", home);
        ASSERT_TRUE(running->started());
    }
    Program& program = *running;
    ASSERT_TRUE(wait_until(started_up, 60s)) << read_file(log);
    // The engine beside the program, found without any setting.
    ASSERT_TRUE(wait_until(
        [&] { return read_file(log).find("Tesseract OCR引擎就绪") != std::string::npos; }, 60s))
        << read_file(log);
    ASSERT_TRUE(wait_until([&] { return program.window(L"Zerivo OCR v2.3.0") != nullptr; }, 20s));
    // The user keeps the program's window off the line it watches: centred on the desktop it
    // covers the target's left part, and a click there would land on the program instead.
    SetWindowPos(program.window(L"Zerivo OCR v2.3.0"), nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT placed{};
    GetWindowRect(program.window(L"Zerivo OCR v2.3.0"), &placed);
    ASSERT_TRUE(placed.right <= opts.x || placed.bottom <= opts.y)
        << "the program's window still covers the target: " << placed.right << "x" << placed.bottom;

    // The user works in the target window and presses the start key there.
    SetForegroundWindow(reinterpret_cast<HWND>(target.id()));
    tap(VK_F10, 0x44);
    ASSERT_TRUE(
        wait_until([&] { return read_file(log).find("开始运行") != std::string::npos; }, 20s))
        << read_file(log);
    std::this_thread::sleep_for(1500ms);  // a read or two of the empty window
    target.set_text("The DOOR is open");

    auto typed = [](const std::vector<WindowEvent>& events) {
        for (const auto& e : events) {
            if (is_key(e, WindowEvent::Kind::KeyUp, 'A')) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(target.wait_for(typed, 60000)) << read_file(log);
    const auto events = target.events();
    const WindowEvent* click = nullptr;
    const WindowEvent* down = nullptr;
    for (const auto& e : events) {
        if (!click && e.kind == WindowEvent::Kind::ButtonDown) {
            click = &e;
        } else if (!down && is_key(e, WindowEvent::Kind::KeyDown, 'A')) {
            down = &e;
        }
    }
    const auto word = target.word_box();
    POINT centre{word.x + word.width / 2, word.y + word.height / 2};  // in the client area
    ClientToScreen(reinterpret_cast<HWND>(target.id()), &centre);
    ASSERT_NE(click, nullptr) << "under the word: " << window_at(centre.x, centre.y)
                              << "; the program is process " << program.pid() << "\n"
                              << read_file(log);
    ASSERT_NE(down, nullptr);
    EXPECT_TRUE(target.word_box().contains(click->x, click->y))
        << "click at " << click->x << "," << click->y;
    EXPECT_EQ(down->scan, 0x1Eu);  // the A key's scan code, as a keyboard sends it
    EXPECT_FALSE(down->extended);
    EXPECT_LT(click - events.data(), down - events.data());  // the click comes first

    tap(VK_F12, 0x58);
    ASSERT_TRUE(
        wait_until([&] { return read_file(log).find("停止运行") != std::string::npos; }, 20s))
        << read_file(log);
    const std::size_t after_stop = target.events().size();
    std::this_thread::sleep_for(3s);  // three of the group's intervals
    EXPECT_EQ(target.events().size(), after_stop) << "input after the stop";

    const std::string text_log = read_file(log);
    for (const char* line : {"开始运行", "开始文字识别", "停止运行"}) {
        EXPECT_NE(text_log.find(line), std::string::npos) << line << "\n" << text_log;
    }
    EXPECT_GT(fs::file_size(home / "sdlaudio.raw", ec), 0u) << "no sound was played";

    // Closed through its window: a clean exit with its last line.
    HWND main_window = program.window(L"Zerivo OCR v2.3.0");
    ASSERT_NE(main_window, nullptr);
    PostMessageW(main_window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait_exit(20s), 0);
    EXPECT_NE(read_file(log).find("程序正在退出..."), std::string::npos) << read_file(log);
    fs::remove_all(home, ec);
}

}  // namespace
