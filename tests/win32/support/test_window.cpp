/*
 * Puts up a real Win32 window for tests that shows a line of text, notes the key and left-button
 * messages it receives, and knows where one word of the line was drawn. The window lives either on
 * a thread of its own, which runs a message loop, or on the caller's thread, which then has to
 * pump messages through serve_messages. In the first mode requests from the test travel as thread
 * messages, so that drawing and destruction happen on the thread that made the window. The text,
 * the word's box and the recorded events cross between the threads under one mutex, while atomic
 * flags report the first paint and a hang. Closing first ends any hang, then has the window
 * destroyed, and then joins the thread.
 */
#include "support/test_window.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "platform/win32/requests.h"

namespace zerivo::win32test {

namespace {

// These are posted to the thread and not to the window, so run() recognises them by a null hwnd
// and handles them before DispatchMessageW, which has no window to deliver them to.
constexpr UINT CLOSE_MESSAGE = WM_APP + 7;
constexpr UINT MINIMIZE_MESSAGE = WM_APP + 8;
constexpr UINT TEXT_MESSAGE = WM_APP + 9;
constexpr UINT HANG_MESSAGE = WM_APP + 10;
// How long a hung window's thread stays away at most: the test ends it sooner.
constexpr DWORD HANG_LIMIT_MS = 30000;
const wchar_t* const CLASS_NAME = L"ZerivoTestWindow";

}  // namespace

// All state of one window. The window's thread works on it through a bare pointer, so it has to
// outlive that thread; the destructor joins before the brush and the event go.
struct TestWindow::Impl {
    TestWindowOptions options;
    std::thread thread;
    HWND hwnd = nullptr;
    DWORD thread_id = 0;
    HBRUSH brush = nullptr;
    HANDLE release = nullptr;  // ends a hang
    std::atomic<bool> hanging{false};
    mutable std::mutex mutex;
    std::vector<WindowEvent> events;
    std::string text;  // guarded by mutex
    Box word_box;      // guarded by mutex
    std::atomic<bool> painted{false};

    void record(WindowEvent e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }

    // Draws for both WM_PAINT and WM_PRINTCLIENT, so a picture asked for through a device context
    // has the same content as the screen. The text is copied under the lock and drawn without it.
    void paint(HDC dc) {
        RECT r{};
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, brush);
        std::string line;
        {
            std::lock_guard lock(mutex);
            line = text;
        }
        if (line.empty()) {
            return;
        }
        // A negative height asks for the character height in pixels; a positive one would mean the
        // cell height, with its internal leading.
        HFONT font = CreateFontW(-options.text_px, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                 DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
        HGDIOBJ old = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        const auto w16 = [](const std::string& s) {
            const std::u16string u = platform::win32::utf16_from_utf8(s);
            return std::wstring(u.begin(), u.end());
        };
        const std::wstring all = w16(line);
        TextOutW(dc, 20, options.text_top, all.c_str(), static_cast<int>(all.size()));
        Box box;
        // The box comes from the text's measured widths, so the same font must still be selected
        // in dc. For "The BOSS is here" with the word "BOSS", find gives 4, before is "The ", and
        // the box starts at 20 plus the width of "The ", in client coordinates. A word that is
        // empty or not in the line leaves an empty box.
        const auto at = options.word.empty() ? std::string::npos : line.find(options.word);
        if (at != std::string::npos) {
            const std::wstring before = w16(line.substr(0, at));
            const std::wstring word = w16(options.word);
            SIZE pre{}, size{};
            GetTextExtentPoint32W(dc, before.c_str(), static_cast<int>(before.size()), &pre);
            GetTextExtentPoint32W(dc, word.c_str(), static_cast<int>(word.size()), &size);
            box = {20 + static_cast<int>(pre.cx), options.text_top, static_cast<int>(size.cx),
                   static_cast<int>(size.cy)};
        }
        // A font can't be deleted properly while it is selected into a device context, so the old
        // one goes back first.
        SelectObject(dc, old);
        DeleteObject(font);
        std::lock_guard lock(mutex);
        word_box = box;
    }

    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        // Null until WM_NCCREATE has stored the pointer that create() passes as the last argument
        // of CreateWindowExW. Windows sends some messages before that, and those take the default
        // handling.
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_NCCREATE) {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
            return DefWindowProcW(hwnd, msg, wp, lp);
        }
        if (!self) {
            return DefWindowProcW(hwnd, msg, wp, lp);
        }
        switch (msg) {
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(hwnd, &ps);
                self->paint(dc);
                EndPaint(hwnd, &ps);
                self->painted = true;
                return 0;
            }
            case WM_PRINTCLIENT:
                self->paint(reinterpret_cast<HDC>(wp));
                return 0;
            // Claims the background as erased, since paint() fills the whole client area itself;
            // this avoids a flash between the two.
            case WM_ERASEBKGND:
                return 1;
            case WM_KEYDOWN:
            // Keys pressed with Alt, and F10, arrive as the SYS messages. They are recorded alike
            // and not passed on, so DefWindowProcW doesn't turn them into menu or close commands.
            case WM_SYSKEYDOWN:
            case WM_KEYUP:
            case WM_SYSKEYUP: {
                WindowEvent e;
                e.kind = (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) ? WindowEvent::Kind::KeyDown
                                                                     : WindowEvent::Kind::KeyUp;
                e.vk = static_cast<unsigned>(wp);
                // Bits 16 to 23 of lParam hold the scan code and bit 24 the extended flag. A
                // release of the A key with 0xC01E0001 gives 0xC01E after the shift and 0x1E after
                // the mask; bit 24 is 0, so it isn't extended.
                e.scan = (static_cast<unsigned>(lp) >> 16) & 0xFF;
                e.extended = ((static_cast<unsigned>(lp) >> 24) & 1) != 0;
                self->record(e);
                return 0;
            }
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP: {
                WindowEvent e;
                e.kind = msg == WM_LBUTTONDOWN ? WindowEvent::Kind::ButtonDown
                                               : WindowEvent::Kind::ButtonUp;
                // The halves are signed client coordinates: 0xFFFF has to become -1, not 65535.
                e.x = static_cast<short>(LOWORD(lp));
                e.y = static_cast<short>(HIWORD(lp));
                self->record(e);
                return 0;
            }
            case WM_DESTROY:
                // The quit message ends the loop in run(). On the caller's thread it would land in
                // a queue that belongs to the test.
                if (!self->options.on_calling_thread) {
                    PostQuitMessage(0);
                }
                return 0;
            default:
                return DefWindowProcW(hwnd, msg, wp, lp);
        }
    }

    void create() {
        thread_id = GetCurrentThreadId();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = CLASS_NAME;
        RegisterClassExW(&wc);  // fails harmlessly once registered
        const DWORD style = options.popup ? WS_POPUP : WS_OVERLAPPEDWINDOW;
        const DWORD ex_style = options.topmost ? WS_EX_TOPMOST : 0;
        RECT r{options.x, options.y, options.x + options.width, options.y + options.height};
        // The options give the client area, and this grows the rectangle by the frame of the
        // style. A popup has no frame: x 200 and width 560 stay 200 to 760.
        AdjustWindowRectEx(&r, style, FALSE, ex_style);
        std::u16string title16 = options.raw_title.empty()
                                     ? platform::win32::utf16_from_utf8(options.title)
                                     : options.raw_title;
        std::wstring title(title16.begin(), title16.end());
        hwnd = CreateWindowExW(ex_style, CLASS_NAME, title.c_str(), style, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                               GetModuleHandleW(nullptr), this);
        if (hwnd) {
            // hwnd must be assigned by now, because UpdateWindow sends WM_PAINT at once and
            // paint() reads the member.
            ShowWindow(hwnd, SW_SHOW);
            UpdateWindow(hwnd);
        }
    }

    void run(std::promise<HWND> created) {
        create();
        // Set even when creation failed, as the constructor waits for it without a limit.
        created.set_value(hwnd);
        if (!hwnd) {
            return;
        }
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.hwnd == nullptr && msg.message == CLOSE_MESSAGE) {
                // Only the thread that created a window can destroy it, which is why close() posts
                // a message. WM_DESTROY then posts the quit that ends this loop.
                DestroyWindow(hwnd);
                continue;
            }
            if (msg.hwnd == nullptr && msg.message == TEXT_MESSAGE) {
                InvalidateRect(hwnd, nullptr, TRUE);
                UpdateWindow(hwnd);
                continue;
            }
            if (msg.hwnd == nullptr && msg.message == MINIMIZE_MESSAGE) {
                ShowWindow(hwnd, SW_MINIMIZE);
                continue;
            }
            if (msg.hwnd == nullptr && msg.message == HANG_MESSAGE) {
                // No message at all meanwhile, sent ones included.
                hanging = true;
                WaitForSingleObject(release, HANG_LIMIT_MS);
                hanging = false;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        hwnd = nullptr;
    }
};

TestWindow::TestWindow(TestWindowOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->text = impl_->options.text;
    const Rgb f = impl_->options.fill;
    impl_->brush = CreateSolidBrush(RGB(f.r, f.g, f.b));
    if (impl_->options.on_calling_thread) {
        impl_->create();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (impl_->hwnd && !impl_->painted && std::chrono::steady_clock::now() < deadline) {
            serve_messages(std::chrono::milliseconds(5));
        }
        serve_messages(std::chrono::milliseconds(100));
        return;
    }
    // A manual-reset event stays signalled once close() has set it, so a hang request still in the
    // queue ends at once too.
    impl_->release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::promise<HWND> created;
    auto result = created.get_future();
    impl_->thread = std::thread(
        [impl = impl_.get(), p = std::move(created)]() mutable { impl->run(std::move(p)); });
    result.wait();
    // The first paint done, and a moment for it to reach the screen: a fixed pause alone came
    // too early on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (impl_->hwnd && !impl_->painted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TestWindow::~TestWindow() {
    close();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
    DeleteObject(impl_->brush);
    if (impl_->release) {
        CloseHandle(impl_->release);
    }
}

bool TestWindow::ok() const {
    HWND h = impl_->hwnd;
    return h && IsWindow(h);
}

std::uint64_t TestWindow::id() const {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(impl_->hwnd));
}

const TestWindowOptions& TestWindow::options() const {
    return impl_->options;
}

// Tests a fresh copy of the events about every 10 ms, at least once even with a timeout of 0. The
// lock isn't held while done runs, so done may call the window's other methods. No messages are
// dispatched here.
bool TestWindow::wait_for(const std::function<bool(const std::vector<WindowEvent>&)>& done,
                          int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        if (done(events())) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<WindowEvent> TestWindow::events() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->events;
}

void TestWindow::set_text(const std::string& text) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->text = text;
    }
    if (impl_->options.on_calling_thread) {
        InvalidateRect(impl_->hwnd, nullptr, TRUE);
        UpdateWindow(impl_->hwnd);
        return;
    }
    // Returns before the repaint; word_box() gives the new place only once the window's thread has
    // painted. On the calling thread UpdateWindow has painted before the return.
    PostThreadMessageW(impl_->thread_id, TEXT_MESSAGE, 0, 0);
}

Box TestWindow::word_box() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->word_box;
}

void TestWindow::minimize() {
    if (impl_->options.on_calling_thread) {
        ShowWindow(impl_->hwnd, SW_MINIMIZE);
        return;
    }
    PostThreadMessageW(impl_->thread_id, MINIMIZE_MESSAGE, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (ok() && !IsIconic(impl_->hwnd) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Returns when the thread has really stopped taking messages, or after 3 seconds. It does nothing
// for a window on the calling thread, which would block the test itself.
void TestWindow::hang() {
    if (!impl_->thread.joinable() || !impl_->hwnd) {
        return;
    }
    PostThreadMessageW(impl_->thread_id, HANG_MESSAGE, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!impl_->hanging && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void TestWindow::close() {
    if (impl_->options.on_calling_thread) {
        if (impl_->hwnd) {
            DestroyWindow(impl_->hwnd);
            impl_->hwnd = nullptr;
        }
        return;
    }
    if (!impl_->thread.joinable()) {
        return;
    }
    // Comes before the join: a hung thread wouldn't see the close message until its wait ran out.
    SetEvent(impl_->release);
    if (impl_->hwnd) {
        PostThreadMessageW(impl_->thread_id, CLOSE_MESSAGE, 0, 0);
    }
    impl_->thread.join();
}

// Dispatches what is queued and goes on until the time is up; even a duration of 0 empties the
// queue once. WM_QUIT is dropped and doesn't end the loop.
void serve_messages(std::chrono::milliseconds for_a_while) {
    const auto deadline = std::chrono::steady_clock::now() + for_a_while;
    MSG msg;
    while (true) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Rounded up, so 0.4 ms left waits 1 ms instead of counting as 0 and returning early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        // Wakes for new input or at the deadline. MWMO_INPUTAVAILABLE makes it return also for
        // input that is already in the queue, which would otherwise wait for the next arrival.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

}  // namespace zerivo::win32test
