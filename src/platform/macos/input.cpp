// Synthetic input through Quartz events posted at the HID level, each marked in its source user
// data so the listeners know it for ours. macOS drops posted events without a word when the
// program lacks the accessibility permission, so that is looked up first and reported.
#include <map>
#include <mutex>

#include "platform/macos/macos_internal.h"

namespace zerivo::platform::macos {

namespace {

struct ButtonTypes {
    CGEventType down;
    CGEventType up;
    CGEventType drag;
    CGMouseButton button;
};

std::optional<ButtonTypes> button_types(const std::string& name) {
    if (name == "left") {
        return ButtonTypes{kCGEventLeftMouseDown, kCGEventLeftMouseUp, kCGEventLeftMouseDragged,
                           kCGMouseButtonLeft};
    }
    if (name == "right") {
        return ButtonTypes{kCGEventRightMouseDown, kCGEventRightMouseUp, kCGEventRightMouseDragged,
                           kCGMouseButtonRight};
    }
    if (name == "middle") {
        return ButtonTypes{kCGEventOtherMouseDown, kCGEventOtherMouseUp, kCGEventOtherMouseDragged,
                           kCGMouseButtonCenter};
    }
    return std::nullopt;
}

Status no_accessibility() {
    return Status::failure(std::string(NO_ACCESSIBILITY) + "：macOS 不允许本程序模拟键盘和鼠标",
                           ErrorKind::PermissionDenied);
}

class MacInput final : public InputSynth {
public:
    MacInput() : source_(CGEventSourceCreate(kCGEventSourceStateHIDSystemState)) {}

    bool has_key(const std::string& name) const override {
        return key_code_for_name(name).has_value();
    }

    Status key_down(const std::string& name) override { return key(name, true); }
    Status key_up(const std::string& name) override { return key(name, false); }

    Status move_pointer(int x, int y) override {
        std::lock_guard lock(mutex_);
        if (!AXIsProcessTrusted()) {
            return no_accessibility();
        }
        const auto displays = current_displays();
        if (displays.empty()) {
            return Status::failure("macOS reports no display to move the pointer on");
        }
        // While a button is held the system expects drags, which is what a window sees.
        CGEventType type = kCGEventMouseMoved;
        CGMouseButton button = kCGMouseButtonLeft;
        for (const auto& [name, held] : held_buttons_) {
            if (held) {
                const auto types = button_types(name);
                type = types->drag;
                button = types->button;
                break;
            }
        }
        return post(CfRef<CGEventRef>(
            CGEventCreateMouseEvent(source_.get(), type, to_points(displays, x, y), button)));
    }

    Status button_down(const std::string& button) override { return press(button, true); }
    Status button_up(const std::string& button) override { return press(button, false); }

    std::optional<std::pair<int, int>> pointer_position() override {
        CfRef<CGEventRef> now(CGEventCreate(nullptr));
        if (!now) {
            return std::nullopt;
        }
        const auto displays = current_displays();
        if (displays.empty()) {
            return std::nullopt;
        }
        return to_pixels(displays, CGEventGetLocation(now.get()));
    }

private:
    Status key(const std::string& name, bool down) {
        const auto code = key_code_for_name(name);
        if (!code) {
            return Status::failure("unknown key name: " + name);
        }
        std::lock_guard lock(mutex_);
        if (!AXIsProcessTrusted()) {
            return no_accessibility();
        }
        // A modifier's own event carries the flags after it; the keys after it carry them too,
        // as a real keyboard's do.
        if (const CGEventFlags flag = modifier_flag(*code); flag != 0) {
            held_keys_[*code] = down;
            held_flags_ = 0;
            for (const auto& [held_code, held] : held_keys_) {
                if (held) {
                    held_flags_ |= modifier_flag(held_code);
                }
            }
        }
        return post(CfRef<CGEventRef>(CGEventCreateKeyboardEvent(source_.get(), *code, down)));
    }

    Status press(const std::string& name, bool down) {
        const auto types = button_types(name);
        if (!types) {
            return Status::failure("unknown button: " + name);
        }
        std::lock_guard lock(mutex_);
        if (!AXIsProcessTrusted()) {
            return no_accessibility();
        }
        // At the pointer, where the system has it now.
        CfRef<CGEventRef> now(CGEventCreate(nullptr));
        const CGPoint at = now ? CGEventGetLocation(now.get()) : CGPoint{0, 0};
        CfRef<CGEventRef> event(CGEventCreateMouseEvent(
            source_.get(), down ? types->down : types->up, at, types->button));
        if (event) {
            // One click, as a window counts them.
            CGEventSetIntegerValueField(event.get(), kCGMouseEventClickState, 1);
        }
        Status st = post(std::move(event));
        if (st) {
            held_buttons_[name] = down;
        }
        return st;
    }

    // Marks, stamps the held modifiers on and posts one event (mutex_ held).
    Status post(CfRef<CGEventRef> event) {
        if (!event) {
            return Status::failure("macOS could not make the input event");
        }
        CGEventSetIntegerValueField(event.get(), kCGEventSourceUserData, OWN_EVENT_MARK);
        CGEventSetFlags(event.get(), held_flags_);
        CGEventPost(kCGHIDEventTap, event.get());
        return Status::success();
    }

    std::mutex mutex_;
    CfRef<CGEventSourceRef> source_;
    std::map<CGKeyCode, bool> held_keys_;  // modifiers only
    CGEventFlags held_flags_ = 0;
    std::map<std::string, bool> held_buttons_;
};

}  // namespace

std::unique_ptr<InputSynth> make_input() {
    return std::make_unique<MacInput>();
}

}  // namespace zerivo::platform::macos
