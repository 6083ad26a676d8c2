#pragma once
// Conversions between screen coordinates, window-relative pixels and window-relative ratios.
// Window rectangles are read afresh on every call; a window that cannot be read gives absent.

#include <optional>
#include <utility>

#include "vision/window_capture.h"

namespace zerivo {


class WindowCoordinate {
  public:
    static std::optional<std::pair<int, int>> screen_to_window(platform::Windows& windows, int x,
                                                               int y, WindowId hwnd);
    static std::optional<std::pair<int, int>> window_to_screen(platform::Windows& windows, int x,
                                                               int y, WindowId hwnd);
    static std::optional<WindowRegion> screen_region_to_window(platform::Windows& windows,
                                                               const Region& screen_region,
                                                               WindowId hwnd);
    static std::optional<Region> window_region_to_screen(platform::Windows& windows,
                                                         const WindowRegion& window_region,
                                                         WindowId hwnd);
    static std::optional<WindowSize> get_window_size(platform::Windows& windows, WindowId hwnd);
    static std::optional<Region> get_window_rect(platform::Windows& windows, WindowId hwnd);

    // Inside the window and at least 10 x 10 pixels.
    static bool validate_region_in_window(platform::Windows& windows,
                                          const std::optional<WindowRegion>& region, WindowId hwnd);
    // Left/top edges pulled into the window; right/bottom limited to the window but kept at
    // least 10 pixels beyond left/top (the minimum size wins over the window edge).
    static std::optional<WindowRegion> clamp_region_to_window(
        platform::Windows& windows, const std::optional<WindowRegion>& region, WindowId hwnd);

    static constexpr int kMinRegionSize = 10;
};

class RelativeCoordinate {
  public:
    // Absent when an argument is missing or the size is not positive.
    static std::optional<RatioRegion> pixel_to_ratio(const std::optional<WindowRegion>& region,
                                                     const std::optional<WindowSize>& size);
    // Each product truncated toward zero. Absent when an argument is missing or a product is
    // not a finite pixel value.
    static std::optional<WindowRegion> ratio_to_pixel(const std::optional<RatioRegion>& ratio,
                                                      const std::optional<WindowSize>& size);
};

}  // namespace zerivo
