#pragma once
// What the Windows backend asks of Windows, worked out as plain data: the INPUT records of keys
// and mouse events, a monitor's scale from its DPI, the part of a window's bitmap that its
// visible frame covers, the steps that bring a window to the foreground, when a low-level
// hook may have been dropped, and the lock state a keyboard hook keeps. No Windows header is
// included, so this is built and tested on every system; the backend's other files only hand
// the results to Windows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/unicode.h"

namespace zerivo::platform::win32 {

// Flag values of winuser.h (KEYEVENTF_*, MOUSEEVENTF_*, XBUTTON*); the backend checks them
// against the real headers when it is built.
inline constexpr std::uint32_t SEND_KEY_EXTENDED = 0x0001;
inline constexpr std::uint32_t SEND_KEY_UP = 0x0002;
inline constexpr std::uint32_t SEND_KEY_SCANCODE = 0x0008;
inline constexpr std::uint32_t SEND_MOUSE_MOVE = 0x0001;
inline constexpr std::uint32_t SEND_MOUSE_LEFT_DOWN = 0x0002;
inline constexpr std::uint32_t SEND_MOUSE_LEFT_UP = 0x0004;
inline constexpr std::uint32_t SEND_MOUSE_RIGHT_DOWN = 0x0008;
inline constexpr std::uint32_t SEND_MOUSE_RIGHT_UP = 0x0010;
inline constexpr std::uint32_t SEND_MOUSE_MIDDLE_DOWN = 0x0020;
inline constexpr std::uint32_t SEND_MOUSE_MIDDLE_UP = 0x0040;
inline constexpr std::uint32_t SEND_MOUSE_VIRTUALDESK = 0x4000;
inline constexpr std::uint32_t SEND_MOUSE_ABSOLUTE = 0x8000;

// The dwExtraInfo of every event this program sends. Low-level hooks see LLKHF_INJECTED for
// any program's SendInput; this mark tells ours from the input of other tools, which counts as
// the user's.
inline constexpr std::uintptr_t OWN_INPUT_MARK = 0x5A455249;  // "ZERI"

// One keyboard INPUT record (ki.wVk, ki.wScan, ki.dwFlags).
struct KeyRecord {
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;
    bool operator==(const KeyRecord&) const = default;
};

// The record that presses (down) or releases a key of the key table. Keys go by scan code, so
// that programs reading scan codes or DirectInput receive them, with the E0 prefix for the
// extended keys. A key without a scan code goes by its virtual key; Pause, whose make code
// needs an E1 prefix that SendInput cannot send, too (its bare scan code is Num Lock's).
// Absent for a key Windows has no code for.
std::optional<KeyRecord> key_record(const WinKeyCode& key, bool down);

// One mouse INPUT record (mi.dx, mi.dy, mi.mouseData, mi.dwFlags).
struct MouseRecord {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t data = 0;
    std::uint32_t flags = 0;
    bool operator==(const MouseRecord&) const = default;
};

// A pointer move to virtual-screen pixel (x, y), in the normalised absolute coordinates of the
// whole virtual desktop (0..65535 across `virtual_screen`). A point outside the virtual screen
// goes to its nearest edge pixel, as the system clamps the pointer. Absent for an empty screen.
std::optional<MouseRecord> move_record(int x, int y, Rect virtual_screen);
// Where Windows puts the pointer for a normalised coordinate along one axis of the virtual
// screen (origin, extent): the pixel the coordinate falls in.
int pixel_of_normalised(std::int32_t normalised, int origin, int extent);
// A button ("left", "right", "middle") going down or up; absent for any other name.
std::optional<MouseRecord> button_record(std::string_view button, bool down);

// Physical pixels per logical pixel of a monitor: its effective DPI over 96, else the system's
// DPI (where the monitor gives none, before Windows 8.1), else 1.0.
double scale_for_dpi(unsigned monitor_dpi, unsigned system_dpi);

// One monitor as read from the system: GetMonitorInfo's rectangle (edges) and primary flag,
// and its DPI (0 when GetDpiForMonitor gave none). `read` is false when the monitor could not
// be read (removed between enumeration and reading).
struct MonitorReading {
    bool read = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool primary = false;
    unsigned dpi = 0;
};
// The seam's monitors from the readings: unreadable and empty monitors left out.
std::vector<Monitor> monitors_from_readings(const std::vector<MonitorReading>& readings,
                                            unsigned system_dpi);

// PrintWindow draws the whole window rectangle, invisible resize borders included; this is the
// part of its bitmap that the visible frame covers, in bitmap pixels. Absent when they do not
// overlap.
std::optional<Rect> frame_in_bitmap(Rect window_rect, Rect frame, int bitmap_width,
                                    int bitmap_height);

// What the foreground-lock rules need to know before a window is activated.
struct ForegroundState {
    bool minimized = false;
    bool is_foreground = false;           // the target already has the foreground
    std::uint32_t own_thread = 0;         // the calling thread
    std::uint32_t foreground_thread = 0;  // the thread of the foreground window; 0 for none
    bool foreground_ours = false;         // the foreground window belongs to this process
};
enum class ActivationStep : std::uint8_t {
    Restore,        // ShowWindowAsync(SW_RESTORE)
    AttachInput,    // AttachThreadInput(own, foreground, TRUE)
    BringToTop,     // SetWindowPos(HWND_TOP), asynchronous
    SetForeground,  // SetForegroundWindow
    DetachInput,    // AttachThreadInput(own, foreground, FALSE)
};
// The calls that activate a window: Windows lets a thread take the foreground when it shares
// the input state of the thread that has it, so the caller attaches to that thread's input
// for the SetForegroundWindow call and always detaches again. Not to a thread of this
// process: this process may take the foreground anyway, and while attached the activation
// would wait on that thread (our GUI thread, which may be joining the caller). Empty when the
// window already has the foreground and is not minimised.
std::vector<ActivationStep> activation_steps(const ForegroundState& state);

// Windows drops a low-level hook without notice when its procedure answers later than the
// LowLevelHooksTimeout setting allows. The limit to keep to: the setting's value in
// milliseconds (absent when unset: 300 ms), never more than the 1000 ms Windows enforces.
unsigned hook_limit_ms(std::optional<unsigned> setting_ms);
// Whether an event stamped at `event_time` (milliseconds of the system tick count) and
// answered at `answer_time` came close enough to the limit that the hook may be gone. The tick
// count wraps around after 49.7 days.
bool hook_may_be_dropped(std::uint32_t event_time, std::uint32_t answer_time, unsigned limit_ms);

// A lock key's state (Caps Lock) as a keyboard hook follows it from the key's own events. A
// held key repeats its down events without ups between; only the first down of a press
// toggles the state.
class LockKeyState {
public:
    // The state when listening starts, and whether the key is held down then.
    explicit LockKeyState(bool on = false, bool held = false) : on_(on), held_(held) {}
    void key(bool pressed);
    bool on() const { return on_; }

private:
    bool on_;
    bool held_;
};

// Input sent into a window of a higher integrity level (a program running elevated) is
// dropped by Windows without an error (UIPI). Levels are the mandatory-label RIDs; absent
// when the target's level cannot be read, which does not count as a refusal.
bool blocked_by_uipi(std::uint32_t own_level, std::optional<std::uint32_t> target_level);

// The window a synthesised event lands in, which is the one whose level counts: keys go to
// the foreground window; a mouse button to the window holding the mouse capture (a drag in
// progress), else to the window under the pointer, whichever window has the focus. Handles as
// plain numbers, 0 for none.
enum class InputKind { Key, Button };
struct InputWindows {
    std::uintptr_t foreground = 0;
    std::uintptr_t capture = 0;  // the foreground thread's mouse capture
    std::uintptr_t under_pointer = 0;
};
std::uintptr_t input_receiver(InputKind kind, const InputWindows& windows);

// Window titles and file names in UTF-16 (platform/unicode.h).
using platform::utf16_from_utf8;
using platform::utf8_from_utf16;

}  // namespace zerivo::platform::win32
