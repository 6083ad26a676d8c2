// Events: making and posting them, event taps and the run loops that deliver to them.

#include <algorithm>
#include <chrono>

#include "macos_sim/sim_internal.h"

using namespace zerivo::macsim;
using namespace zerivo::macsim::detail;

// Simulated user input and CGEventPost both end in deliver_locked, which finds the receiving
// window, records posts and queues a copy of the event for the enabled taps that want it.
// CFRunLoopRunInMode, on the thread that owns the loop, takes those entries off the queue and
// calls the tap callbacks. A tap gets nothing until a source made from it is added to a loop. The
// tap list, loop queues and flags are shared under the state's mutex, which is not recursive, so
// callbacks run and last references are released with it unlocked.
__CFRunLoop::__CFRunLoop() : CFObj(Kind::RunLoop, true) {}

__CFRunLoopSource::__CFRunLoopSource(__CFMachPort* p) : CFObj(Kind::RunLoopSource), port(p) {
    retain(port);
}

// May free the port, whose destructor takes the state's lock, so the last reference to a source
// must also be released unlocked.
__CFRunLoopSource::~__CFRunLoopSource() {
    release(port);
}

__CFMachPort::__CFMachPort(CGEventMask m, CGEventTapCallBack cb, void* info)
    : CFObj(Kind::MachPort), mask(m), callback(cb), user_info(info) {}

// Locks the state itself: a last release made with the lock held would deadlock. State::taps holds
// plain pointers without references, so the tap has to leave the list here.
__CFMachPort::~__CFMachPort() {
    State& s = state();
    std::lock_guard lock(s.mu);
    std::erase(s.taps, this);
}

__CGEventSource::__CGEventSource() : CFObj(Kind::EventSource) {}
__CGEvent::__CGEvent() : CFObj(Kind::Event) {}

namespace zerivo::macsim::detail {
namespace {

bool is_move(CGEventType t) {
    return t == kCGEventMouseMoved || t == kCGEventLeftMouseDragged ||
           t == kCGEventRightMouseDragged || t == kCGEventOtherMouseDragged;
}

bool is_button(CGEventType t) {
    return t == kCGEventLeftMouseDown || t == kCGEventLeftMouseUp || t == kCGEventRightMouseDown ||
           t == kCGEventRightMouseUp || t == kCGEventOtherMouseDown || t == kCGEventOtherMouseUp;
}

// These types announce that a tap was turned off, so the run loop lets them through to a tap that
// is no longer enabled.
bool is_tap_notice(CGEventType t) {
    return t == kCGEventTapDisabledByTimeout || t == kCGEventTapDisabledByUserInput;
}

// Gives a tap its own object, so a callback that edits its event changes neither the sender's nor
// another tap's. The copy starts with one reference, which goes to the queue. A field added to
// __CGEvent must be added here too.
__CGEvent* copy_event(const __CGEvent& e) {
    auto* c = new __CGEvent;
    c->type = e.type;
    c->location = e.location;
    c->flags = e.flags;
    c->keycode = e.keycode;
    c->button_number = e.button_number;
    c->scroll1 = e.scroll1;
    c->scroll2 = e.scroll2;
    c->user_data = e.user_data;
    return c;
}

// Needs the lock and a non-null tap->loop. It takes over the caller's reference to the event and
// adds one to the tap; whoever removes the entry must release both.
void queue_locked(__CFMachPort* tap, CGEventType type, __CGEvent* event) {
    retain(tap);
    tap->loop->queue.push_back(PendingCallback{tap, type, event});
    tap->loop->cv.notify_all();
}

// Takes the tap's source off its loop and drops what waits for it.
void detach_locked(__CFMachPort* tap, ReleaseLater& later) {
    // References go into later instead of being released on the spot, because a last release would
    // run a destructor that wants the lock held here.
    __CFRunLoop* loop = tap->loop;
    if (loop == nullptr) {
        return;
    }
    tap->loop = nullptr;
    std::erase_if(loop->sources, [&](__CFRunLoopSource* src) {
        if (src->port != tap) {
            return false;
        }
        later.add(src);
        return true;
    });
    std::erase_if(loop->queue, [&](const PendingCallback& p) {
        if (p.tap != tap) {
            return false;
        }
        later.add(p.event);
        later.add(p.tap);
        return true;
    });
    // Wakes a waiting run so that it sees a now empty source list and returns finished.
    loop->cv.notify_all();
}

// Gives the thread's loop back when the thread ends: its taps are detached.
struct LoopOfThread {
    __CFRunLoop* loop = nullptr;
    // The loop object itself stays in State::loops, since other threads may still hold a pointer
    // to it; thread_gone makes CFRunLoopAddSource refuse it from now on.
    ~LoopOfThread() {
        if (loop == nullptr) {
            return;
        }
        State& s = state();
        // Declared before the lock guard so that it is destroyed after it: the mutex is unlocked
        // first, then the references are released. CFMachPortInvalidate relies on the same order.
        ReleaseLater later;
        std::lock_guard lock(s.mu);
        loop->thread_gone = true;
        for (__CFRunLoopSource* src : loop->sources) {
            // A port's loop is the one its source was last added to, so it is cleared only if it
            // still names this loop.
            if (src->port->loop == loop) {
                src->port->loop = nullptr;
            }
            later.add(src);
        }
        loop->sources.clear();
        for (const PendingCallback& p : loop->queue) {
            later.add(p.event);
            later.add(p.tap);
        }
        loop->queue.clear();
    }
};

thread_local LoopOfThread t_loop;

// Checks the handle before casting: null or an object of another kind ends in fail, with call
// naming the function that was misused.
__CGEvent* event(CGEventRef e, const char* call) {
    return const_cast<__CGEvent*>(as<__CGEvent>(e, Kind::Event, call));
}

__CFMachPort* port(CFMachPortRef p, const char* call) {
    return const_cast<__CFMachPort*>(as<__CFMachPort>(p, Kind::MachPort, call));
}

// The event may live on the caller's stack, as delivery only reads it and queues copies.
void deliver_user(__CGEvent& e) {
    State& s = state();
    std::lock_guard lock(s.mu);
    deliver_locked(s, e, false);
}

}  // namespace

bool is_modifier_key(CGKeyCode code) {
    return code >= 54 && code <= 63;
}

// The caller holds the lock. Only moves and drags change s.pointer. A button event looks up the
// window at its own location, while a scroll uses s.pointer: after a move to (10,10) and a click
// at (50,50), a scroll still goes to the window at (10,10).
void deliver_locked(State& s, const __CGEvent& e, bool from_post) {
    CGWindowID window = 0;
    if (is_move(e.type)) {
        s.pointer = e.location;
        window = window_at(s, e.location);
    } else if (is_button(e.type)) {
        window = window_at(s, e.location);
    } else if (e.type == kCGEventScrollWheel) {
        window = window_at(s, s.pointer);
    } else if (e.type == kCGEventKeyDown || e.type == kCGEventKeyUp ||
               e.type == kCGEventFlagsChanged) {
        window = front_window_locked(s);
    }
    // Recorded before the type and tap checks, so a post counts even when no window or tap
    // receives it.
    if (from_post) {
        s.posted.push_back(PostedEvent{e.type, static_cast<CGKeyCode>(e.keycode), e.flags,
                                       e.location, e.user_data, e.button_number, e.scroll1,
                                       e.scroll2, window});
    }
    // The mask has 64 bits, and shifting it by 64 or more would be undefined.
    if (e.type >= 64) {
        return;
    }
    for (__CFMachPort* tap : s.taps) {
        // Bit n of the mask stands for event type n. With key down as type 10, a mask of 1024
        // shifted right by 10 leaves 1 and matches; for type 11 it leaves 0.
        if (tap->enabled && !tap->invalid && tap->loop != nullptr &&
            ((tap->mask >> e.type) & 1) != 0) {
            queue_locked(tap, e.type, copy_event(e));
        }
    }
}

void detach_all_taps_locked(State& s, ReleaseLater& later) {
    // Walking s.taps is sound only because detach_locked defers its releases: a tap freed inside
    // the loop would erase itself from this vector.
    for (__CFMachPort* tap : s.taps) {
        tap->enabled = false;
        tap->invalid = true;
        detach_locked(tap, later);
    }
}

}  // namespace zerivo::macsim::detail

namespace zerivo::macsim {

// The code is used as given, so a modifier key passed here still makes a key down or up;
// user_flags_changed makes the other kind.
void user_key(CGKeyCode code, bool down, CGEventFlags flags) {
    __CGEvent e;
    e.type = down ? kCGEventKeyDown : kCGEventKeyUp;
    e.keycode = code;
    e.flags = flags;
    e.location = pointer();
    deliver_user(e);
}

void user_flags_changed(CGKeyCode code, CGEventFlags flags) {
    __CGEvent e;
    e.type = kCGEventFlagsChanged;
    e.keycode = code;
    e.flags = flags;
    e.location = pointer();
    deliver_user(e);
}

void user_mouse(CGEventType type, CGPoint at, std::int64_t button_number) {
    __CGEvent e;
    e.type = type;
    e.location = at;
    e.button_number = button_number;
    deliver_user(e);
}

void user_scroll(std::int32_t axis1, std::int32_t axis2) {
    __CGEvent e;
    e.type = kCGEventScrollWheel;
    e.location = pointer();
    e.scroll1 = axis1;
    e.scroll2 = axis2;
    deliver_user(e);
}

void disable_taps_by_timeout() {
    State& s = state();
    std::lock_guard lock(s.mu);
    for (__CFMachPort* tap : s.taps) {
        // A tap that is already off gets no second notice.
        if (!tap->enabled || tap->invalid) {
            continue;
        }
        tap->enabled = false;
        // A tap without a loop is turned off silently, as there is no queue to carry its notice.
        // The notice is queued directly, without consulting the mask.
        if (tap->loop != nullptr) {
            auto* e = new __CGEvent;
            e->type = kCGEventTapDisabledByTimeout;
            e->location = s.pointer;
            queue_locked(tap, kCGEventTapDisabledByTimeout, e);
        }
    }
}

void refuse_tap_enable(bool refuse) {
    State& s = state();
    std::lock_guard lock(s.mu);
    s.refuse_enable = refuse;
}

}  // namespace zerivo::macsim

extern "C" {

CFRunLoopRef CFRunLoopGetCurrent(void) {
    // t_loop belongs to this thread and needs no lock; the shared s.loops does. Holding loops by
    // unique_ptr keeps their addresses fixed when the vector grows.
    if (t_loop.loop == nullptr) {
        State& s = state();
        std::lock_guard lock(s.mu);
        s.loops.push_back(std::make_unique<__CFRunLoop>());
        t_loop.loop = s.loops.back().get();
    }
    return t_loop.loop;
}

CFRunLoopRunResult CFRunLoopRunInMode(CFStringRef, CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled) {
    __CFRunLoop* loop = CFRunLoopGetCurrent();
    State& s = state();
    // A limit far past any test; also keeps the deadline's arithmetic in range.
    const double limit = seconds > 0 ? std::min(seconds, 1e7) : 0.0;  // NaN too
    // With a nanosecond clock the largest limit, 1e7 seconds, is 1e16 ticks, well inside 64 bits.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(limit));
    std::unique_lock lock(s.mu);
    if (loop->sources.empty()) {
        return kCFRunLoopRunFinished;
    }
    // CFRunLoopStop acts only while this is above zero. It is a count because a callback may run
    // the same loop again.
    ++loop->running;
    CFRunLoopRunResult result = kCFRunLoopRunTimedOut;
    for (;;) {
        // Tested before the queue, so callbacks still waiting are kept for a later run. Clearing
        // the flag makes one stop end one run, the innermost when they are nested.
        if (loop->stop) {
            loop->stop = false;
            result = kCFRunLoopRunStopped;
            break;
        }
        if (!loop->queue.empty()) {
            PendingCallback p = loop->queue.front();
            loop->queue.pop_front();
            // Decided at delivery, not when queued: an event queued before its tap was disabled is
            // dropped if the tap is still off now, while a disable notice goes through unless the
            // port is invalid.
            const bool live = !p.tap->invalid && (p.tap->enabled || is_tap_notice(p.type));
            // The callback may post events or enable taps, which take this lock. The entry's two
            // references keep the tap and event alive meanwhile.
            lock.unlock();
            if (live) {
                // The callback's return value is ignored, so a tap here can neither swallow nor
                // replace an event.
                p.tap->callback(reinterpret_cast<CGEventTapProxy>(p.tap), p.type, p.event,
                                p.tap->user_info);
            }
            // Released before locking again, since this may be the tap's last reference.
            CFRelease(p.event);
            CFRelease(p.tap);
            lock.lock();
            // A dropped entry does not count as a handled source, so the run goes on.
            if (live && returnAfterSourceHandled) {
                result = kCFRunLoopRunHandledSource;
                // A stop asked for by the callback is spent by this return.
                loop->stop = false;
                break;
            }
            continue;
        }
        // Checked again on each pass, because a callback or another thread may have detached the
        // last source.
        if (loop->sources.empty()) {
            result = kCFRunLoopRunFinished;
            break;
        }
        // Reached only with an empty queue, so a run of 0 seconds still delivers what is already
        // waiting before it times out.
        if (std::chrono::steady_clock::now() >= deadline) {
            result = kCFRunLoopRunTimedOut;
            break;
        }
        // Gives up the lock while waiting. Any wake-up, even a spurious one, just goes round the
        // loop and tests the conditions again.
        loop->cv.wait_until(lock, deadline);
    }
    --loop->running;
    return result;
}

void CFRunLoopStop(CFRunLoopRef rl) {
    auto* loop = const_cast<__CFRunLoop*>(as<__CFRunLoop>(rl, Kind::RunLoop, "CFRunLoopStop"));
    State& s = state();
    std::lock_guard lock(s.mu);
    // A stop sent while the loop is not running is forgotten and does not end the next run.
    if (loop->running > 0) {
        loop->stop = true;
        loop->cv.notify_all();
    }
}

void CFRunLoopWakeUp(CFRunLoopRef rl) {
    auto* loop = const_cast<__CFRunLoop*>(as<__CFRunLoop>(rl, Kind::RunLoop, "CFRunLoopWakeUp"));
    State& s = state();
    std::lock_guard lock(s.mu);
    // Only makes a waiting run look at its conditions again; it does not end the run.
    loop->cv.notify_all();
}

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef) {
    auto* loop = const_cast<__CFRunLoop*>(as<__CFRunLoop>(rl, Kind::RunLoop, "CFRunLoopAddSource"));
    auto* src = const_cast<__CFRunLoopSource*>(
        as<__CFRunLoopSource>(source, Kind::RunLoopSource, "CFRunLoopAddSource"));
    State& s = state();
    std::lock_guard lock(s.mu);
    // Adding a source twice is ignored, so the loop holds one reference to it. A loop whose thread
    // has ended would never drain its queue.
    if (src->port->invalid || loop->thread_gone ||
        std::find(loop->sources.begin(), loop->sources.end(), src) != loop->sources.end()) {
        return;
    }
    retain(src);
    loop->sources.push_back(src);
    // From here on deliver_locked queues events for this tap; earlier ones are not made up for.
    src->port->loop = loop;
    loop->cv.notify_all();
}

CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef, CFMachPortRef p, CFIndex) {
    return new __CFRunLoopSource(port(p, "CFMachPortCreateRunLoopSource"));
}

// The port object lives on until its references are released. A second call finds no loop and
// changes nothing more.
void CFMachPortInvalidate(CFMachPortRef p) {
    __CFMachPort* tap = port(p, "CFMachPortInvalidate");
    State& s = state();
    ReleaseLater later;
    std::lock_guard lock(s.mu);
    tap->invalid = true;
    tap->enabled = false;
    detach_locked(tap, later);
}

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID) {
    return new __CGEventSource;
}

CGEventRef CGEventCreate(CGEventSourceRef) {
    auto* e = new __CGEvent;
    e->location = zerivo::macsim::pointer();
    return e;
}

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef, CGKeyCode virtualKey, bool keyDown) {
    auto* e = new __CGEvent;
    // For modifier keys keyDown is ignored: code 56 gives flags changed for press and release
    // alike, and the caller tells them apart with CGEventSetFlags.
    e->type = is_modifier_key(virtualKey) ? kCGEventFlagsChanged
                                          : (keyDown ? kCGEventKeyDown : kCGEventKeyUp);
    e->keycode = virtualKey;
    e->location = zerivo::macsim::pointer();
    return e;
}

CGEventRef CGEventCreateMouseEvent(CGEventSourceRef, CGEventType mouseType,
                                   CGPoint mouseCursorPosition, CGMouseButton mouseButton) {
    auto* e = new __CGEvent;
    e->type = mouseType;
    e->location = mouseCursorPosition;
    e->button_number = mouseButton;
    return e;
}

CGEventType CGEventGetType(CGEventRef e) {
    return event(e, "CGEventGetType")->type;
}
CGPoint CGEventGetLocation(CGEventRef e) {
    return event(e, "CGEventGetLocation")->location;
}
CGEventFlags CGEventGetFlags(CGEventRef e) {
    return event(e, "CGEventGetFlags")->flags;
}
// Event fields are used without the state's lock, so one thread must not change an event while
// another reads it.
void CGEventSetFlags(CGEventRef e, CGEventFlags flags) {
    event(e, "CGEventSetFlags")->flags = flags;
}

std::int64_t CGEventGetIntegerValueField(CGEventRef e, CGEventField field) {
    const __CGEvent* ev = event(e, "CGEventGetIntegerValueField");
    switch (field) {
        case kCGMouseEventButtonNumber:
            return ev->button_number;
        case kCGKeyboardEventKeycode:
            return ev->keycode;
        case kCGScrollWheelEventDeltaAxis1:
            return ev->scroll1;
        case kCGScrollWheelEventDeltaAxis2:
            return ev->scroll2;
        case kCGEventSourceUserData:
            return ev->user_data;
        default:
            return 0;
    }
}

void CGEventSetIntegerValueField(CGEventRef e, CGEventField field, std::int64_t value) {
    __CGEvent* ev = event(e, "CGEventSetIntegerValueField");
    switch (field) {
        case kCGMouseEventButtonNumber:
            ev->button_number = value;
            break;
        case kCGKeyboardEventKeycode:
            // Higher bits are cut off: 65541 is stored as 5.
            ev->keycode = static_cast<CGKeyCode>(value);  // a 16-bit field
            break;
        case kCGScrollWheelEventDeltaAxis1:
            ev->scroll1 = value;
            break;
        case kCGScrollWheelEventDeltaAxis2:
            ev->scroll2 = value;
            break;
        case kCGEventSourceUserData:
            ev->user_data = value;
            break;
        default:
            break;
    }
}

void CGEventKeyboardGetUnicodeString(CGEventRef e, UniCharCount maxStringLength,
                                     UniCharCount* actualStringLength, UniChar unicodeString[]) {
    const __CGEvent* ev = event(e, "CGEventKeyboardGetUnicodeString");
    // The US layout: each key's character and its shifted one.
    struct Key {
        CGKeyCode code;
        char plain, shifted;
    };
    static constexpr Key kKeys[] = {
        {0, 'a', 'A'},   {1, 's', 'S'},  {2, 'd', 'D'},   {3, 'f', 'F'},  {4, 'h', 'H'},
        {5, 'g', 'G'},   {6, 'z', 'Z'},  {7, 'x', 'X'},   {8, 'c', 'C'},  {9, 'v', 'V'},
        {11, 'b', 'B'},  {12, 'q', 'Q'}, {13, 'w', 'W'},  {14, 'e', 'E'}, {15, 'r', 'R'},
        {16, 'y', 'Y'},  {17, 't', 'T'}, {18, '1', '!'},  {19, '2', '@'}, {20, '3', '#'},
        {21, '4', '$'},  {22, '6', '^'}, {23, '5', '%'},  {24, '=', '+'}, {25, '9', '('},
        {26, '7', '&'},  {27, '-', '_'}, {28, '8', '*'},  {29, '0', ')'}, {30, ']', '}'},
        {31, 'o', 'O'},  {32, 'u', 'U'}, {33, '[', '{'},  {34, 'i', 'I'}, {35, 'p', 'P'},
        {37, 'l', 'L'},  {38, 'j', 'J'}, {39, '\'', '"'}, {40, 'k', 'K'}, {41, ';', ':'},
        {42, '\\', '|'}, {43, ',', '<'}, {44, '/', '?'},  {45, 'n', 'N'}, {46, 'm', 'M'},
        {47, '.', '>'},  {49, ' ', ' '}, {50, '`', '~'},
    };
    UniCharCount n = 0;
    if (ev->type == kCGEventKeyDown || ev->type == kCGEventKeyUp) {
        // A key that is not in the table gives a length of 0.
        for (const Key& k : kKeys) {
            if (k.code != ev->keycode) {
                continue;
            }
            const bool shift = (ev->flags & kCGEventFlagMaskShift) != 0;
            const bool caps = (ev->flags & kCGEventFlagMaskAlphaShift) != 0;
            char c = shift ? k.shifted : k.plain;
            // Caps lock affects letters only: key 0 gives A with caps lock, shift or both, while
            // key 18 gives 1 with caps lock and ! with shift.
            if (caps && c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
            // The length reported is what was stored, so a null buffer or a maximum of 0 gives 0
            // even for a known key.
            if (maxStringLength > 0 && unicodeString != nullptr) {
                unicodeString[0] = static_cast<UniChar>(c);
                n = 1;
            }
            break;
        }
    }
    if (actualStringLength != nullptr) {
        *actualStringLength = n;
    }
}

void CGEventPost(CGEventTapLocation, CGEventRef e) {
    const __CGEvent* ev = event(e, "CGEventPost");
    State& s = state();
    std::lock_guard lock(s.mu);
    // A refused post is only counted: it moves no pointer, reaches no tap and is not recorded.
    if (!granted(s, Access::Accessibility)) {
        ++s.dropped;
        return;
    }
    deliver_locked(s, *ev, true);
}

CFMachPortRef CGEventTapCreate(CGEventTapLocation, CGEventTapPlacement, CGEventTapOptions,
                               CGEventMask eventsOfInterest, CGEventTapCallBack callback,
                               void* userInfo) {
    if (callback == nullptr) {
        return nullptr;
    }
    State& s = state();
    std::lock_guard lock(s.mu);
    // Access is checked only here; withdrawing it later does not turn off an existing tap.
    if (!granted(s, Access::ListenEvent)) {
        return nullptr;
    }
    // The tap starts enabled but has no loop yet. Its single reference goes to the caller.
    auto* tap = new __CFMachPort(eventsOfInterest, callback, userInfo);
    s.taps.push_back(tap);
    return tap;
}

void CGEventTapEnable(CFMachPortRef p, bool enable) {
    __CFMachPort* tap = port(p, "CGEventTapEnable");
    State& s = state();
    std::lock_guard lock(s.mu);
    // Refusal is silent, so callers learn of it through CGEventTapIsEnabled. Turning a tap off
    // still works while enabling is refused.
    if (tap->invalid || (enable && s.refuse_enable)) {
        return;
    }
    tap->enabled = enable;
}

bool CGEventTapIsEnabled(CFMachPortRef p) {
    __CFMachPort* tap = port(p, "CGEventTapIsEnabled");
    State& s = state();
    std::lock_guard lock(s.mu);
    return tap->enabled;
}

}  // extern "C"
