// The accessibility interface over the simulated windows.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "macos_sim/sim_internal.h"

using namespace zerivo::macsim;
using namespace zerivo::macsim::detail;

// Answers accessibility calls from the simulated state instead of a real window server. An element
// carries a pid and, for a window, its id, so a request looks the window up afresh. The calls that
// read, write or act take the state lock and pass through resolve, which checks the grant, waits
// for the program to answer and finds the window, before the attribute or action name is looked
// at. Changes are made by raise_locked and set_minimized_locked, called with that lock held.
__AXUIElement::__AXUIElement(pid_t p, CGWindowID w, bool system)
    : CFObj(Kind::AxElement), pid(p), window(w), system_wide(system) {}
// A point and a size are both stored whatever the type; the type tells which one counts, and
// copy_window_attribute passes a zero value for the other.
__AXValue::__AXValue(AXValueType t, CGPoint p, CGSize sz)
    : CFObj(Kind::AxValue), type(t), point(p), size(sz) {}

namespace {

const __AXUIElement* element(AXUIElementRef e, const char* call) {
    return as<__AXUIElement>(e, Kind::AxElement, call);
}

// The application's windows, front to back.
std::vector<const WindowRec*> windows_of(const State& s, pid_t pid) {
    std::vector<const WindowRec*> v = front_to_back(s);
    std::erase_if(v, [pid](const WindowRec* w) { return w->spec.pid != pid; });
    return v;
}

pid_t front_pid(const State& s) {
    CGWindowID id = front_window_locked(s);
    for (const WindowRec& w : s.windows) {
        if (w.id == id) {
            return w.spec.pid;
        }
    }
    // Reached when the front id matches no record. AXFrontmost then reads false for an application
    // with an ordinary pid.
    return -1;
}

CFBooleanRef boolean(bool b) {
    return b ? kCFBooleanTrue : kCFBooleanFalse;
}

// The application's non-minimized layer-0 windows to the front, keeping their order.
void activate(State& s, pid_t pid) {
    std::vector<const WindowRec*> mine = windows_of(s, pid);
    // Raising goes back to front, since the last window raised ends on top: with A, B, C from the
    // front, C, B, A are raised and A is first again.
    std::reverse(mine.begin(), mine.end());
    for (const WindowRec* w : mine) {
        if (w->spec.layer == 0 && !w->minimized) {
            raise_locked(s, w->id);
        }
    }
}

// Its application's topmost non-minimized layer-0 window, 0 none.
CGWindowID main_window_of(const State& s, pid_t pid) {
    for (const WindowRec* w : windows_of(s, pid)) {
        if (w->spec.layer == 0 && !w->minimized) {
            return w->id;
        }
    }
    return 0;
}

AXError copy_app_attribute(const State& s, const __AXUIElement* app, const std::string& name,
                           CFTypeRef* value) {
    if (name == "AXWindows") {
        std::vector<CFTypeRef> items;
        for (const WindowRec* w : windows_of(s, app->pid)) {
            // Minimized windows and other layers are not filtered out here, unlike in
            // main_window_of.
            items.push_back(new __AXUIElement(app->pid, w->id));
        }
        *value = new __CFArray(std::move(items));
        return kAXErrorSuccess;
    }
    if (name == "AXFrontmost") {
        *value = boolean(front_pid(s) == app->pid);
        return kAXErrorSuccess;
    }
    if (name == "AXFocusedWindow" || name == "AXMainWindow") {
        const CGWindowID id = main_window_of(s, app->pid);
        if (id == 0) {
            return kAXErrorNoValue;
        }
        *value = new __AXUIElement(app->pid, id);
        return kAXErrorSuccess;
    }
    return kAXErrorAttributeUnsupported;
}

AXError copy_window_attribute(const State& s, const WindowRec& w, const std::string& name,
                              CFTypeRef* value) {
    if (name == "AXTitle") {
        *value = make_string(w.spec.title);
    } else if (name == "AXPosition") {
        *value = new __AXValue(kAXValueCGPointType, w.spec.frame.origin, CGSize{});
    } else if (name == "AXSize") {
        *value = new __AXValue(kAXValueCGSizeType, CGPoint{}, w.spec.frame.size);
    } else if (name == "AXMinimized") {
        *value = boolean(w.minimized);
    } else if (name == "AXMain" || name == "AXFocused") {
        *value = boolean(main_window_of(s, w.spec.pid) == w.id);
    } else {
        return kAXErrorAttributeUnsupported;
    }
    return kAXErrorSuccess;
}

bool answers(const State& s, pid_t pid) {
    // A pid without a record counts as answering, so no request waits on it. So does the program
    // whose main thread makes the call, which would otherwise wait for itself until the timeout.
    const auto it = s.programs.find(pid);
    return it == s.programs.end() || it->second.answers ||
           it->second.main_thread == std::this_thread::get_id();
}

// The call's element, checked once its program has answered: the window it stands for, when it
// stands for one. The lock is let go while the request waits for the answer.
AXError resolve(State& s, std::unique_lock<std::mutex>& lock, const __AXUIElement* e,
                WindowRec** window) {
    *window = nullptr;
    // Checked before the wait, so that a caller without the grant is turned away at once, even for
    // a window that has gone.
    if (!granted(s, Access::Accessibility)) {
        return kAXErrorAPIDisabled;
    }
    if (!e->system_wide && !answers(s, e->pid)) {
        // The element's own limit wins, then the global one, then the default; 0 means unset. With
        // 0 on the element and 2 globally, the limit is 2 seconds.
        const double limit = e->timeout > 0            ? e->timeout
                             : s.global_ax_timeout > 0 ? s.global_ax_timeout
                                                       : s.default_ax_timeout;
        if (!s.answering.wait_for(lock, std::chrono::duration<double>(limit),
                                  [&] { return answers(s, e->pid); })) {
            return kAXErrorCannotComplete;
        }
    }
    // Looked up after the wait: the mutex is released while waiting, so windows may have changed
    // and an earlier pointer might no longer hold. The caller keeps the lock for as long as it
    // uses the result.
    if (e->window != 0) {
        *window = find_window(s, e->window);
        if (*window == nullptr) {
            return kAXErrorInvalidUIElement;
        }
    }
    return kAXErrorSuccess;
}

bool boolean_value(CFTypeRef v, bool* out) {
    // The type test must come before the cast below, as the caller may pass any Core Foundation
    // object as the value.
    if (v == nullptr || CFGetTypeID(v) != CFBooleanGetTypeID()) {
        return false;
    }
    *out = CFBooleanGetValue(static_cast<CFBooleanRef>(v));
    return true;
}

}  // namespace

extern "C" {

AXUIElementRef AXUIElementCreateApplication(pid_t pid) {
    return new __AXUIElement(pid, 0);
}

AXUIElementRef AXUIElementCreateSystemWide(void) {
    return new __AXUIElement(0, 0, true);
}

AXError AXUIElementSetMessagingTimeout(AXUIElementRef element_ref, float timeoutInSeconds) {
    // The negated comparison also turns away NaN, for which >= is false; a plain test for below
    // zero would let it through. Zero passes and means unset.
    if (element_ref == nullptr || !(timeoutInSeconds >= 0) || std::isinf(timeoutInSeconds)) {
        return kAXErrorIllegalArgument;
    }
    const __AXUIElement* e = element(element_ref, "AXUIElementSetMessagingTimeout");
    State& s = state();
    // resolve reads these timeouts under the same mutex.
    std::lock_guard lock(s.mu);
    // On the system-wide element it is every element's (0: back to the default); on another,
    // that element's alone (0: the global one again).
    if (e->system_wide) {
        s.global_ax_timeout = timeoutInSeconds;
    } else {
        e->timeout = timeoutInSeconds;
    }
    return kAXErrorSuccess;
}

AXError AXUIElementCopyAttributeValue(AXUIElementRef element_ref, CFStringRef attribute,
                                      CFTypeRef* value) {
    if (element_ref == nullptr || attribute == nullptr || value == nullptr) {
        return kAXErrorIllegalArgument;
    }
    const __AXUIElement* e = element(element_ref, "AXUIElementCopyAttributeValue");
    const std::string& name = string_of(attribute, "AXUIElementCopyAttributeValue");
    State& s = state();
    std::unique_lock lock(s.mu);
    WindowRec* w = nullptr;
    if (AXError err = resolve(s, lock, e, &w); err != kAXErrorSuccess) {
        return err;
    }
    // The system-wide element has window 0, so no window was found for it; without this test it
    // would be treated as an application with pid 0.
    if (e->system_wide) {
        return kAXErrorAttributeUnsupported;  // none of its attributes is simulated
    }
    return w == nullptr ? copy_app_attribute(s, e, name, value)
                        : copy_window_attribute(s, *w, name, value);
}

AXError AXUIElementSetAttributeValue(AXUIElementRef element_ref, CFStringRef attribute,
                                     CFTypeRef value) {
    if (element_ref == nullptr || attribute == nullptr || value == nullptr) {
        return kAXErrorIllegalArgument;
    }
    const __AXUIElement* e = element(element_ref, "AXUIElementSetAttributeValue");
    const std::string& name = string_of(attribute, "AXUIElementSetAttributeValue");
    State& s = state();
    std::unique_lock lock(s.mu);
    WindowRec* w = nullptr;
    if (AXError err = resolve(s, lock, e, &w); err != kAXErrorSuccess) {
        return err;
    }
    if (e->system_wide) {
        return kAXErrorAttributeUnsupported;  // none of its attributes is simulated
    }
    // The writable names are fewer than the readable ones: AXTitle can be copied but not set. The
    // name is tested before the value, so an unknown name with a wrong value reports the
    // unsupported attribute.
    const bool known =
        w == nullptr ? name == "AXFrontmost" : (name == "AXMinimized" || name == "AXMain");
    if (!known) {
        return kAXErrorAttributeUnsupported;
    }
    bool b = false;
    if (!boolean_value(value, &b)) {
        return kAXErrorIllegalArgument;
    }
    if (w == nullptr) {
        // False succeeds without changing anything: an application is not sent to the back. AXMain
        // below does the same.
        if (b) {
            activate(s, e->pid);
        }
    } else if (name == "AXMinimized") {
        set_minimized_locked(s, w->id, b);
    } else if (b) {  // AXMain
        raise_locked(s, w->id);
    }
    return kAXErrorSuccess;
}

AXError AXUIElementPerformAction(AXUIElementRef element_ref, CFStringRef action) {
    if (element_ref == nullptr || action == nullptr) {
        return kAXErrorIllegalArgument;
    }
    const __AXUIElement* e = element(element_ref, "AXUIElementPerformAction");
    const std::string& name = string_of(action, "AXUIElementPerformAction");
    State& s = state();
    std::unique_lock lock(s.mu);
    WindowRec* w = nullptr;
    if (AXError err = resolve(s, lock, e, &w); err != kAXErrorSuccess) {
        return err;
    }
    if (w == nullptr || name != "AXRaise") {
        return kAXErrorActionUnsupported;
    }
    raise_locked(s, w->id);
    return kAXErrorSuccess;
}

Boolean AXValueGetValue(AXValueRef value, AXValueType theType, void* valuePtr) {
    const auto* v = as<__AXValue>(value, Kind::AxValue, "AXValueGetValue");
    // On a mismatch the caller's buffer is left untouched, as when a size is asked of a value
    // holding a point.
    if (valuePtr == nullptr || v->type != theType) {
        return false;
    }
    if (theType == kAXValueCGPointType) {
        *static_cast<CGPoint*>(valuePtr) = v->point;
    } else {
        *static_cast<CGSize*>(valuePtr) = v->size;
    }
    return true;
}

}  // extern "C"
