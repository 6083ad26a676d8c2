// Synthetic keys, buttons and pointer moves through SendInput: keys by scan code, the pointer
// in absolute coordinates of the whole virtual desktop.
#include "platform/win32/win32_internal.h"

#include <mutex>

namespace zerivo::platform::win32 {

// Turns named keys, buttons and pointer positions into single SendInput events. A name or position
// first becomes a record, to_input copies that into an INPUT, and send passes it on, after a
// privilege check for keys and buttons. The assertions here matter because the records carry the
// program's own flag constants, which to_input copies untranslated. One mutex per object covers
// the check and the sending together.
static_assert(SEND_KEY_EXTENDED == KEYEVENTF_EXTENDEDKEY && SEND_KEY_UP == KEYEVENTF_KEYUP &&
              SEND_KEY_SCANCODE == KEYEVENTF_SCANCODE);
static_assert(SEND_MOUSE_MOVE == MOUSEEVENTF_MOVE && SEND_MOUSE_ABSOLUTE == MOUSEEVENTF_ABSOLUTE &&
              SEND_MOUSE_VIRTUALDESK == MOUSEEVENTF_VIRTUALDESK);
static_assert(SEND_MOUSE_LEFT_DOWN == MOUSEEVENTF_LEFTDOWN &&
              SEND_MOUSE_LEFT_UP == MOUSEEVENTF_LEFTUP &&
              SEND_MOUSE_RIGHT_DOWN == MOUSEEVENTF_RIGHTDOWN &&
              SEND_MOUSE_RIGHT_UP == MOUSEEVENTF_RIGHTUP &&
              SEND_MOUSE_MIDDLE_DOWN == MOUSEEVENTF_MIDDLEDOWN &&
              SEND_MOUSE_MIDDLE_UP == MOUSEEVENTF_MIDDLEUP);

namespace {

INPUT to_input(const KeyRecord& r) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = r.vk;
    in.ki.wScan = r.scan;
    in.ki.dwFlags = r.flags;
    // The mouse and keyboard listeners compare this mark to tell the program's own input from
    // other injected input.
    in.ki.dwExtraInfo = OWN_INPUT_MARK;
    return in;
}

INPUT to_input(const MouseRecord& r) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = r.dx;
    in.mi.dy = r.dy;
    in.mi.mouseData = r.data;
    in.mi.dwFlags = r.flags;
    in.mi.dwExtraInfo = OWN_INPUT_MARK;
    return in;
}

class Win32Input final : public InputSynth {
public:
    // Takes the same two lookups as key() but sends nothing, so a name accepted here is not
    // refused there as unknown.
    bool has_key(const std::string& name) const override {
        auto code = key_code_for_name(name);
        return code && key_record(*code, true).has_value();
    }

    Status key_down(const std::string& name) override { return key(name, true); }
    Status key_up(const std::string& name) override { return key(name, false); }

    Status move_pointer(int x, int y) override {
        std::lock_guard lock(mutex_);
        PhysicalPixels physical;
        // The desktop's bounds are read afresh for each move, so a changed monitor layout counts
        // from the next move on.
        auto record = move_record(x, y, virtual_screen());
        if (!record) {
            return Status::failure("Windows reports no screen to move the pointer on");
        }
        // Passing no kind makes send skip the privilege check.
        return send(to_input(*record), std::nullopt);
    }

    Status button_down(const std::string& button) override { return press(button, true); }
    Status button_up(const std::string& button) override { return press(button, false); }

    std::optional<std::pair<int, int>> pointer_position() override {
        // Without this scope Windows may scale the position for a thread that is not DPI-aware,
        // and it would not match the coordinates move_pointer takes.
        PhysicalPixels physical;
        POINT p{};
        if (!GetCursorPos(&p)) {
            return std::nullopt;
        }
        return std::make_pair(static_cast<int>(p.x), static_cast<int>(p.y));
    }

private:
    Status key(const std::string& name, bool down) {
        auto code = key_code_for_name(name);
        // An unknown name leaves both values empty, so it ends in the same failure as a key that
        // has no record.
        auto record = code ? key_record(*code, down) : std::nullopt;
        if (!record) {
            return Status::failure("unknown key name: " + name);
        }
        // Held for one event: another thread's input can still fall between a key's press and its
        // release.
        std::lock_guard lock(mutex_);
        return send(to_input(*record), InputKind::Key);
    }

    Status press(const std::string& button, bool down) {
        auto record = button_record(button, down);
        if (!record) {
            return Status::failure("unknown button: " + button);
        }
        std::lock_guard lock(mutex_);
        return send(to_input(*record), InputKind::Button);
    }

    // Collects the windows that could get the input and lets input_receiver choose. Keys need just
    // the foreground window; a button may also go to the window that captured the mouse or the one
    // under the pointer.
    static HWND receiving_window(InputKind kind) {
        InputWindows windows;
        HWND foreground = GetForegroundWindow();
        windows.foreground = reinterpret_cast<std::uintptr_t>(foreground);
        if (kind == InputKind::Button) {
            GUITHREADINFO info{};
            // GetGUIThreadInfo fails unless the structure's size is filled in first.
            info.cbSize = sizeof(info);
            const DWORD thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
            // Thread 0 is excluded because Windows would take it as a request for the foreground
            // thread, not as an absent one.
            if (thread != 0 && GetGUIThreadInfo(thread, &info)) {
                windows.capture = reinterpret_cast<std::uintptr_t>(info.hwndCapture);
            }
            POINT p{};
            if (GetCursorPos(&p)) {
                windows.under_pointer = reinterpret_cast<std::uintptr_t>(WindowFromPoint(p));
            }
        }
        return reinterpret_cast<HWND>(input_receiver(kind, windows));
    }

    // Windows drops input aimed at a more privileged window without saying so, so that case
    // is checked first and reported instead of sending into the void. Pointer moves are not
    // checked: they move the pointer whatever lies under it.
    Status send(INPUT input, std::optional<InputKind> kind) {
        // The levels are compared for the window found at this moment, so the receiver is looked
        // up anew for each key or button event.
        if (kind && blocked_by_uipi(own_integrity_level(),
                                    window_integrity_level(receiving_window(*kind)))) {
            return Status::failure(
                "Windows 拒绝了模拟输入：前台窗口以更高权限（管理员）运行（UIPI），"
                "请以管理员身份运行本程序",
                ErrorKind::Refused);
        }
        // SendInput returns how many events it inserted, so anything but 1 means this one was not.
        if (SendInput(1, &input, sizeof(INPUT)) != 1) {
            // Read straight away, before another Windows call can overwrite it.
            const DWORD err = GetLastError();
            // Access denied here means another desktop has the input (the lock screen, an
            // elevation prompt): nothing the user grants to this program.
            return Status::failure("Windows refused the input: " + error_text(err));
        }
        return Status::success();
    }

    std::mutex mutex_;
};

}  // namespace

// Each call makes an object with its own mutex, so threads take turns only when they share one
// object.
std::unique_ptr<InputSynth> make_input() {
    return std::make_unique<Win32Input>();
}

}  // namespace zerivo::platform::win32
