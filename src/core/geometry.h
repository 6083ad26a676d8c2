#pragma once
// The program's one type per coordinate space, and its one colour type.
//   Region       screen pixels (virtual screen: negative left of or above the primary monitor)
//   WindowRegion pixels from the top-left corner of a window's outer rectangle
//   RatioRegion  a window region divided by the window's width (x) and height (y)
// Conversions between the window spaces are in vision/coordinate.h.

namespace zerivo {

// Four integers in screen pixels; as stored by the selection overlay the first corner is the top
// left, but corners may come in any order.
struct Region {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    bool operator==(const Region&) const = default;
};

// Pixels measured from the top-left corner of a window's outer rectangle.
struct WindowRegion {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    bool operator==(const WindowRegion&) const = default;
};

// A window-relative region divided by the window's width (x) and height (y).
struct RatioRegion {
    double rx1 = 0;
    double ry1 = 0;
    double rx2 = 0;
    double ry2 = 0;
    bool operator==(const RatioRegion&) const = default;
};

// A colour as red, green and blue, each 0-255 (looks clip targets given outside that range).
struct RgbColor {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const RgbColor&) const = default;
};

}  // namespace zerivo
