#pragma once
// The operating-system seam. Everything above this folder speaks these OS-neutral names
// (key names, button names, window ids) and never sees native codes or handles, and asks
// the backend's capabilities instead of the system's name.
// This library links no Qt and no OpenCV.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/keys.h"

namespace zerivo::platform {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct Monitor {
    int x = 0;  // virtual-screen position: negative left of / above the primary monitor
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
    // Physical pixels per logical pixel of the desktop (1.0, 1.25, 1.5, 2.0, ...). Backends
    // report 1.0 where the system gives no usable value (0, negative, NaN).
    double scale = 1.0;
    bool operator==(const Monitor&) const = default;
};

// The smallest rectangle holding every monitor (the virtual screen); all zero for none.
inline Rect bounding_box(const std::vector<Monitor>& monitors) {
    if (monitors.empty()) {
        return {};
    }
    int x1 = monitors.front().x, y1 = monitors.front().y;
    int x2 = x1 + monitors.front().width, y2 = y1 + monitors.front().height;
    for (const Monitor& m : monitors) {
        x1 = std::min(x1, m.x);
        y1 = std::min(y1, m.y);
        x2 = std::max(x2, m.x + m.width);
        y2 = std::max(y2, m.y + m.height);
    }
    return {x1, y1, x2 - x1, y2 - y1};
}

// Byte order of a captured pixel. Backends hand over the layout they read, so the screen is
// not converted as a whole when only a small region of it is wanted.
enum class PixelFormat : std::uint8_t {
    RGB24,   // R, G, B
    BGRX32,  // B, G, R, then one unused byte (X11 ZPixmap at depth 24/32, Windows DIBs)
};

// An 8-bit colour image in the backend's layout; RGB24 with packed rows unless the backend says
// otherwise. Reused between captures to avoid allocations, so a backend sets every field.
struct RgbImage {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::RGB24;
    // Bytes from one row to the next; 0 means packed (width * bytes_per_pixel()).
    int stride = 0;
    std::vector<std::uint8_t> pixels;
    // Pixels lent by the backend instead of `pixels` (a shared-memory segment the server wrote
    // into, say): `lent_bytes` bytes that stay valid and unchanged while this pointer is held.
    // Null for images that own their pixels.
    std::shared_ptr<const std::uint8_t> lent;
    std::size_t lent_bytes = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    const std::uint8_t* data() const { return lent ? lent.get() : pixels.data(); }
    std::size_t size_bytes() const { return lent ? lent_bytes : pixels.size(); }
    // Back to owning `pixels` (a backend calls this before it fills them).
    void drop_lent() {
        lent.reset();
        lent_bytes = 0;
    }
    int bytes_per_pixel() const { return format == PixelFormat::BGRX32 ? 4 : 3; }
    std::size_t row_bytes() const {
        return stride > 0 ? static_cast<std::size_t>(stride)
                          : static_cast<std::size_t>(width) * bytes_per_pixel();
    }
    // Not empty, rows at least a pixel row wide, and `pixels` holds every row.
    bool consistent() const {
        if (empty() || stride < 0) {
            return false;
        }
        const std::size_t row = static_cast<std::size_t>(width) * bytes_per_pixel();
        return row_bytes() >= row &&
               size_bytes() >= row_bytes() * static_cast<std::size_t>(height - 1) + row;
    }
    // Red, green and blue of one pixel; (x, y) must lie inside a consistent image.
    std::array<std::uint8_t, 3> rgb_at(int x, int y) const {
        const std::uint8_t* p = data() + row_bytes() * static_cast<std::size_t>(y) +
                                static_cast<std::size_t>(x) * bytes_per_pixel();
        if (format == PixelFormat::BGRX32) {
            return {p[2], p[1], p[0]};
        }
        return {p[0], p[1], p[2]};
    }
};

// Why an operation failed, so that callers branch on a kind instead of searching the text.
enum class ErrorKind : std::uint8_t {
    NoError,
    PermissionDenied,  // the system withholds a permission the user can grant
    Unsupported,       // this system or server cannot do it (a missing extension, say)
    Gone,              // the window or device no longer exists
    Refused,           // the system would not deliver it (input to a more privileged window)
    Failed,            // anything else
};

// Result of an operation that can fail with a reason the caller logs.
struct Status {
    bool ok = true;
    std::string error;
    ErrorKind kind = ErrorKind::NoError;
    static Status success() { return {}; }
    static Status failure(std::string why, ErrorKind kind = ErrorKind::Failed) {
        return {false, std::move(why), kind == ErrorKind::NoError ? ErrorKind::Failed : kind};
    }
    explicit operator bool() const { return ok; }
};

// Thread rules, for every facility below: each facility object may be called from any thread
// at any time (backends serialise internally, and one call never waits for another facility).
// Calls may block for a short while (a server round trip, a window manager's answer of at most
// half a second) and so are not made from a listener's callback. Objects handed out by the
// Platform live as long as it does.

class Screen {
public:
    virtual ~Screen() = default;
    // Monitors in the virtual screen, the primary one at (0, 0). Any thread.
    virtual std::vector<Monitor> monitors() = 0;
    // One capture of the whole virtual screen. `out` covers the bounding box of all monitors;
    // (origin_x, origin_y) is the virtual-screen position of its top-left pixel. The pixels
    // come in whatever layout the backend reads (format and stride say which). Any thread.
    virtual Status capture(RgbImage& out, int& origin_x, int& origin_y) = 0;
};

// Sanitises a scale read from the system: 0, negative, NaN or infinite become 1.0.
inline double usable_scale(double scale) {
    return scale > 0.0 && scale < 1e6 ? scale : 1.0;  // NaN fails both comparisons
}

// Synthetic keyboard and mouse input. Key names are the synthesiser's names of the key table
// (platform/keys.h): "a", "1", "f10", "equal", "pageup", "enter", "ctrlleft", "winleft", ...
// Button names: "left", "right", "middle". Any thread; calls are serialised, each returns
// once the system has taken the event. Input made here reaches global listeners flagged
// `injected`.
class InputSynth {
public:
    virtual ~InputSynth() = default;
    virtual bool has_key(const std::string& name) const = 0;
    virtual Status key_down(const std::string& name) = 0;
    virtual Status key_up(const std::string& name) = 0;
    virtual Status move_pointer(int x, int y) = 0;
    virtual Status button_down(const std::string& button) = 0;
    virtual Status button_up(const std::string& button) = 0;
    virtual std::optional<std::pair<int, int>> pointer_position() = 0;
};

// One key event seen by the global keyboard listener.
struct KeyEvent {
    bool pressed = true;
    // The character as typed (UTF-8; with Shift held the upper-case letter or shifted sign).
    // Empty for special keys.
    std::string character;
    // Listener name of a special key (the key table's listener column): "f1".."f24", "space",
    // "enter", "tab", "esc", "backspace", "page_up", "shift", "ctrl_l", "cmd", ... Empty for
    // character keys.
    std::string special;
    // The backend's own code of a key that has neither (a media key, say). Meaningful only to
    // that backend: shared code shows it, never reads it as a key.
    std::uint32_t native_code = 0;
    // Made by this program's own synthesiser.
    bool injected = false;
};

enum class ScrollDirection : std::uint8_t { Up, Down, Left, Right };

struct MouseEvent {
    enum class Kind { Move, Button, Scroll };
    Kind kind = Kind::Move;
    int x = 0;
    int y = 0;
    // Button events: "left", "right", "middle", "x1", "x2". Scroll events: the direction's
    // name ("up", "down", "left", "right").
    std::string button;
    bool pressed = false;
    bool injected = false;  // made by this program's own synthesiser
    // Scroll events: the direction and the number of wheel steps in it (at least 1).
    ScrollDirection direction = ScrollDirection::Up;
    int delta = 0;
};

// A system-wide listener running on its own thread. Callbacks run on that thread; they must
// only copy the event and hand it on, never block and never call the other facilities.
// start() and stop() may be called from any thread; stop() also from inside a callback,
// where it does not wait for the thread. The listener's destructor stops it.
class GlobalListener {
public:
    virtual ~GlobalListener() = default;
    virtual Status start() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

using KeyCallback = std::function<void(const KeyEvent&)>;
using MouseCallback = std::function<void(const MouseEvent&)>;

using WindowId = std::uint64_t;

struct WindowInfo {
    WindowId id = 0;
    std::string title;     // UTF-8
    Rect outer;            // including the frame drawn by the window manager
    Rect client;           // the window's own area, inside the frame
    std::int64_t pid = 0;  // owning process; 0 when the system does not say
    bool minimized = false;
    // The system withholds window titles (macOS without the screen-recording permission):
    // `title` is then the owning program's name.
    bool title_hidden = false;
};

// Where a window is and whether it is minimised: WindowInfo without the title.
struct WindowPlace {
    Rect outer;
    Rect client;
    bool minimized = false;
};

// Top-level windows. Any thread. A window may close between two calls: calls on a closed
// window give absent, false or a Status of kind Gone, never a different window.
// A worker's stop joins it without a limit, so no call here may wait on the program that owns
// a window: one that hangs, or our own GUI thread while it joins that worker. Requests to
// another thread's window are made in their asynchronous forms, and the questions "exists",
// "minimised" and "where" (exists(), place()) never send the owner a message. list() and
// info() read titles too, which some systems can only ask of a window's owner: they are for
// where a title is shown or matched.
class Windows {
public:
    virtual ~Windows() = default;
    // Visible top-level windows with a title, in stacking or listing order.
    virtual std::vector<WindowInfo> list() = 0;
    // Absent when the window no longer exists.
    virtual std::optional<WindowInfo> info(WindowId id) = 0;
    // The window's rectangles and state, without its title. Absent when it no longer exists.
    virtual std::optional<WindowPlace> place(WindowId id) = 0;
    virtual bool exists(WindowId id) = 0;
    // The window's own pixels (even when covered, where the capability says so); a failure
    // (minimised, gone) leaves `out` untouched. Any pixel layout, as for Screen.
    virtual Status capture(WindowId id, RgbImage& out) = 0;
    virtual Status restore(WindowId id) = 0;
    virtual std::optional<WindowId> foreground() = 0;
    // Brings the window to the foreground with the keyboard focus; waits a little for it.
    virtual Status activate(WindowId id) = 0;
    virtual Status set_topmost(WindowId id, bool on) = 0;

    // A moment of input into `target` while another window has the foreground: remembers the
    // foreground window, brings `target` up (restored when minimised, lifted above the others
    // for a moment and lowered again), runs `act`, then hands the foreground back to the
    // remembered window (restored when minimised). Gone, without running `act`, when the
    // target does not exist; otherwise `act`'s result. Whatever `act` returns or throws, the
    // target is not left topmost and the foreground goes back. A step the system refuses is
    // passed over: the target may then be on top without the focus. About 0.5 s to switch and
    // 0.2 s to hand back. Switches of several threads are not serialised here.
    // The calling thread's stop (platform/thread_stop.h) ends the switch at once: no act, the
    // target lowered, the foreground handed back without pauses, and a failed Status.
    virtual Status with_foreground(WindowId target, const std::function<Status()>& act);

protected:
    // A short real-time pause between those steps, for the system to follow them; it ends at
    // once when the calling thread's stop is requested.
    virtual void settle(std::chrono::milliseconds pause);

private:
    // settle(), then whether the calling thread may go on (its stop not requested).
    bool pause_unless_stopped(std::chrono::milliseconds pause);
};

enum class Permission : std::uint8_t {
    ScreenCapture,    // reading screen pixels
    InputSynthesis,   // synthetic keys and mouse input
    GlobalListening,  // hearing keys and mouse input system-wide
};

enum class PermissionState : std::uint8_t {
    Granted,
    Denied,
    Unknown,  // the system cannot tell without asking the user
};

// What the system lets this program do. state() only looks (it never asks the user and never
// sends input anywhere); request() may show the system's own prompt; open_settings() opens
// the system settings page where the user grants it. Any thread but the listeners'.
class Permissions {
public:
    virtual ~Permissions() = default;
    virtual PermissionState state(Permission permission) = 0;
    virtual Status request(Permission permission) = 0;
    virtual Status open_settings(Permission permission) = 0;
};

// What the backend can do, so that shared code asks for abilities instead of system names.
struct Capabilities {
    bool record_input = true;             // the recorder can hear the user's input
    bool global_listening = true;         // hot keys work while other programs have the focus
    bool capture_covered_windows = true;  // Windows::capture sees through covering windows
    bool activate_windows = true;         // Windows::activate can take the foreground
    // Windows::set_topmost can keep another program's window above the others; without it the
    // foreground switch does without that step.
    bool topmost_windows = true;
    // The user grants permissions by hand in the system settings, so the program checks them
    // at start-up and guides the user there when one is missing.
    bool permissions_by_hand = false;
    // What global listening needs, for the message shown when it is missing; empty for the
    // system's own component.
    std::string listener_requirement;
    // Which native column of the key table the system's key codes (and Qt's native virtual
    // keys under the matching Qt platform) belong to.
    NativeKeys native_keys = NativeKeys::Unknown;
};

// One bundle of the facilities of the running OS (or of the fake backend). Built and
// destroyed on the main thread; everything else as each facility says.
class Platform {
public:
    virtual ~Platform() = default;
    // "Windows", "Darwin", "Linux", ...: for log lines only, never to branch on.
    virtual std::string os_name() const = 0;
    virtual Capabilities capabilities() const = 0;
    virtual Screen& screen() = 0;
    virtual InputSynth& input() = 0;
    virtual Windows& windows() = 0;
    virtual Permissions& permissions() = 0;
    // nullptr when the OS offers no global listener (e.g. no X server extension).
    virtual std::unique_ptr<GlobalListener> make_keyboard_listener(KeyCallback on_press,
                                                                   KeyCallback on_release) = 0;
    virtual std::unique_ptr<GlobalListener> make_mouse_listener(MouseCallback on_event) = 0;
};

// The native backend chosen at build time. Never null; facilities that cannot work report
// failures through their results.
std::unique_ptr<Platform> create_native_platform();

}  // namespace zerivo::platform
