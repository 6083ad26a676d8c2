// Global keyboard and mouse listeners: a listen-only Quartz event tap on the listener's own
// thread, served by that thread's run loop. A stop ends the run loop. The system turns a tap
// off when its callback answers too slowly (or at the user's secure input); the tap is turned
// on again, and when that fails the listener ends rather than pretend to listen.
#include <algorithm>
#include <mutex>
#include <set>

#include "platform/listener_thread.h"
#include "platform/macos/macos_internal.h"
#include "platform/unicode.h"

namespace zerivo::platform::macos {

namespace {

constexpr CGEventMask bit(CGEventType type) {
    return CGEventMask{1} << type;
}

constexpr CGEventMask KEY_EVENTS =
    bit(kCGEventKeyDown) | bit(kCGEventKeyUp) | bit(kCGEventFlagsChanged);
constexpr CGEventMask MOUSE_EVENTS =
    bit(kCGEventLeftMouseDown) | bit(kCGEventLeftMouseUp) | bit(kCGEventRightMouseDown) |
    bit(kCGEventRightMouseUp) | bit(kCGEventOtherMouseDown) | bit(kCGEventOtherMouseUp) |
    bit(kCGEventMouseMoved) | bit(kCGEventLeftMouseDragged) | bit(kCGEventRightMouseDragged) |
    bit(kCGEventOtherMouseDragged) | bit(kCGEventScrollWheel);

// The text a key event types, as UTF-8, without control characters (Return, Tab, Escape).
std::string typed_text(CGEventRef event) {
    UniChar units[8] = {};
    UniCharCount length = 0;
    CGEventKeyboardGetUnicodeString(event, 8, &length, units);
    std::u16string text(reinterpret_cast<const char16_t*>(units),
                        std::min<UniCharCount>(length, 8));
    std::string out = utf8_from_utf16(text);
    std::erase_if(out, [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; });
    return out;
}

bool own(CGEventRef event) {
    return CGEventGetIntegerValueField(event, kCGEventSourceUserData) == OWN_EVENT_MARK;
}

struct TapSource final : ListenerSource {
    CGEventMask mask = 0;
    KeyCallback on_press;
    KeyCallback on_release;
    MouseCallback on_mouse;

    CFMachPortRef tap = nullptr;
    CFRunLoopSourceRef loop_source = nullptr;
    std::mutex loop_mutex;
    CFRunLoopRef loop = nullptr;  // the listener thread's, while it runs
    bool tap_dead = false;        // the system turned the tap off for good
    // The listener's own view, kept from its events.
    std::set<CGKeyCode> modifiers_down;
    std::optional<std::pair<int, int>> last_move;
    std::vector<DisplayGeometry> displays;

    Status open() override {
        tap = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap,
                               kCGEventTapOptionListenOnly, mask, &TapSource::callback, this);
        if (tap == nullptr) {
            return Status::failure(
                std::string(NO_INPUT_MONITORING) + "：macOS 不允许本程序监听全局键盘和鼠标",
                ErrorKind::PermissionDenied);
        }
        loop_source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, tap, 0);
        if (loop_source == nullptr) {
            close();
            return Status::failure("macOS could not attach the event tap to a run loop");
        }
        {
            std::lock_guard lock(loop_mutex);
            loop = CFRunLoopGetCurrent();
        }
        CFRunLoopAddSource(loop, loop_source, kCFRunLoopCommonModes);
        CGEventTapEnable(tap, true);
        displays = current_displays();
        return Status::success();
    }

    void run() override {
        // Short turns, so a stop that came just before a turn began is seen at the next one.
        while (!stop_requested() && !tap_dead) {
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.25, false);
        }
        close();
    }

    void wake() override {
        std::lock_guard lock(loop_mutex);
        if (loop != nullptr) {
            CFRunLoopStop(loop);
            CFRunLoopWakeUp(loop);
        }
    }

    void close() {
        {
            std::lock_guard lock(loop_mutex);
            loop = nullptr;
        }
        if (tap != nullptr) {
            CFMachPortInvalidate(tap);
        }
        if (loop_source != nullptr) {
            CFRelease(loop_source);
            loop_source = nullptr;
        }
        if (tap != nullptr) {
            CFRelease(tap);
            tap = nullptr;
        }
    }

    static CGEventRef callback(CGEventTapProxy, CGEventType type, CGEventRef event, void* self) {
        static_cast<TapSource*>(self)->handle(type, event);
        return event;
    }

    void handle(CGEventType type, CGEventRef event) {
        if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
            CGEventTapEnable(tap, true);
            if (!CGEventTapIsEnabled(tap)) {
                tap_dead = true;
                CFRunLoopStop(CFRunLoopGetCurrent());
            }
            return;
        }
        if (event == nullptr) {
            return;
        }
        switch (type) {
            case kCGEventKeyDown:
            case kCGEventKeyUp:
                key(static_cast<CGKeyCode>(
                        CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode)),
                    type == kCGEventKeyDown, typed_text(event), own(event));
                return;
            case kCGEventFlagsChanged:
                modifier(event);
                return;
            default:
                mouse(type, event);
        }
    }

    void key(CGKeyCode code, bool pressed, const std::string& typed, bool injected) {
        KeyEvent ev = describe_key(code, typed, pressed);
        ev.injected = injected;
        deliver(pressed ? on_press : on_release, ev);
    }

    // A modifier key reports only that the flags changed: down when its flag came on, up when
    // it went off; with both keys of a kind held, the one already down is the one let go.
    void modifier(CGEventRef event) {
        const auto code =
            static_cast<CGKeyCode>(CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode));
        const CGEventFlags flag = modifier_flag(code);
        if (flag == 0) {
            return;
        }
        const bool flag_on = (CGEventGetFlags(event) & flag) != 0;
        bool pressed = flag_on && !modifiers_down.contains(code);
        if (code == 57) {
            pressed = true;  // caps lock: each press toggles the flag, the key itself goes down
        }
        if (pressed) {
            modifiers_down.insert(code);
        } else {
            modifiers_down.erase(code);
        }
        key(code, pressed, {}, own(event));
        if (code == 57) {
            key(code, false, {}, own(event));
            modifiers_down.erase(code);
        }
    }

    void mouse(CGEventType type, CGEventRef event) {
        MouseEvent ev;
        const auto [x, y] = to_pixels(displays, CGEventGetLocation(event));
        ev.x = x;
        ev.y = y;
        ev.injected = own(event);
        switch (type) {
            case kCGEventMouseMoved:
            case kCGEventLeftMouseDragged:
            case kCGEventRightMouseDragged:
            case kCGEventOtherMouseDragged:
                if (last_move == std::pair{x, y}) {
                    return;
                }
                last_move = {x, y};
                ev.kind = MouseEvent::Kind::Move;
                deliver(on_mouse, ev);
                return;
            case kCGEventLeftMouseDown:
            case kCGEventLeftMouseUp:
                ev.button = "left";
                break;
            case kCGEventRightMouseDown:
            case kCGEventRightMouseUp:
                ev.button = "right";
                break;
            case kCGEventOtherMouseDown:
            case kCGEventOtherMouseUp: {
                const std::int64_t number =
                    CGEventGetIntegerValueField(event, kCGMouseEventButtonNumber);
                ev.button = number == 3 ? "x1" : number == 4 ? "x2" : "middle";
                break;
            }
            case kCGEventScrollWheel:
                scroll(event, ev);
                return;
            default:
                return;
        }
        ev.kind = MouseEvent::Kind::Button;
        ev.pressed = type == kCGEventLeftMouseDown || type == kCGEventRightMouseDown ||
                     type == kCGEventOtherMouseDown;
        deliver(on_mouse, ev);
    }

    // One event per axis that moved: positive is up (vertical) or left (horizontal).
    void scroll(CGEventRef event, MouseEvent ev) {
        ev.kind = MouseEvent::Kind::Scroll;
        const std::int64_t vertical =
            CGEventGetIntegerValueField(event, kCGScrollWheelEventDeltaAxis1);
        const std::int64_t horizontal =
            CGEventGetIntegerValueField(event, kCGScrollWheelEventDeltaAxis2);
        if (vertical != 0) {
            ev.direction = vertical > 0 ? ScrollDirection::Up : ScrollDirection::Down;
            ev.button = vertical > 0 ? "up" : "down";
            ev.delta = static_cast<int>(vertical > 0 ? vertical : -vertical);
            deliver(on_mouse, ev);
        }
        if (horizontal != 0) {
            ev.direction = horizontal > 0 ? ScrollDirection::Left : ScrollDirection::Right;
            ev.button = horizontal > 0 ? "left" : "right";
            ev.delta = static_cast<int>(horizontal > 0 ? horizontal : -horizontal);
            deliver(on_mouse, ev);
        }
    }
};

}  // namespace

std::unique_ptr<GlobalListener> make_key_listener(KeyCallback on_press, KeyCallback on_release) {
    return std::make_unique<ThreadedListener>([on_press, on_release] {
        auto source = std::make_shared<TapSource>();
        source->mask = KEY_EVENTS;
        source->on_press = on_press;
        source->on_release = on_release;
        return source;
    });
}

std::unique_ptr<GlobalListener> make_mouse_listener(MouseCallback on_event) {
    return std::make_unique<ThreadedListener>([on_event] {
        auto source = std::make_shared<TapSource>();
        source->mask = MOUSE_EVENTS;
        source->on_mouse = on_event;
        return source;
    });
}

}  // namespace zerivo::platform::macos
