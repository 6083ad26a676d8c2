// Connections, error trapping and the monitor list shared by the X11 facilities.
#include "platform/x11/x11_internal.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#undef Status  // Xlib's macro would rewrite the seam's Status type

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace zerivo::platform::x11 {

struct ErrorTrap::State {
    XDisplay* display = nullptr;
    unsigned long first_serial = 0;
    int code = 0;
    State* outer = nullptr;
};

namespace {

// The trap of the calling thread: each facility drives its own connection under its own
// mutex, so an error belongs to the thread that reads its reply.
thread_local ErrorTrap::State* current_trap = nullptr;

int on_x_error(Display* display, XErrorEvent* ev) {
    // The innermost trap whose requests include the failed one.
    for (ErrorTrap::State* t = current_trap; t; t = t->outer) {
        if (t->display == display && ev->serial >= t->first_serial) {
            if (t->code == 0) {
                t->code = ev->error_code;
            }
            break;
        }
    }
    // Untrapped errors (a window gone between two requests) are ignored: the default handler
    // would end the process.
    return 0;
}

}  // namespace

void init_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(on_x_error);
    });
}

Connection::Connection() {
    init_once();
    display_ = XOpenDisplay(nullptr);
}

Connection::~Connection() {
    if (display_) {
        XCloseDisplay(display_);
    }
}

ErrorTrap::ErrorTrap(XDisplay* display) : display_(display), state_(std::make_unique<State>()) {
    state_->display = display;
    state_->first_serial = NextRequest(display);
    state_->outer = current_trap;
    current_trap = state_.get();
}

ErrorTrap::~ErrorTrap() {
    current_trap = state_->outer;
}

bool ErrorTrap::failed() {
    XSync(display_, False);
    return state_->code != 0;
}

int ErrorTrap::error_code() const {
    return state_->code;
}

double scale_from_resources(const char* resources) {
    // Xft.dpi is the desktop's one scale setting on X11 (96 dots per inch is 1.0).
    if (!resources) {
        return 1.0;
    }
    static const char key[] = "Xft.dpi:";
    for (const char* line = resources; line && *line;) {
        const char* end = std::strchr(line, '\n');
        if (std::strncmp(line, key, sizeof key - 1) == 0) {
            const char* value = line + sizeof key - 1;
            char* parsed_end = nullptr;
            const double dpi = std::strtod(value, &parsed_end);
            return parsed_end == value ? 1.0 : usable_scale(dpi / 96.0);
        }
        line = end ? end + 1 : nullptr;
    }
    return 1.0;
}

namespace {

struct InjectedNote {
    Injected kind;
    unsigned detail;
    std::chrono::steady_clock::time_point when;
};

std::mutex injected_mutex;
std::deque<InjectedNote> injected_notes;

// How long a note stands for its event: the server echoes XTest input within milliseconds.
constexpr auto kInjectedWindow = std::chrono::seconds(1);

}  // namespace

void note_injected(Injected kind, unsigned detail) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(injected_mutex);
    while (!injected_notes.empty() && now - injected_notes.front().when > kInjectedWindow) {
        injected_notes.pop_front();
    }
    injected_notes.push_back({kind, detail, now});
}

bool was_injected(Injected kind, unsigned detail) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(injected_mutex);
    // Not consumed: every listener hears the same event.
    return std::any_of(injected_notes.begin(), injected_notes.end(), [&](const InjectedNote& n) {
        return n.kind == kind && n.detail == detail && now - n.when <= kInjectedWindow;
    });
}

bool has_randr(XDisplay* display) {
    int opcode = 0, event = 0, error = 0;
    return display && XQueryExtension(display, "RANDR", &opcode, &event, &error);
}

std::vector<Monitor> root_monitors(XDisplay* display) {
    std::vector<Monitor> out;
    if (!display) {
        return out;
    }
    Window root = DefaultRootWindow(display);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (has_randr(display) && XRRQueryExtension(display, &event_base, &error_base) &&
        XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
        ErrorTrap trap(display);
        int n = 0;
        XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &n);
        if (info) {
            for (int i = 0; i < n; ++i) {
                if (info[i].width > 0 && info[i].height > 0) {
                    out.push_back(Monitor{info[i].x, info[i].y, info[i].width, info[i].height,
                                          info[i].primary != 0});
                }
            }
            XRRFreeMonitors(info);
        }
        if (trap.failed()) {
            out.clear();
        }
    }
    if (out.empty()) {
        out.push_back(Monitor{0, 0, DisplayWidth(display, DefaultScreen(display)),
                              DisplayHeight(display, DefaultScreen(display)), true});
    }
    const double scale = scale_from_resources(XResourceManagerString(display));
    for (Monitor& m : out) {
        m.scale = scale;
    }
    bool has_primary =
        std::any_of(out.begin(), out.end(), [](const Monitor& m) { return m.primary; });
    if (!has_primary) {
        // No primary chosen: the monitor holding the root's origin, else the first listed.
        auto it = std::find_if(out.begin(), out.end(),
                               [](const Monitor& m) { return m.x == 0 && m.y == 0; });
        (it != out.end() ? *it : out.front()).primary = true;
    }
    return out;
}

std::pair<int, int> primary_origin(XDisplay* display) {
    for (const Monitor& m : root_monitors(display)) {
        if (m.primary) {
            return {m.x, m.y};
        }
    }
    return {0, 0};
}

}  // namespace zerivo::platform::x11
