// Core Foundation helpers, the displays' geometry and image copies of the macOS backend.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/macos/macos_internal.h"

namespace zerivo::platform::macos {

CfRef<CFStringRef> cf_string(const std::string& text) {
    return CfRef<CFStringRef>(
        CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8));
}

std::optional<std::string> to_utf8(CFTypeRef value) {
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) {
        return std::nullopt;
    }
    auto str = static_cast<CFStringRef>(value);
    const CFIndex size =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(str), kCFStringEncodingUTF8) + 1;
    if (size <= 0) {
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    if (!CFStringGetCString(str, out.data(), size, kCFStringEncodingUTF8)) {
        return std::nullopt;
    }
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::optional<std::int64_t> number_in(CFDictionaryRef dict, CFStringRef key) {
    const void* value = dict ? CFDictionaryGetValue(dict, key) : nullptr;
    if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) {
        return std::nullopt;
    }
    std::int64_t out = 0;
    if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<bool> boolean_in(CFDictionaryRef dict, CFStringRef key) {
    const void* value = dict ? CFDictionaryGetValue(dict, key) : nullptr;
    if (value == nullptr || CFGetTypeID(value) != CFBooleanGetTypeID()) {
        return std::nullopt;
    }
    return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
}

namespace {

int round_to_int(double v) {
    return static_cast<int>(std::lround(v));
}

// Pixels per point of a display: its mode's pixel width over its width in points.
double display_scale(CGDirectDisplayID id) {
    CGDisplayModeRef mode = CGDisplayCopyDisplayMode(id);
    if (mode == nullptr) {
        return 1.0;
    }
    const double points = static_cast<double>(CGDisplayModeGetWidth(mode));
    const double pixels = static_cast<double>(CGDisplayModeGetPixelWidth(mode));
    CGDisplayModeRelease(mode);
    return points > 0 ? usable_scale(pixels / points) : 1.0;
}

// One axis of a display's pixel place: from the main display's edge outwards in the main
// display's scale, so that neighbours in points stay neighbours in pixels.
int pixel_origin(double origin_pt, double size_pt, int size_px, double main_scale) {
    if (origin_pt >= 0) {
        return round_to_int(origin_pt * main_scale);
    }
    return round_to_int((origin_pt + size_pt) * main_scale) - size_px;
}

bool contains(const CGRect& r, CGPoint p) {
    return p.x >= r.origin.x && p.y >= r.origin.y && p.x < r.origin.x + r.size.width &&
           p.y < r.origin.y + r.size.height;
}

bool contains(const Rect& r, int x, int y) {
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// The display holding a point, else the one nearest to it.
template <typename Inside, typename Distance>
const DisplayGeometry* pick(const std::vector<DisplayGeometry>& displays, Inside inside,
                            Distance distance) {
    const DisplayGeometry* best = nullptr;
    double best_distance = std::numeric_limits<double>::max();
    for (const DisplayGeometry& d : displays) {
        if (inside(d)) {
            return &d;
        }
        const double dist = distance(d);
        if (dist < best_distance) {
            best_distance = dist;
            best = &d;
        }
    }
    return best;
}

double gap(double v, double low, double high) {
    return v < low ? low - v : (v > high ? v - high : 0.0);
}

}  // namespace

std::vector<DisplayGeometry> current_displays() {
    std::uint32_t count = 0;
    if (CGGetActiveDisplayList(0, nullptr, &count) != kCGErrorSuccess || count == 0) {
        return {};
    }
    std::vector<CGDirectDisplayID> ids(count);
    if (CGGetActiveDisplayList(count, ids.data(), &count) != kCGErrorSuccess) {
        return {};
    }
    ids.resize(count);
    const CGDirectDisplayID main_id = CGMainDisplayID();
    std::stable_partition(ids.begin(), ids.end(),
                          [&](CGDirectDisplayID id) { return id == main_id; });

    std::vector<DisplayGeometry> out;
    // The main display (first now; else the first one listed) sets the pixel layout's scale.
    const double main_scale = display_scale(ids.front());
    for (CGDirectDisplayID id : ids) {
        DisplayGeometry d;
        d.id = id;
        d.points = CGDisplayBounds(id);
        if (d.points.size.width <= 0 || d.points.size.height <= 0) {
            continue;  // removed between the two calls
        }
        d.scale = display_scale(id);
        d.main = id == main_id;
        d.pixels.width = round_to_int(d.points.size.width * d.scale);
        d.pixels.height = round_to_int(d.points.size.height * d.scale);
        d.pixels.x =
            pixel_origin(d.points.origin.x, d.points.size.width, d.pixels.width, main_scale);
        d.pixels.y =
            pixel_origin(d.points.origin.y, d.points.size.height, d.pixels.height, main_scale);
        out.push_back(d);
    }
    return out;
}

namespace {

// The display holding a global point, else the one nearest to it; null for none.
const DisplayGeometry* display_of(const std::vector<DisplayGeometry>& displays, CGPoint p) {
    return pick(
        displays, [&](const DisplayGeometry& g) { return contains(g.points, p); },
        [&](const DisplayGeometry& g) {
            return gap(p.x, g.points.origin.x, g.points.origin.x + g.points.size.width) +
                   gap(p.y, g.points.origin.y, g.points.origin.y + g.points.size.height);
        });
}

}  // namespace

std::pair<int, int> to_pixels(const std::vector<DisplayGeometry>& displays, CGPoint p) {
    const DisplayGeometry* d = display_of(displays, p);
    if (d == nullptr) {
        return {round_to_int(p.x), round_to_int(p.y)};
    }
    return {d->pixels.x + round_to_int((p.x - d->points.origin.x) * d->scale),
            d->pixels.y + round_to_int((p.y - d->points.origin.y) * d->scale)};
}

CGPoint to_points(const std::vector<DisplayGeometry>& displays, int x, int y) {
    const DisplayGeometry* d = pick(
        displays, [&](const DisplayGeometry& g) { return contains(g.pixels, x, y); },
        [&](const DisplayGeometry& g) {
            return gap(x, g.pixels.x, g.pixels.x + g.pixels.width) +
                   gap(y, g.pixels.y, g.pixels.y + g.pixels.height);
        });
    if (d == nullptr) {
        return CGPoint{static_cast<CGFloat>(x), static_cast<CGFloat>(y)};
    }
    return CGPoint{d->points.origin.x + (x - d->pixels.x) / d->scale,
                   d->points.origin.y + (y - d->pixels.y) / d->scale};
}

Rect to_pixel_rect(const std::vector<DisplayGeometry>& displays, CGRect r) {
    const auto [x1, y1] = to_pixels(displays, r.origin);
    // The size in the pixels of the display the near corner is on, so a window keeps its size
    // in that display's pixels.
    const DisplayGeometry* d = display_of(displays, r.origin);
    const double scale = d ? d->scale : 1.0;
    return {x1, y1, round_to_int(r.size.width * scale), round_to_int(r.size.height * scale)};
}

namespace {

// What copying an image's rows needs: its pixels (kept alive by `data`) and their layout.
struct ImageRows {
    CfRef<CFDataRef> data;
    const UInt8* bytes = nullptr;
    std::size_t width = 0, height = 0, stride = 0;
    bool little = true;  // B, G, R, X in memory; else X, R, G, B
};

std::optional<ImageRows> rows_of(CGImageRef image) {
    if (image == nullptr || CGImageGetBitsPerPixel(image) != 32) {
        return std::nullopt;
    }
    const CGBitmapInfo info = CGImageGetBitmapInfo(image);
    const std::uint32_t alpha = info & kCGBitmapAlphaInfoMask;
    const std::uint32_t order = info & kCGBitmapByteOrderMask;
    // Quartz hands the screen out as 32-bit little-endian with the unused byte first, that is
    // B, G, R, X in memory; big-endian (X, R, G, B) is read too.
    const bool skip_first = alpha == kCGImageAlphaNoneSkipFirst ||
                            alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaFirst;
    const bool little = order == kCGBitmapByteOrder32Little;
    const bool big = order == kCGBitmapByteOrder32Big || order == kCGBitmapByteOrderDefault;
    if (!skip_first || !(little || big)) {
        return std::nullopt;
    }
    ImageRows rows;
    rows.width = CGImageGetWidth(image);
    rows.height = CGImageGetHeight(image);
    rows.stride = CGImageGetBytesPerRow(image);
    rows.little = little;
    if (rows.width == 0 || rows.height == 0 || rows.stride < rows.width * 4) {
        return std::nullopt;
    }
    rows.data = CfRef<CFDataRef>(CGDataProviderCopyData(CGImageGetDataProvider(image)));
    if (!rows.data || static_cast<std::size_t>(CFDataGetLength(rows.data.get())) <
                          rows.stride * (rows.height - 1) + rows.width * 4) {
        return std::nullopt;
    }
    rows.bytes = CFDataGetBytePtr(rows.data.get());
    return rows;
}

void copy_rows(const ImageRows& rows, std::uint8_t* dst, std::size_t dst_stride, std::size_t width,
               std::size_t height) {
    for (std::size_t y = 0; y < height; ++y) {
        const UInt8* src = rows.bytes + y * rows.stride;
        std::uint8_t* line = dst + y * dst_stride;
        if (rows.little) {
            std::memcpy(line, src, width * 4);
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {  // X R G B -> B G R X
            line[4 * x] = src[4 * x + 3];
            line[4 * x + 1] = src[4 * x + 2];
            line[4 * x + 2] = src[4 * x + 1];
            line[4 * x + 3] = 0;
        }
    }
}

}  // namespace

bool copy_image(CGImageRef image, RgbImage& out) {
    const auto rows = rows_of(image);
    if (!rows) {
        return false;
    }
    out.drop_lent();
    out.width = static_cast<int>(rows->width);
    out.height = static_cast<int>(rows->height);
    out.format = PixelFormat::BGRX32;
    out.stride = 0;
    out.pixels.resize(rows->width * 4 * rows->height);
    copy_rows(*rows, out.pixels.data(), rows->width * 4, rows->width, rows->height);
    return true;
}

bool copy_image_into(CGImageRef image, RgbImage& out, int x, int y, int width, int height) {
    const auto rows = rows_of(image);
    if (!rows || x < 0 || y < 0 || x + width > out.width || y + height > out.height ||
        out.format != PixelFormat::BGRX32) {
        return false;
    }
    // A display whose mode changed between the two calls: the common part only.
    const std::size_t w = std::min<std::size_t>(static_cast<std::size_t>(width), rows->width);
    const std::size_t h = std::min<std::size_t>(static_cast<std::size_t>(height), rows->height);
    copy_rows(*rows, out.pixels.data() + out.row_bytes() * y + static_cast<std::size_t>(x) * 4,
              out.row_bytes(), w, h);
    return true;
}

}  // namespace zerivo::platform::macos
