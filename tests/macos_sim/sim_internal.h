#pragma once
// The simulated system's objects and state, shared by its source files.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "macos_sim/macos_sim.h"

namespace zerivo::macsim::detail {

// Doubles as the CFTypeID of each kind.
enum class Kind : CFTypeID {
    String = 1,
    Number,
    Boolean,
    Array,
    Dictionary,
    Data,
    Url,
    RunLoop,
    RunLoopSource,
    MachPort,
    Image,
    DataProvider,
    DisplayMode,
    Event,
    EventSource,
    AxElement,
    AxValue,
};

// A misuse that would crash a Mac stops the test run loudly instead of going on quietly.
[[noreturn]] void fail(const char* call, const char* what);

struct CFObj {
    explicit CFObj(Kind k, bool immortal = false);
    CFObj(const CFObj&) = delete;
    CFObj& operator=(const CFObj&) = delete;
    virtual ~CFObj();

    const Kind kind;
    const bool immortal;  // constants and objects owned by another: retain/release do nothing
    mutable std::atomic<long> refs{1};
};

const CFObj* obj(CFTypeRef cf, const char* call);  // fails on null

template <class T>
const T* as(CFTypeRef cf, Kind k, const char* call) {
    const CFObj* o = obj(cf, call);
    if (o->kind != k) {
        fail(call, "object of the wrong type");
    }
    return static_cast<const T*>(o);
}

void retain(const CFObj* o);
void release(const CFObj* o);

// Releases what it holds when it goes out of scope: for objects that may only be freed with the
// state's lock released.
class ReleaseLater {
public:
    ReleaseLater() = default;
    ReleaseLater(const ReleaseLater&) = delete;
    ReleaseLater& operator=(const ReleaseLater&) = delete;
    ~ReleaseLater() {
        for (const CFObj* o : objs_) {
            release(o);
        }
    }
    void add(const CFObj* o) { objs_.push_back(o); }

private:
    std::vector<const CFObj*> objs_;
};

}  // namespace zerivo::macsim::detail

// The opaque types of quartz.h.
struct __CFString : zerivo::macsim::detail::CFObj {
    explicit __CFString(std::string s, bool immortal = false);
    std::string utf8;
};

struct __CFNumber : zerivo::macsim::detail::CFObj {
    __CFNumber(bool is_double, std::int64_t i, double d);
    bool is_double;
    std::int64_t i;
    double d;
};

struct __CFBoolean : zerivo::macsim::detail::CFObj {
    explicit __CFBoolean(bool v);
    bool value;
};

struct __CFArray : zerivo::macsim::detail::CFObj {
    explicit __CFArray(std::vector<CFTypeRef> items);  // takes one reference of each
    ~__CFArray() override;
    std::vector<CFTypeRef> items;
};

struct __CFDictionary : zerivo::macsim::detail::CFObj {
    __CFDictionary(std::vector<std::pair<CFTypeRef, CFTypeRef>> entries, bool owns);
    ~__CFDictionary() override;
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
    bool owns;  // made with the CFType callbacks: holds a reference of each key and value
};

struct __CFData : zerivo::macsim::detail::CFObj {
    explicit __CFData(std::vector<std::uint8_t> b);
    std::vector<std::uint8_t> bytes;
};

struct __CFURL : zerivo::macsim::detail::CFObj {
    explicit __CFURL(std::string t);
    std::string text;
};

struct __CFMachPort;

struct PendingCallback {
    __CFMachPort* tap;  // holds a reference
    CGEventType type;
    CGEventRef event;  // holds a reference
};

// Owned by the simulation, one per thread, never freed.
struct __CFRunLoop : zerivo::macsim::detail::CFObj {
    __CFRunLoop();
    // All under the state's lock.
    std::condition_variable cv;
    std::vector<__CFRunLoopSource*> sources;  // each holds a reference
    std::deque<PendingCallback> queue;
    int running = 0;  // nesting depth of CFRunLoopRunInMode
    bool stop = false;
    bool woken = false;
    bool thread_gone = false;
};

struct __CFRunLoopSource : zerivo::macsim::detail::CFObj {
    explicit __CFRunLoopSource(__CFMachPort* p);
    ~__CFRunLoopSource() override;
    __CFMachPort* port;  // holds a reference
};

struct __CFMachPort : zerivo::macsim::detail::CFObj {
    __CFMachPort(CGEventMask m, CGEventTapCallBack cb, void* info);
    ~__CFMachPort() override;
    const CGEventMask mask;
    const CGEventTapCallBack callback;
    void* const user_info;
    // Under the state's lock.
    bool enabled = true;
    bool invalid = false;
    __CFRunLoop* loop = nullptr;  // the loop one of its sources is attached to
};

struct CGDataProvider : zerivo::macsim::detail::CFObj {
    explicit CGDataProvider(const CGImage* img);
    const CGImage* image;
};

struct CGImage : zerivo::macsim::detail::CFObj {
    CGImage(std::size_t w, std::size_t h);
    std::size_t width, height, bytes_per_row;
    std::vector<std::uint8_t> bytes;  // BGRX rows
    CGDataProvider provider;
};

struct CGDisplayMode : zerivo::macsim::detail::CFObj {
    CGDisplayMode(std::size_t w, std::size_t h, std::size_t pw, std::size_t ph);
    std::size_t width, height, pixel_width, pixel_height;
};

struct __CGEventSource : zerivo::macsim::detail::CFObj {
    __CGEventSource();
};

struct __CGEvent : zerivo::macsim::detail::CFObj {
    __CGEvent();
    CGEventType type = kCGEventNull;
    CGPoint location{};
    CGEventFlags flags = 0;
    std::int64_t keycode = 0;
    std::int64_t button_number = 0;
    std::int64_t scroll1 = 0, scroll2 = 0;
    std::int64_t user_data = 0;
};

struct __AXUIElement : zerivo::macsim::detail::CFObj {
    __AXUIElement(pid_t p, CGWindowID w, bool system = false);
    pid_t pid;
    CGWindowID window;  // 0: the application itself
    bool system_wide;   // the system's own element, answered by no program
    // Under the state's lock: seconds its requests wait for an answer; 0: the global timeout.
    mutable float timeout = 0;
};

struct __AXValue : zerivo::macsim::detail::CFObj {
    __AXValue(AXValueType t, CGPoint p, CGSize s);
    AXValueType type;
    CGPoint point;
    CGSize size;
};

namespace zerivo::macsim::detail {

struct WindowRec {
    CGWindowID id = 0;
    WindowSpec spec;
    bool minimized = false;
    std::uint64_t z = 0;  // higher is nearer the front within its layer
};

// How a program answers accessibility requests.
struct ProgramRec {
    bool answers = true;
    std::thread::id main_thread;  // none when default-made
};

struct State {
    std::mutex mu;
    std::vector<DisplaySpec> displays;
    Colour desktop;
    std::vector<WindowRec> windows;
    CGWindowID next_window = 100;
    std::uint64_t next_z = 1;
    CGPoint pointer{};
    std::vector<PostedEvent> posted;
    int dropped = 0;
    bool granted[3] = {true, true, true};
    int requested[3] = {0, 0, 0};
    std::vector<std::string> urls;
    bool refuse_enable = false;
    pid_t own_pid = 0;
    std::map<pid_t, ProgramRec> programs;  // a program not here answers
    double default_ax_timeout = 6.0;       // seconds
    float global_ax_timeout = 0;           // set on the system-wide element; 0: the default
    std::condition_variable answering;     // a program answers again
    std::vector<__CFMachPort*> taps;       // every tap not yet freed
    std::vector<std::unique_ptr<__CFRunLoop>> loops;  // every thread's loop
};

State& state();  // lives for the whole run
inline bool granted(const State& s, Access a) {
    return s.granted[static_cast<int>(a)];
}

// Window order and lookup, under the lock.
std::vector<const WindowRec*> front_to_back(const State& s);
WindowRec* find_window(State& s, CGWindowID id);
CGWindowID front_window_locked(const State& s);
CGWindowID window_at(const State& s, CGPoint p);  // topmost non-minimized window, any layer
void raise_locked(State& s, CGWindowID id);
void set_minimized_locked(State& s, CGWindowID id, bool minimized);

// Event delivery (window, pointer, record, taps), under the lock.
void deliver_locked(State& s, const __CGEvent& e, bool from_post);
void detach_all_taps_locked(State& s, ReleaseLater& later);

CFStringRef make_string(const std::string& utf8);
CFNumberRef make_number(std::int64_t v);
CFNumberRef make_number(double v);
const std::string& string_of(CFStringRef s, const char* call);
bool number_as_double(CFNumberRef n, double* out);
bool is_modifier_key(CGKeyCode code);
int live_objects();

}  // namespace zerivo::macsim::detail
