#pragma once
// What the macOS backend's files share: Core Foundation ownership, the displays' point and
// pixel geometry, and the facility factories.
//
// Quartz speaks global display points (the main display's top-left at 0, 0); the seam speaks
// physical pixels. Each display keeps its own scale (2.0 on a Retina panel, whatever mode
// it is scaled to), and its pixel rectangle is laid out from its place in points so that
// displays that touch in points touch in pixels too: one right of or below the main display
// starts where the main display's pixels end, one left of or above it ends where they begin.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/macos/quartz.h"
#include "platform/platform.h"

namespace zerivo::platform::macos {

// The mark our own synthetic events carry in their source user data field, so listeners tell
// them from the user's.
inline constexpr std::int64_t OWN_EVENT_MARK = 0x5A45524956;  // "ZERIV"

// Owns one Core Foundation reference (or a Quartz object released the same way).
template <typename T>
class CfRef {
public:
    CfRef() = default;
    explicit CfRef(T ref) : ref_(ref) {}
    ~CfRef() { reset(); }
    CfRef(CfRef&& other) noexcept : ref_(other.ref_) { other.ref_ = nullptr; }
    CfRef& operator=(CfRef&& other) noexcept {
        if (this != &other) {
            reset();
            ref_ = other.ref_;
            other.ref_ = nullptr;
        }
        return *this;
    }
    CfRef(const CfRef&) = delete;
    CfRef& operator=(const CfRef&) = delete;

    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    void reset() {
        if (ref_ != nullptr) {
            CFRelease(static_cast<CFTypeRef>(ref_));
            ref_ = nullptr;
        }
    }

private:
    T ref_ = nullptr;
};

CfRef<CFStringRef> cf_string(const std::string& text);
// UTF-8 text of a string, absent when `value` is not a string.
std::optional<std::string> to_utf8(CFTypeRef value);
// A dictionary's number under `key` as a whole number, absent when missing or not a number.
std::optional<std::int64_t> number_in(CFDictionaryRef dict, CFStringRef key);
// A dictionary's boolean under `key`, absent when missing or not a boolean.
std::optional<bool> boolean_in(CFDictionaryRef dict, CFStringRef key);

// One display as the seam sees it.
struct DisplayGeometry {
    CGDirectDisplayID id = 0;
    CGRect points{};   // global display points
    Rect pixels;       // physical pixels, the main display's top-left at (0, 0)
    double scale = 1;  // pixels per point
    bool main = false;
};

// The active displays now, the main one first; empty when Quartz lists none.
std::vector<DisplayGeometry> current_displays();
// Where a global point lies in pixels, on the display that holds it (the nearest one when no
// display does).
std::pair<int, int> to_pixels(const std::vector<DisplayGeometry>& displays, CGPoint point);
// The global point of a pixel, by the same rule the other way.
CGPoint to_points(const std::vector<DisplayGeometry>& displays, int x, int y);
// A rectangle in points as pixels (its corners converted).
Rect to_pixel_rect(const std::vector<DisplayGeometry>& displays, CGRect points);

// Copies a Quartz image into `out` as BGRX rows; false (out untouched) for a layout this
// backend does not read.
bool copy_image(CGImageRef image, RgbImage& out);
// Copies it into the (x, y, width, height) part of a BGRX image already laid out; false for
// a layout this backend does not read or a place outside `out`.
bool copy_image_into(CGImageRef image, RgbImage& out, int x, int y, int width, int height);

// Key codes <-> the seam's key names (keys.cpp).
std::optional<CGKeyCode> key_code_for_name(const std::string& synth_name);
// The modifier flag a key code holds while down; 0 for other keys.
CGEventFlags modifier_flag(CGKeyCode code);
// A key event of the listener: name or character from the key table and the event's text.
KeyEvent describe_key(CGKeyCode code, const std::string& typed, bool pressed);

// The permission texts shared by the facilities.
inline constexpr const char* NO_ACCESSIBILITY = "缺少辅助功能权限";
inline constexpr const char* NO_SCREEN_RECORDING = "缺少屏幕录制权限";
inline constexpr const char* NO_INPUT_MONITORING = "缺少输入监控权限";

std::unique_ptr<Screen> make_screen();
std::unique_ptr<InputSynth> make_input();
std::unique_ptr<Windows> make_windows();
std::unique_ptr<Permissions> make_permissions();
std::unique_ptr<GlobalListener> make_key_listener(KeyCallback on_press, KeyCallback on_release);
std::unique_ptr<GlobalListener> make_mouse_listener(MouseCallback on_event);

}  // namespace zerivo::platform::macos
