// Top-level windows: EnumWindows, titles as UTF-8, the visible frame (DWM's extended frame
// bounds) and the client area, capture through PrintWindow, and activation under Windows'
// foreground-lock rules.
// A worker's stop joins it without a limit, so nothing here waits until another thread's
// window handles a message: that thread may hang, or be our GUI thread joining the worker.
// Titles are read from the window structure, position changes and showing are the
// asynchronous forms, and what must be sent (PrintWindow's WM_PRINT) is sent only to a thread
// that has just answered.
#include "platform/win32/win32_internal.h"

#include <dwmapi.h>

#include <cstring>

#include "platform/foreground.h"
#include "platform/thread_stop.h"

namespace zerivo::platform::win32 {

namespace {

// PW_RENDERFULLCONTENT (Windows 8.1): DirectX and browser windows draw black without it.
constexpr UINT PRINT_FULL_CONTENT = 2;
// How long a window's thread has to answer before it counts as hung: a live one answers
// within a few milliseconds, and a stop waits for this at most.
constexpr UINT ANSWER_LIMIT_MS = 200;
// The longest title read; a longer one is cut.
constexpr int TITLE_LIMIT = 32768;

Rect from_rect(const RECT& r) {
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

BOOL CALLBACK collect_window(HWND hwnd, LPARAM data) {
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
    return TRUE;
}

Status gone(WindowId id) {
    return window_gone(id);
}

// A window the compositor keeps hidden although it is "visible" (suspended store apps, windows
// on another virtual desktop).
bool cloaked(HWND hwnd) {
    DWORD value = 0;
    return SUCCEEDED(DwmGetWindowAttribute(hwnd, DWMWA_CLOAKED, &value, sizeof value)) &&
           value != 0;
}

// GetWindowText sends WM_GETTEXT to the windows of this process, and so waits on their thread;
// the text kept in the window structure needs nothing of it.
std::string title_of(HWND hwnd) {
    std::wstring text;
    for (int room = 256;; room *= 2) {
        text.assign(static_cast<std::size_t>(room), L'\0');
        const int n = InternalGetWindowText(hwnd, text.data(), room);
        // A text that filled the buffer may have been cut.
        if (n < room - 1 || room >= TITLE_LIMIT) {
            text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            break;
        }
    }
    return to_utf8(text);  // unpaired surrogates become U+FFFD
}

// Whether the window's thread handles a message now. One that hangs for long is told at once
// (SMTO_ABORTIFHUNG), one that just stopped after the limit.
bool answers(HWND hwnd) {
    return SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, ANSWER_LIMIT_MS,
                               nullptr) != 0;
}

// BringWindowToTop without waiting for the window's thread to carry it out.
void bring_to_top(HWND hwnd) {
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
}

// The frame as the user sees it: without the invisible resize borders that GetWindowRect
// includes since Windows Vista.
std::optional<Rect> visible_frame(HWND hwnd, const RECT& window) {
    RECT frame{};
    if (SUCCEEDED(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame)) &&
        frame.right > frame.left && frame.bottom > frame.top) {
        return from_rect(frame);
    }
    return from_rect(window);
}

// Without `with_title` the title is left out.
std::optional<WindowInfo> info_of(HWND hwnd, bool with_title = true) {
    PhysicalPixels physical;
    RECT window{}, client{};
    POINT origin{0, 0};
    if (!hwnd || !IsWindow(hwnd) || !GetWindowRect(hwnd, &window) ||
        !GetClientRect(hwnd, &client) || !ClientToScreen(hwnd, &origin)) {
        return std::nullopt;
    }
    WindowInfo info;
    info.id = to_id(hwnd);
    if (with_title) {
        info.title = title_of(hwnd);
    }
    info.outer = *visible_frame(hwnd, window);
    info.client = Rect{origin.x, origin.y, client.right - client.left, client.bottom - client.top};
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    info.pid = pid;
    info.minimized = IsIconic(hwnd) != 0;
    if (!IsWindow(hwnd)) {
        return std::nullopt;  // closed while being read
    }
    return info;
}

// One PrintWindow of the window into a top-down 32-bit DIB section of its window rectangle.
class WindowBitmap {
public:
    WindowBitmap(HWND hwnd, int width, int height) : width_(width), height_(height) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        window_dc_ = GetWindowDC(hwnd);
        hwnd_ = hwnd;
        if (!window_dc_) {
            return;
        }
        memory_dc_ = CreateCompatibleDC(window_dc_);
        if (!memory_dc_) {
            return;
        }
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(memory_dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap_ && bits) {
            previous_ = SelectObject(memory_dc_, bitmap_);
            bits_ = static_cast<const std::uint8_t*>(bits);
        }
    }
    ~WindowBitmap() {
        if (memory_dc_ && previous_) {
            SelectObject(memory_dc_, previous_);
        }
        if (bitmap_) {
            DeleteObject(bitmap_);
        }
        if (memory_dc_) {
            DeleteDC(memory_dc_);
        }
        if (window_dc_) {
            ReleaseDC(hwnd_, window_dc_);
        }
    }
    WindowBitmap(const WindowBitmap&) = delete;
    WindowBitmap& operator=(const WindowBitmap&) = delete;

    bool ready() const { return bits_ != nullptr; }
    bool print() {
        if (PrintWindow(hwnd_, memory_dc_, PRINT_FULL_CONTENT)) {
            GdiFlush();
            return true;
        }
        // Before Windows 8.1 the flag is unknown and the call fails: the plain form.
        if (PrintWindow(hwnd_, memory_dc_, 0)) {
            GdiFlush();
            return true;
        }
        return false;
    }
    void copy(Rect part, RgbImage& out) const {
        out.drop_lent();
        out.width = part.width;
        out.height = part.height;
        out.format = PixelFormat::BGRX32;
        out.stride = part.width * 4;
        out.pixels.resize(static_cast<std::size_t>(out.stride) * part.height);
        for (int row = 0; row < part.height; ++row) {
            const std::uint8_t* src =
                bits_ + (static_cast<std::size_t>(part.y + row) * width_ + part.x) * 4;
            std::memcpy(out.pixels.data() + static_cast<std::size_t>(row) * out.stride, src,
                        static_cast<std::size_t>(out.stride));
        }
    }

private:
    HWND hwnd_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    HDC window_dc_ = nullptr;
    HDC memory_dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    const std::uint8_t* bits_ = nullptr;
};

class Win32Windows final : public Windows {
public:
    std::vector<WindowInfo> list() override {
        std::vector<HWND> handles;
        EnumWindows(collect_window, reinterpret_cast<LPARAM>(&handles));
        std::vector<WindowInfo> out;
        for (HWND h : handles) {
            if (!IsWindowVisible(h) || cloaked(h)) {
                continue;
            }
            auto info = info_of(h);
            if (info && !info->title.empty()) {
                out.push_back(std::move(*info));
            }
        }
        return out;
    }

    std::optional<WindowInfo> info(WindowId id) override { return info_of(to_hwnd(id)); }

    std::optional<WindowPlace> place(WindowId id) override {
        const auto info = info_of(to_hwnd(id), false);
        if (!info) {
            return std::nullopt;
        }
        return WindowPlace{info->outer, info->client, info->minimized};
    }

    bool exists(WindowId id) override { return id != 0 && IsWindow(to_hwnd(id)); }

    Status capture(WindowId id, RgbImage& out) override {
        HWND hwnd = to_hwnd(id);
        if (!exists(id)) {
            return gone(id);
        }
        if (IsIconic(hwnd)) {
            return Status::failure("the window is minimised");
        }
        PhysicalPixels physical;
        RECT window{};
        if (!GetWindowRect(hwnd, &window)) {
            return exists(id) ? Status::failure("cannot read the window's rectangle") : gone(id);
        }
        const Rect rect = from_rect(window);
        if (rect.width <= 0 || rect.height <= 0) {
            return Status::failure("the window has no area");
        }
        const std::optional<Rect> part =
            frame_in_bitmap(rect, *visible_frame(hwnd, window), rect.width, rect.height);
        // PrintWindow has the window draw itself and waits for it: only one that answers is
        // asked.
        if (!answers(hwnd)) {
            return exists(id) ? Status::failure("the window does not respond") : gone(id);
        }
        WindowBitmap bitmap(hwnd, rect.width, rect.height);
        if (!part || !bitmap.ready() || !bitmap.print()) {
            return exists(id) ? Status::failure("the window could not be drawn: " +
                                                error_text(GetLastError()))
                              : gone(id);
        }
        if (!exists(id)) {
            return gone(id);  // closed while drawing: what was drawn is not that window
        }
        bitmap.copy(*part, out);
        return Status::success();
    }

    Status restore(WindowId id) override {
        HWND hwnd = to_hwnd(id);
        if (!exists(id)) {
            return gone(id);
        }
        if (!IsIconic(hwnd)) {
            return Status::success();
        }
        ShowWindowAsync(hwnd, SW_RESTORE);
        wait_until([&] { return !IsWindow(hwnd) || !IsIconic(hwnd); });
        return exists(id) ? Status::success() : gone(id);
    }

    std::optional<WindowId> foreground() override {
        HWND hwnd = GetForegroundWindow();
        if (!hwnd) {
            return std::nullopt;
        }
        return to_id(hwnd);
    }

    Status activate(WindowId id) override {
        HWND hwnd = to_hwnd(id);
        if (!exists(id)) {
            return gone(id);
        }
        HWND current = GetForegroundWindow();
        ForegroundState state;
        state.minimized = IsIconic(hwnd) != 0;
        state.is_foreground = current == hwnd;
        state.own_thread = GetCurrentThreadId();
        DWORD foreground_pid = 0;
        state.foreground_thread = current ? GetWindowThreadProcessId(current, &foreground_pid) : 0;
        state.foreground_ours = foreground_pid == GetCurrentProcessId();
        bool attached = false;
        for (ActivationStep step : activation_steps(state)) {
            switch (step) {
                case ActivationStep::Restore:
                    ShowWindowAsync(hwnd, SW_RESTORE);
                    break;
                case ActivationStep::AttachInput:
                    // Sharing the input state of a thread that does not answer makes the
                    // activation wait on it. Without it Windows may refuse the switch, which
                    // the wait below tells.
                    attached = answers(current) &&
                               AttachThreadInput(state.own_thread, state.foreground_thread, TRUE);
                    break;
                case ActivationStep::BringToTop:
                    bring_to_top(hwnd);
                    break;
                case ActivationStep::SetForeground:
                    SetForegroundWindow(hwnd);
                    break;
                case ActivationStep::DetachInput:
                    if (attached) {
                        AttachThreadInput(state.own_thread, state.foreground_thread, FALSE);
                    }
                    break;
            }
        }
        return await_foreground(
            id, [&] { return GetForegroundWindow() == hwnd; }, [&] { return exists(id); },
            "Windows kept the foreground with another window (foreground lock)");
    }

    Status set_topmost(WindowId id, bool on) override {
        HWND hwnd = to_hwnd(id);
        if (!exists(id)) {
            return gone(id);
        }
        if (!SetWindowPos(hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                          SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS)) {
            const DWORD err = GetLastError();
            return exists(id) ? Status::failure("Windows refused to change the window's order: " +
                                                error_text(err))
                              : gone(id);
        }
        return Status::success();
    }
};

}  // namespace

std::unique_ptr<Windows> make_windows() {
    return std::make_unique<Win32Windows>();
}

}  // namespace zerivo::platform::win32
