#pragma once
// A simulated macOS window server for the Linux test build: the Quartz, accessibility, Launch
// Services and Core Foundation calls of platform/macos/quartz.h run over the in-memory state
// below, and the tests arrange that state and read what the program posted through these
// functions. Every function is thread-safe.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/macos/quartz.h"

namespace zerivo::macsim {

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct DisplaySpec {
    CGDirectDisplayID id = 0;
    CGRect bounds{};  // global points
    double scale = 1.0;
    bool main = false;
};

struct WindowSpec {
    pid_t pid = 500;
    std::string owner = "App";
    std::string title;
    CGRect frame{};  // global points
    Colour fill;
    int layer = 0;
};

struct PostedEvent {
    CGEventType type = kCGEventNull;
    CGKeyCode keycode = 0;
    CGEventFlags flags = 0;
    CGPoint location{};
    std::int64_t user_data = 0;
    std::int64_t button_number = 0;
    std::int64_t scroll1 = 0, scroll2 = 0;
    CGWindowID window = 0;  // the window that received it, 0 none
};

enum class Access { Accessibility, ListenEvent, ScreenCapture };

// One main display (id 1, 1440x900 points at scale 1), desktop colour (40,40,40), no windows,
// every access granted, pointer at (0,0), nothing posted, requested or opened, no taps.
void reset();

// Exactly one display is the main one (the first when none is marked) and its origin is
// (0,0); anything else throws std::invalid_argument.
void set_displays(std::vector<DisplaySpec> displays);
void remove_display(CGDirectDisplayID id);
void set_desktop(Colour c);

// Ids count from 100. The new window goes on top of its layer; a layer-0 window becomes the
// front (focused) one.
CGWindowID add_window(const WindowSpec& w);
void close_window(CGWindowID id);
// As the Dock does: off screen, keeps its place in the stacking order.
void set_minimized(CGWindowID id, bool minimized);
// As a user's click on it would: to the front of its layer.
void raise_window(CGWindowID id);
CGWindowID front_window();  // top non-minimized layer-0 window, 0 none
bool is_minimized(CGWindowID id);

std::vector<PostedEvent> posted();  // every event CGEventPost delivered, oldest first
int dropped_posts();                // posts dropped for lack of accessibility access
void clear_posted();                // forgets both
CGPoint pointer();

// Accessibility requests go to the element's program, whose main thread answers them. A request
// to one that does not answer (it hangs, or is busy) waits for the messaging timeout (the
// element's own, else the one set on the system-wide element, else the default) and then fails
// with kAXErrorCannotComplete; one still waiting when the program answers again is served.
// After reset() every program answers.
void set_answers(pid_t pid, bool answers);
// The calling thread is the program's main thread: a request made on it is served there and
// then, whatever set_answers says, as a loop serves its own thread's calls.
void set_main_thread(pid_t pid);
// The messaging timeout where none is set: about 6 s on a Mac, and here after reset().
void set_default_messaging_timeout(double seconds);

void set_access(Access a, bool granted);
int requests(Access a);  // how often the system prompt was asked for
std::vector<std::string> opened_urls();

// The user's own input: delivered as posted events are (window, pointer, taps) with user data
// 0, never recorded in posted() and never refused for lack of access.
void user_key(CGKeyCode code, bool down, CGEventFlags flags = 0);
void user_flags_changed(CGKeyCode code, CGEventFlags flags);
void user_mouse(CGEventType type, CGPoint at, std::int64_t button_number = 0);
void user_scroll(std::int32_t axis1, std::int32_t axis2);

// The system turns every enabled tap off and tells each callback.
void disable_taps_by_timeout();
// While set, CGEventTapEnable(tap, true) leaves the tap off.
void refuse_tap_enable(bool refuse);

// Core Foundation objects made and not yet freed (constants not counted).
int live_cf_objects();

}  // namespace zerivo::macsim
