/*
 * Converts points and regions between the screen, a window's own pixels and fractions of its size.
 * WindowCoordinate looks the window up by its handle and shifts by the top-left corner, or checks
 * and clamps a region against the size. RelativeCoordinate touches no window: the caller passes
 * the size in, so a region stored as ratios can be turned into pixels again for another size.
 */
#include "vision/coordinate.h"

#include <algorithm>
#include <cmath>

namespace zerivo {
namespace {

// Truncation toward zero that ignores floating-point dust: 49/97 * 97 may come out as
// 48.999999999999993, and a region converted to a ratio and back on the same window must not
// lose a pixel.
// Absent when the product is not a usable pixel value (NaN, infinite, beyond int).
std::optional<int> truncate_product(double ratio, int length) {
    const double v = ratio * length;
    // The 1e9 bound keeps the value inside int's range, so the cast below is well defined.
    if (!std::isfinite(v) || std::abs(v) > 1e9) {
        return std::nullopt;
    }
    // The nudge points away from zero on either side: 48.999999999999993 becomes 49 and -2.9999999
    // becomes -3, while 48.5 still gives 48.
    return static_cast<int>(std::trunc(v + std::copysign(1e-6, v)));
}

}  // namespace

std::optional<std::pair<int, int>> WindowCoordinate::screen_to_window(platform::Windows& windows,
                                                                      int x, int y, WindowId hwnd) {
    auto r = zerivo::get_window_rect(windows, hwnd);
    if (!r) {
        return std::nullopt;
    }
    // With the window's left edge at 100, screen x 130 gives 30 and screen x 90 gives -10; points
    // outside the window are not rejected.
    return std::pair{x - r->x1, y - r->y1};
}

std::optional<std::pair<int, int>> WindowCoordinate::window_to_screen(platform::Windows& windows,
                                                                      int x, int y, WindowId hwnd) {
    auto r = zerivo::get_window_rect(windows, hwnd);
    if (!r) {
        return std::nullopt;
    }
    return std::pair{x + r->x1, y + r->y1};
}

std::optional<WindowRegion> WindowCoordinate::screen_region_to_window(platform::Windows& windows,
                                                                      const Region& s,
                                                                      WindowId hwnd) {
    // One read of the rectangle serves both corners, so a window that moves meanwhile cannot
    // change the region's size.
    auto r = zerivo::get_window_rect(windows, hwnd);
    if (!r) {
        return std::nullopt;
    }
    return WindowRegion{s.x1 - r->x1, s.y1 - r->y1, s.x2 - r->x1, s.y2 - r->y1};
}

std::optional<Region> WindowCoordinate::window_region_to_screen(platform::Windows& windows,
                                                                const WindowRegion& w,
                                                                      WindowId hwnd) {
    auto r = zerivo::get_window_rect(windows, hwnd);
    if (!r) {
        return std::nullopt;
    }
    return Region{w.x1 + r->x1, w.y1 + r->y1, w.x2 + r->x1, w.y2 + r->y1};
}

std::optional<WindowSize> WindowCoordinate::get_window_size(platform::Windows& windows,
                                                            WindowId hwnd) {
    // The zerivo:: prefix is needed: without it the name finds this member itself and the call
    // recurses without end.
    return zerivo::get_window_size(windows, hwnd);
}

std::optional<Region> WindowCoordinate::get_window_rect(platform::Windows& windows,
                                                            WindowId hwnd) {
    return zerivo::get_window_rect(windows, hwnd);
}

bool WindowCoordinate::validate_region_in_window(platform::Windows& windows,
                                                 const std::optional<WindowRegion>& region,
                                                 WindowId hwnd) {
    if (!region) {
        return false;
    }
    auto size = zerivo::get_window_size(windows, hwnd);
    if (!size) {
        return false;
    }
    const auto& g = *region;
    // Right and bottom are exclusive edges: in a window 800 wide, x2 = 800 passes and 801 does
    // not.
    if (g.x1 < 0 || g.y1 < 0 || g.x2 > size->width || g.y2 > size->height) {
        return false;
    }
    // Swapped corners give a negative difference and fail here too.
    return g.x2 - g.x1 >= kMinRegionSize && g.y2 - g.y1 >= kMinRegionSize;
}

std::optional<WindowRegion> WindowCoordinate::clamp_region_to_window(
    platform::Windows& windows, const std::optional<WindowRegion>& region, WindowId hwnd) {
    if (!region) {
        return std::nullopt;
    }
    auto size = zerivo::get_window_size(windows, hwnd);
    if (!size) {
        return std::nullopt;
    }
    const int w = size->width;
    const int h = size->height;
    WindowRegion out;
    // max before min rather than std::clamp: a window narrower than one pixel must not make
    // the bounds cross.
    out.x1 = std::max(0, std::min(region->x1, w - 1));
    out.y1 = std::max(0, std::min(region->y1, h - 1));
    // Needs the already clamped left edge. In a window 800 wide, x from 795 to 900 becomes 795 to
    // 805, past the edge, so the result can still fail validate_region_in_window.
    out.x2 = std::max(out.x1 + kMinRegionSize, std::min(region->x2, w));
    out.y2 = std::max(out.y1 + kMinRegionSize, std::min(region->y2, h));
    return out;
}

std::optional<RatioRegion> RelativeCoordinate::pixel_to_ratio(
    const std::optional<WindowRegion>& region, const std::optional<WindowSize>& size) {
    if (!region || !size || size->width <= 0 || size->height <= 0) {
        return std::nullopt;
    }
    // Held as double so the divisions below keep their fraction; 49 / 97 in int would be 0.
    const double w = size->width;
    const double h = size->height;
    return RatioRegion{region->x1 / w, region->y1 / h, region->x2 / w, region->y2 / h};
}

std::optional<WindowRegion> RelativeCoordinate::ratio_to_pixel(
    const std::optional<RatioRegion>& ratio, const std::optional<WindowSize>& size) {
    if (!ratio || !size) {
        return std::nullopt;
    }
    const auto x1 = truncate_product(ratio->rx1, size->width);
    const auto y1 = truncate_product(ratio->ry1, size->height);
    const auto x2 = truncate_product(ratio->rx2, size->width);
    const auto y2 = truncate_product(ratio->ry2, size->height);
    // One unusable edge discards the whole region. A zero size is not refused here, unlike in
    // pixel_to_ratio: finite ratios then give 0.
    if (!x1 || !y1 || !x2 || !y2) {
        return std::nullopt;
    }
    return WindowRegion{*x1, *y1, *x2, *y2};
}

}  // namespace zerivo
