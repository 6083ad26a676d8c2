// The tests' side of the simulation, the window stacking, permissions and Launch Services.

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "macos_sim/sim_internal.h"

namespace zerivo::macsim::detail {
namespace {

// Keeps the one State that the simulated system calls and the tests share, and gives tests the
// functions to arrange and inspect it. Public functions take s.mu and then work on the state
// directly or through helpers; helpers that receive a State take no lock themselves, so their
// caller must hold it. Window stacking comes from the layer first and then from z, a number drawn
// from next_z whenever a window is added or raised. The permission calls at the end read the
// granted flags and count requests, and opened URLs are only recorded. A reset brings back one
// 1440x900 display, no windows and every permission granted.
void reset_locked(State& s, ReleaseLater& later) {
    s.displays = {DisplaySpec{1, CGRect{{0, 0}, {1440, 900}}, 1.0, true}};
    s.desktop = Colour{40, 40, 40};
    s.windows.clear();
    s.next_window = 100;
    s.next_z = 1;
    s.pointer = CGPoint{0, 0};
    s.posted.clear();
    s.dropped = 0;
    for (int i = 0; i < 3; ++i) {
        s.granted[i] = true;
        s.requested[i] = 0;
    }
    s.urls.clear();
    s.refuse_enable = false;
    s.own_pid = getpid();
    s.programs.clear();
    s.default_ax_timeout = 6.0;
    s.global_ax_timeout = 0;
    // The program table was just cleared, so threads waiting on this condition must wake and look
    // at it again.
    s.answering.notify_all();
    detach_all_taps_locked(s, later);
}

}  // namespace

// Initialisation of the local static runs once even if threads race to it. The new State is filled
// in without its lock because no other thread can reach it yet.
State& state() {
    // Never destroyed: tap and run-loop objects may outlive static destruction.
    static State* s = [] {
        auto* st = new State;
        ReleaseLater nothing;
        reset_locked(*st, nothing);
        return st;
    }();
    return *s;
}

// The pointers refer to elements of s.windows, so they are valid only until a window is added or
// removed; keep the lock while using them. A window on layer 3 with z 1 comes before one on layer
// 0 with z 5.
std::vector<const WindowRec*> front_to_back(const State& s) {
    std::vector<const WindowRec*> v;
    v.reserve(s.windows.size());
    for (const WindowRec& w : s.windows) {
        v.push_back(&w);
    }
    std::sort(v.begin(), v.end(), [](const WindowRec* a, const WindowRec* b) {
        if (a->spec.layer != b->spec.layer) {
            return a->spec.layer > b->spec.layer;
        }
        return a->z > b->z;
    });
    return v;
}

// The pointer is invalidated by adding or closing windows, so it must not outlive the lock.
WindowRec* find_window(State& s, CGWindowID id) {
    for (WindowRec& w : s.windows) {
        if (w.id == id) {
            return &w;
        }
    }
    return nullptr;
}

// Windows on other layers are passed over even if they are in front. The result is 0 when no
// unminimized window is on layer 0.
CGWindowID front_window_locked(const State& s) {
    for (const WindowRec* w : front_to_back(s)) {
        if (w->spec.layer == 0 && !w->minimized) {
            return w->id;
        }
    }
    return 0;
}

CGWindowID window_at(const State& s, CGPoint p) {
    for (const WindowRec* w : front_to_back(s)) {
        const CGRect& f = w->spec.frame;
        // Left and top edges belong to the window, right and bottom ones do not: x = 100 with
        // width 50 covers 100 up to but not including 150.
        if (!w->minimized && p.x >= f.origin.x && p.x < f.origin.x + f.size.width &&
            p.y >= f.origin.y && p.y < f.origin.y + f.size.height) {
            return w->id;
        }
    }
    return 0;
}

// Moves the window to the front of its own layer only. It does not restore a minimized window, and
// an unknown id is ignored.
void raise_locked(State& s, CGWindowID id) {
    if (WindowRec* w = find_window(s, id)) {
        w->z = s.next_z++;
    }
}

void set_minimized_locked(State& s, CGWindowID id, bool minimized) {
    if (WindowRec* w = find_window(s, id)) {
        // z is left alone, so a restored window returns to its old place in the stack until
        // something raises it.
        w->minimized = minimized;
    }
}

}  // namespace zerivo::macsim::detail

namespace zerivo::macsim {

using namespace detail;

void reset() {
    State& s = state();
    // Declared before the lock so that it is destroyed after the mutex has been released; swapping
    // the two lines would run its destructor under the lock.
    ReleaseLater later;
    std::lock_guard lock(s.mu);
    reset_locked(s, later);
}

// All checks work on the argument before the state is touched, so an exception leaves the previous
// displays in place. An empty list is accepted.
void set_displays(std::vector<DisplaySpec> displays) {
    int mains = 0;
    for (const DisplaySpec& d : displays) {
        mains += d.main ? 1 : 0;
    }
    if (mains == 0 && !displays.empty()) {
        // The promoted display must still pass the origin check below: a single unmarked display
        // at (10, 0) is refused.
        displays.front().main = true;
    }
    if (mains > 1) {
        throw std::invalid_argument("macsim::set_displays: more than one main display");
    }
    for (const DisplaySpec& d : displays) {
        if (d.main && (d.bounds.origin.x != 0 || d.bounds.origin.y != 0)) {
            throw std::invalid_argument(
                "macsim::set_displays: the main display's origin is not (0,0)");
        }
        // Written as a negation so that NaN is refused as well.
        if (!(d.scale > 0)) {
            throw std::invalid_argument("macsim::set_displays: scale must be positive");
        }
    }
    // The main display comes first in the active list, as on a Mac.
    std::stable_partition(displays.begin(), displays.end(),
                          [](const DisplaySpec& d) { return d.main; });
    State& s = state();
    std::lock_guard lock(s.mu);
    s.displays = std::move(displays);
}

void remove_display(CGDirectDisplayID id) {
    State& s = state();
    std::lock_guard lock(s.mu);
    std::erase_if(s.displays, [id](const DisplaySpec& d) { return d.id == id; });
    // If the main display went away, the first remaining one takes the role. Its bounds are not
    // moved, so its origin need not be (0,0) afterwards.
    if (!s.displays.empty() &&
        std::none_of(s.displays.begin(), s.displays.end(), [](auto& d) { return d.main; })) {
        s.displays.front().main = true;
    }
}

void set_desktop(Colour c) {
    State& s = state();
    std::lock_guard lock(s.mu);
    s.desktop = c;
}

CGWindowID add_window(const WindowSpec& w) {
    State& s = state();
    std::lock_guard lock(s.mu);
    WindowRec r;
    // Numbers only go up until a reset, so the id of a closed window is not given to a later one.
    r.id = s.next_window++;
    r.spec = w;
    r.z = s.next_z++;
    s.windows.push_back(r);
    return r.id;
}

void close_window(CGWindowID id) {
    State& s = state();
    std::lock_guard lock(s.mu);
    std::erase_if(s.windows, [id](const WindowRec& w) { return w.id == id; });
}

void set_minimized(CGWindowID id, bool minimized) {
    State& s = state();
    std::lock_guard lock(s.mu);
    set_minimized_locked(s, id, minimized);
}

void raise_window(CGWindowID id) {
    State& s = state();
    std::lock_guard lock(s.mu);
    raise_locked(s, id);
}

CGWindowID front_window() {
    State& s = state();
    std::lock_guard lock(s.mu);
    return front_window_locked(s);
}

bool is_minimized(CGWindowID id) {
    State& s = state();
    std::lock_guard lock(s.mu);
    const WindowRec* w = find_window(s, id);
    return w != nullptr && w->minimized;
}

std::vector<PostedEvent> posted() {
    State& s = state();
    std::lock_guard lock(s.mu);
    return s.posted;
}

int dropped_posts() {
    State& s = state();
    std::lock_guard lock(s.mu);
    return s.dropped;
}

void clear_posted() {
    State& s = state();
    std::lock_guard lock(s.mu);
    s.posted.clear();
    s.dropped = 0;
}

CGPoint pointer() {
    State& s = state();
    std::lock_guard lock(s.mu);
    return s.pointer;
}

// The entry is created on first use. Only a change to true wakes waiting threads, since a false
// answer gives them nothing to go on with.
void set_answers(pid_t pid, bool answers) {
    State& s = state();
    std::lock_guard lock(s.mu);
    s.programs[pid].answers = answers;
    if (answers) {
        s.answering.notify_all();
    }
}

// Records the calling thread, so it must be called from the thread meant to play that program's
// main thread.
void set_main_thread(pid_t pid) {
    State& s = state();
    std::lock_guard lock(s.mu);
    s.programs[pid].main_thread = std::this_thread::get_id();
}

void set_default_messaging_timeout(double seconds) {
    State& s = state();
    std::lock_guard lock(s.mu);
    s.default_ax_timeout = seconds;
}

void set_access(Access a, bool granted) {
    State& s = state();
    std::lock_guard lock(s.mu);
    // The enumerator's number is the index, so its values must match the three slots that
    // reset_locked fills.
    s.granted[static_cast<int>(a)] = granted;
}

int requests(Access a) {
    State& s = state();
    std::lock_guard lock(s.mu);
    return s.requested[static_cast<int>(a)];
}

std::vector<std::string> opened_urls() {
    State& s = state();
    std::lock_guard lock(s.mu);
    return s.urls;
}

// Reads an atomic counter, so s.mu is not needed.
int live_cf_objects() {
    return live_objects();
}

}  // namespace zerivo::macsim

using namespace zerivo::macsim;
using namespace zerivo::macsim::detail;

namespace {

bool check(Access a, bool ask) {
    State& s = state();
    std::lock_guard lock(s.mu);
    if (ask) {
        // A request is counted even when the permission is already granted; preflight calls pass
        // false and leave the count alone.
        ++s.requested[static_cast<int>(a)];
    }
    return granted(s, a);
}

__CFString g_prompt_key("AXTrustedCheckOptionPrompt", true);

}  // namespace

extern "C" {

const CFStringRef kAXTrustedCheckOptionPrompt = &g_prompt_key;

Boolean AXIsProcessTrusted(void) {
    return check(Access::Accessibility, false);
}

Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options) {
    bool ask = false;
    if (options != nullptr) {
        CFTypeRef v = CFDictionaryGetValue(options, kAXTrustedCheckOptionPrompt);
        // The type is checked before the value is read as a boolean, so a number or string under
        // this key does not count as asking.
        ask = v != nullptr && CFGetTypeID(v) == CFBooleanGetTypeID() &&
              CFBooleanGetValue(static_cast<CFBooleanRef>(v));
    }
    return check(Access::Accessibility, ask);
}

bool CGPreflightScreenCaptureAccess(void) {
    return check(Access::ScreenCapture, false);
}
bool CGRequestScreenCaptureAccess(void) {
    return check(Access::ScreenCapture, true);
}
bool CGPreflightListenEventAccess(void) {
    return check(Access::ListenEvent, false);
}
bool CGRequestListenEventAccess(void) {
    return check(Access::ListenEvent, true);
}

OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef* outLaunchedURL) {
    if (inURL == nullptr) {
        return -50;  // paramErr
    }
    // The reference is good for the whole call because the caller holds the URL; push_back then
    // stores a copy that outlives it.
    const std::string& text = as<__CFURL>(inURL, Kind::Url, "LSOpenCFURLRef")->text;
    State& s = state();
    std::lock_guard lock(s.mu);
    s.urls.push_back(text);
    if (outLaunchedURL != nullptr) {
        *outLaunchedURL = nullptr;  // the caller would own it; nothing is launched here
    }
    return 0;
}

}  // extern "C"
