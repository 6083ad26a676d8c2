#pragma once
// Shared pieces of the Windows backend; only the backend's own .cpp files include this header.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/win32/requests.h"

namespace zerivo::platform::win32 {

// For the duration of a call, the calling thread sees physical pixels on every monitor
// (per-monitor-v2 DPI awareness), whatever the process declared; a no-op where Windows lacks
// per-thread awareness (before Windows 10 1607), where the start-up declaration holds.
class PhysicalPixels {
public:
    PhysicalPixels();
    ~PhysicalPixels();
    PhysicalPixels(const PhysicalPixels&) = delete;
    PhysicalPixels& operator=(const PhysicalPixels&) = delete;

private:
    void* previous_ = nullptr;
};

// The monitor's effective DPI (GetDpiForMonitor, Windows 8.1 and later); 0 without one.
unsigned monitor_dpi(HMONITOR monitor);
// The system DPI (LOGPIXELSX of the screen); 0 without one.
unsigned system_dpi();

// The virtual screen (every monitor) in physical pixels; empty when the system gives none.
Rect virtual_screen();

// The text of a Win32 error code ("Access is denied. (5)").
std::string error_text(DWORD code);

HWND to_hwnd(WindowId id);
WindowId to_id(HWND hwnd);

std::string to_utf8(const std::wstring& text);
std::wstring to_wide(const std::string& text);

// The mandatory integrity level (a SECURITY_MANDATORY_*_RID) of this process, and of the
// process owning a window (absent when it cannot be read).
std::uint32_t own_integrity_level();
std::optional<std::uint32_t> window_integrity_level(HWND hwnd);

// Key names <-> virtual keys through the key table.
std::optional<WinKeyCode> key_code_for_name(const std::string& synth_name);
// A low-level hook's key as the seam describes it: the listener's name of a special key, else
// the character it types under the foreground window's layout with the given Shift and Caps
// Lock state, else only the virtual key.
KeyEvent describe_key(DWORD vk, DWORD scan, bool extended, bool shift, bool caps_lock,
                      bool pressed);

std::unique_ptr<Screen> make_screen();
std::unique_ptr<InputSynth> make_input();
std::unique_ptr<Windows> make_windows();
std::unique_ptr<GlobalListener> make_key_listener(KeyCallback on_press, KeyCallback on_release);
std::unique_ptr<GlobalListener> make_mouse_listener(MouseCallback on_event);
std::unique_ptr<Permissions> make_permissions();

}  // namespace zerivo::platform::win32
