#pragma once
// Finding top-level windows by title and capturing one window's own contents (even when
// covered), through the platform's window facility. A handle is the platform WindowId; 0 means
// none. No operation throws: every failure gives the operation's empty result.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "core/geometry.h"
#include "platform/platform.h"

namespace zerivo {

using platform::WindowId;

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};


// Lower-cases UTF-8 text (full Unicode, not only ASCII) for title matching.
std::string lower_utf8(const std::string& text);

// First visible window, in the platform's listing order, whose title contains the keyword
// ignoring case. An empty keyword finds nothing without listing windows.
std::optional<WindowId> find_window_by_title(platform::Windows& windows,
                                             const std::string& keyword);
// Every such window as (handle, title as read), in listing order.
std::vector<std::pair<WindowId, std::string>> find_all_windows_by_title(platform::Windows& windows,
                                                                        const std::string& keyword);

// The window's outer rectangle (frame and title bar included), in screen pixels.
std::optional<Region> get_window_rect(platform::Windows& windows, WindowId hwnd);
std::optional<std::string> get_window_title(platform::Windows& windows, WindowId hwnd);
// (right - left, bottom - top) of the outer rectangle.
std::optional<WindowSize> get_window_size(platform::Windows& windows, WindowId hwnd);
// True also when the window cannot be asked (gone, no handle).
bool is_window_minimized(platform::Windows& windows, WindowId hwnd);
// Restores the window when it is minimised. False when it cannot be done.
bool restore_window(platform::Windows& windows, WindowId hwnd);

// RGB CV_8UC3 image of the whole window; absent when there is no such window, its rectangle
// is empty, or the window cannot be captured (minimised, gone).
std::optional<cv::Mat> capture_window(platform::Windows& windows, WindowId hwnd);
// The region of the window capture, clipped to the capture. Corners are not swapped: a region
// with x2 <= x1 or y2 <= y1 after clipping gives absent.
std::optional<cv::Mat> capture_window_region(platform::Windows& windows, WindowId hwnd,
                                             const std::optional<WindowRegion>& region);

}  // namespace zerivo
