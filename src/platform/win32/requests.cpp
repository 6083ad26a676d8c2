// The Windows backend's requests as plain data; see requests.h.
#include "platform/win32/requests.h"

#include <algorithm>
#include <cstdint>

namespace zerivo::platform::win32 {

namespace {

// Works out from plain values what Windows calls are given and how their answers are read: key and
// mouse records, monitor lists, a crop rectangle, activation steps, hook timing and the window
// that input lands in. The free functions keep no state, so a result depends on the arguments
// alone; LockKeyState is the exception and carries its state from one key event to the next. Where
// the input gives no usable record or rectangle the result is nullopt, which a caller must check
// before using it.
constexpr std::uint16_t VK_PAUSE_KEY = 0x13;
constexpr std::uint16_t VK_NUM_LOCK_KEY = 0x90;
constexpr unsigned BASE_DPI = 96;
constexpr unsigned DEFAULT_HOOK_LIMIT_MS = 300;
constexpr unsigned MAX_HOOK_LIMIT_MS = 1000;

}  // namespace

std::optional<KeyRecord> key_record(const WinKeyCode& key, bool down) {
    if (key.vk == 0 && key.scan == 0) {
        return std::nullopt;
    }
    KeyRecord r;
    r.vk = key.vk;
    r.scan = key.scan;
    r.flags = down ? 0 : SEND_KEY_UP;
    // Without SEND_KEY_SCANCODE Windows goes by vk, so this branch has to return before that flag
    // is added below.
    if (key.scan == 0 || key.vk == VK_PAUSE_KEY) {
        if (key.vk == 0) {
            return std::nullopt;
        }
        if (key.extended) {
            r.flags |= SEND_KEY_EXTENDED;
        }
        return r;
    }
    // With this flag SendInput goes by scan and ignores vk. Releasing Right Ctrl (scan 0x1D,
    // extended) ends with 0x0002 | 0x0008 | 0x0001 = 0x000B.
    r.flags |= SEND_KEY_SCANCODE;
    // Windows reports Num Lock as extended, but the key itself sends 45 without a prefix
    // (E0 45 names no key).
    if (key.extended && key.vk != VK_NUM_LOCK_KEY) {
        r.flags |= SEND_KEY_EXTENDED;
    }
    return r;
}

std::optional<MouseRecord> move_record(int x, int y, Rect virtual_screen) {
    if (virtual_screen.width <= 0 || virtual_screen.height <= 0) {
        return std::nullopt;
    }
    // The smallest coordinate whose pixel is p: ceil(p * 65536 / extent). It lands on p both
    // when the system truncates and when it rounds (extent < 32768).
    auto normalise = [](int v, int origin, int extent) {
        // 64-bit arithmetic is needed because p * 65536 passes the 32-bit range from pixel 32768
        // on. Adding extent - 1 turns the truncating division into a ceiling: with extent 1920,
        // pixel 1 gives 67455 / 1920 = 35, which pixel_of_normalised maps back to 1, while 34
        // would fall in pixel 0.
        const std::int64_t p = std::clamp<std::int64_t>(std::int64_t{v} - origin, 0, extent - 1);
        return static_cast<std::int32_t>((p * 65536 + extent - 1) / extent);
    };
    MouseRecord r;
    r.dx = normalise(x, virtual_screen.x, virtual_screen.width);
    r.dy = normalise(y, virtual_screen.y, virtual_screen.height);
    r.flags = SEND_MOUSE_MOVE | SEND_MOUSE_ABSOLUTE | SEND_MOUSE_VIRTUALDESK;
    return r;
}

int pixel_of_normalised(std::int32_t normalised, int origin, int extent) {
    return origin + static_cast<int>(std::int64_t{normalised} * extent / 65536);
}

std::optional<MouseRecord> button_record(std::string_view button, bool down) {
    // dx and dy stay 0 and no move flag is set, so the button acts wherever the pointer already
    // is; a click elsewhere needs a move_record sent first.
    MouseRecord r;
    if (button == "left") {
        r.flags = down ? SEND_MOUSE_LEFT_DOWN : SEND_MOUSE_LEFT_UP;
    } else if (button == "right") {
        r.flags = down ? SEND_MOUSE_RIGHT_DOWN : SEND_MOUSE_RIGHT_UP;
    } else if (button == "middle") {
        r.flags = down ? SEND_MOUSE_MIDDLE_DOWN : SEND_MOUSE_MIDDLE_UP;
    } else {
        return std::nullopt;
    }
    return r;
}

double scale_for_dpi(unsigned monitor_dpi, unsigned system_dpi) {
    // A monitor at 144 DPI gives 1.5. When both values are 0 the quotient is 0, and usable_scale
    // settles what is returned.
    const unsigned dpi = monitor_dpi != 0 ? monitor_dpi : system_dpi;
    return usable_scale(static_cast<double>(dpi) / BASE_DPI);
}

std::vector<Monitor> monitors_from_readings(const std::vector<MonitorReading>& readings,
                                            unsigned system_dpi) {
    std::vector<Monitor> out;
    for (const MonitorReading& r : readings) {
        if (!r.read || r.right <= r.left || r.bottom <= r.top) {
            continue;
        }
        Monitor m;
        m.x = r.left;
        m.y = r.top;
        m.width = r.right - r.left;
        m.height = r.bottom - r.top;
        m.primary = r.primary;
        m.scale = scale_for_dpi(r.dpi, system_dpi);
        out.push_back(m);
    }
    return out;
}

std::optional<Rect> frame_in_bitmap(Rect window_rect, Rect frame, int bitmap_width,
                                    int bitmap_height) {
    // Subtracting the window's corner turns screen positions into bitmap positions, and the clamps
    // keep the result inside the bitmap. A window at x 100 with a frame at x 107, 802 wide, in an
    // 816 pixel bitmap gives left 7, right 809, width 802.
    const int left = std::max(frame.x - window_rect.x, 0);
    const int top = std::max(frame.y - window_rect.y, 0);
    const int right = std::min(frame.x + frame.width - window_rect.x, bitmap_width);
    const int bottom = std::min(frame.y + frame.height - window_rect.y, bitmap_height);
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    return Rect{left, top, right - left, bottom - top};
}

std::vector<ActivationStep> activation_steps(const ForegroundState& state) {
    std::vector<ActivationStep> steps;
    if (state.is_foreground && !state.minimized) {
        return steps;
    }
    if (state.minimized) {
        steps.push_back(ActivationStep::Restore);
    }
    // One flag decides both AttachInput and DetachInput, so they appear together or not at all. A
    // minimised window behind another program's gives Restore, AttachInput, BringToTop,
    // SetForeground, DetachInput.
    const bool attach = state.foreground_thread != 0 &&
                        state.foreground_thread != state.own_thread && !state.foreground_ours;
    if (attach) {
        steps.push_back(ActivationStep::AttachInput);
    }
    steps.push_back(ActivationStep::BringToTop);
    steps.push_back(ActivationStep::SetForeground);
    if (attach) {
        steps.push_back(ActivationStep::DetachInput);
    }
    return steps;
}

unsigned hook_limit_ms(std::optional<unsigned> setting_ms) {
    // A setting of 0 counts as unset and gives 300; 5000 is cut to 1000.
    if (!setting_ms || *setting_ms == 0) {
        return DEFAULT_HOOK_LIMIT_MS;
    }
    return std::min(*setting_ms, MAX_HOOK_LIMIT_MS);
}

bool hook_may_be_dropped(std::uint32_t event_time, std::uint32_t answer_time, unsigned limit_ms) {
    // An event at 0xFFFFFFF0 answered at 0x10 gives 32 ms.
    const std::uint32_t spent = answer_time - event_time;  // modulo 2^32: the wrap is harmless
    // Half the limit: Windows' own measure starts before the event reaches this thread.
    return spent >= limit_ms / 2;
}

void LockKeyState::key(bool pressed) {
    // held_ must still hold the previous event's value here, so it is updated last. From off and
    // released, down, down, up, down leaves the state on, on, on, off.
    if (pressed && !held_) {
        on_ = !on_;
    }
    held_ = pressed;
}

bool blocked_by_uipi(std::uint32_t own_level, std::optional<std::uint32_t> target_level) {
    // Only a strictly higher level blocks: from 0x2000, a target at 0x3000 is blocked and one at
    // 0x2000 is not.
    return target_level && *target_level > own_level;
}

std::uintptr_t input_receiver(InputKind kind, const InputWindows& windows) {
    if (kind == InputKind::Key) {
        return windows.foreground;
    }
    return windows.capture != 0 ? windows.capture : windows.under_pointer;
}

}  // namespace zerivo::platform::win32
