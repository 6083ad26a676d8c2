// Displays, screen and window images, and the window list.

#include <algorithm>
#include <cmath>
#include <limits>

#include "macos_sim/sim_internal.h"

using namespace zerivo::macsim;
using namespace zerivo::macsim::detail;

// Renders displays and windows from the shared State into 32-bit images and describes windows as
// dictionaries. Image calls lock the state, pick an area, a scale and a back-to-front window list,
// and let compose paint them; without screen-capture permission the result is blackened rather
// than refused. Window-list calls choose records in front-to-back order and turn each into an
// owned dictionary through window_info. Rows are padded to a multiple of 64 bytes, so 20 pixels
// take 80 bytes but a row is 128, and readers must step by bytes_per_row, not by width * 4.
CGImage::CGImage(std::size_t w, std::size_t h)
    : CFObj(Kind::Image),
      width(w),
      height(h),
      bytes_per_row((w * 4 + 63) / 64 * 64),
      bytes(bytes_per_row * h, 0),
      provider(this) {}

// The provider is a member of its image, so it is immortal: retain and release must not touch it,
// and it goes away with the image.
CGDataProvider::CGDataProvider(const CGImage* img) : CFObj(Kind::DataProvider, true), image(img) {}

// The first pair is the size in points, the second the size in pixels; they differ when the
// display's scale is not 1.
CGDisplayMode::CGDisplayMode(std::size_t w, std::size_t h, std::size_t pw, std::size_t ph)
    : CFObj(Kind::DisplayMode), width(w), height(h), pixel_width(pw), pixel_height(ph) {}

namespace {

// The result points into s.displays and is valid only while the caller holds the lock.
const DisplaySpec* find_display(const State& s, CGDirectDisplayID id) {
    for (const DisplaySpec& d : s.displays) {
        if (d.id == id) {
            return &d;
        }
    }
    return nullptr;
}

// Right and bottom edges are excluded, so a point on the border between two adjoining displays
// belongs to one of them, not both.
bool contains(const CGRect& r, CGPoint p) {
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}

// The scale of the display showing the point; the main display's when none does.
double scale_at(const State& s, CGPoint p) {
    for (const DisplaySpec& d : s.displays) {
        if (contains(d.bounds, p)) {
            return d.scale;
        }
    }
    // The front entry is the main display because set_displays sorts it first and remove_display
    // promotes the front one.
    return s.displays.empty() ? 1.0 : s.displays.front().scale;
}

std::size_t pixels(double points, double scale) {
    const double v = std::round(points * scale);
    // Negative sizes and NaN fail the comparison and become 0, so they never reach the cast to an
    // unsigned type.
    return v > 0 ? static_cast<std::size_t>(v) : 0;
}

// The first pixel whose point (origin + px / scale) is at or past `edge`.
long first_pixel_at(double origin, double scale, double edge, long limit) {
    // A first estimate, corrected by the loops below because the division and multiplication can
    // round differently. With origin 0, scale 2 and edge 10.25 it is ceil(20.5) = 21: pixel 20
    // lies at 10.0, before the edge, and pixel 21 at 10.5, past it.
    long px = static_cast<long>(std::ceil((edge - origin) * scale));
    // Edges outside the picture land on 0 or limit, which is how windows are clipped to the area.
    px = std::clamp(px, 0L, limit);
    while (px > 0 && origin + static_cast<double>(px - 1) / scale >= edge) {
        --px;
    }
    while (px < limit && origin + static_cast<double>(px) / scale < edge) {
        ++px;
    }
    return px;
}

// x1 and y1 are exclusive. The coordinates are not checked here, so they must already lie within
// the image, as first_pixel_at ensures; an empty range draws nothing.
void fill(CGImage& img, long x0, long y0, long x1, long y1, Colour c) {
    for (long y = y0; y < y1; ++y) {
        std::uint8_t* row = img.bytes.data() + static_cast<std::size_t>(y) * img.bytes_per_row;
        for (long x = x0; x < x1; ++x) {
            std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            // Blue comes first in memory, the order that CGImageGetBitmapInfo reports; the two
            // must change together.
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = 255;
        }
    }
}

// What the global rectangle `area` shows at `scale`: the desktop (when asked) and then the
// given windows, which come back to front.
CGImage* compose(const State& s, CGRect area, double scale, bool desktop,
                 const std::vector<const WindowRec*>& back_to_front) {
    const std::size_t w = pixels(area.size.width, scale);
    const std::size_t h = pixels(area.size.height, scale);
    // An area that rounds to no pixels gives null, so callers must be ready for that.
    if (w == 0 || h == 0) {
        return nullptr;
    }
    auto* img = new CGImage(w, h);
    const long lw = static_cast<long>(w);
    const long lh = static_cast<long>(h);
    // Without the desktop, pixels that no window covers keep the zero bytes the image was created
    // with, including the fourth byte.
    if (desktop) {
        fill(*img, 0, 0, lw, lh, s.desktop);
    }
    // Painting in this order lets a nearer window overwrite those behind it.
    for (const WindowRec* win : back_to_front) {
        const CGRect& f = win->spec.frame;
        const long x0 = first_pixel_at(area.origin.x, scale, f.origin.x, lw);
        // The right edge is found in the same way as a left edge, so windows that touch share one
        // boundary pixel index, with no gap or overlap. In a 100-point area from 0 at scale 2, a
        // window at x = 90 with width 20 fills pixels 180 up to 200, cut off at the picture's end.
        const long x1 = first_pixel_at(area.origin.x, scale, f.origin.x + f.size.width, lw);
        const long y0 = first_pixel_at(area.origin.y, scale, f.origin.y, lh);
        const long y1 = first_pixel_at(area.origin.y, scale, f.origin.y + f.size.height, lh);
        fill(*img, x0, y0, x1, y1, win->spec.fill);
    }
    return img;
}

std::vector<const WindowRec*> visible_back_to_front(const State& s) {
    std::vector<const WindowRec*> v = front_to_back(s);
    std::erase_if(v, [](const WindowRec* w) { return w->minimized; });
    std::reverse(v.begin(), v.end());
    return v;
}

// Accepts null because compose can return it. The size is unchanged, so the caller gets a black
// picture and must not read a non-null image as proof of permission.
void blacken(CGImage* img) {
    if (img != nullptr) {
        std::fill(img->bytes.begin(), img->bytes.end(), std::uint8_t{0});
    }
}

const CGDisplayMode* mode(CGDisplayModeRef m, const char* call) {
    return as<CGDisplayMode>(m, Kind::DisplayMode, call);
}

const CGImage* image(CGImageRef i, const char* call) {
    return as<CGImage>(i, Kind::Image, call);
}

// Infinity in either origin coordinate is enough, which matches CGRectNull as defined below.
bool is_null_rect(const CGRect& r) {
    return std::isinf(r.origin.x) || std::isinf(r.origin.y);
}

__CFString g_window_number("kCGWindowNumber", true);
__CFString g_window_layer("kCGWindowLayer", true);
__CFString g_window_bounds("kCGWindowBounds", true);
__CFString g_window_owner_pid("kCGWindowOwnerPID", true);
__CFString g_window_owner_name("kCGWindowOwnerName", true);
__CFString g_window_name("kCGWindowName", true);
__CFString g_window_is_onscreen("kCGWindowIsOnscreen", true);

// Makes four keys and four values, each with one reference owned here. The dictionary retains them
// as well, so the loop after its creation gives up the local references and leaves it the sole
// owner. The caller owns the returned dictionary.
CFDictionaryRef bounds_dictionary(const CGRect& r) {
    CFStringRef keys[] = {make_string("X"), make_string("Y"), make_string("Width"),
                          make_string("Height")};
    CFNumberRef values[] = {make_number(r.origin.x), make_number(r.origin.y),
                            make_number(r.size.width), make_number(r.size.height)};
    // CFDictionaryCreate takes arrays of const void*, so the typed pointers are copied over first.
    const void* k[4];
    const void* v[4];
    for (int i = 0; i < 4; ++i) {
        k[i] = keys[i];
        v[i] = values[i];
    }
    CFDictionaryRef d = CFDictionaryCreate(nullptr, k, v, 4, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks);
    for (int i = 0; i < 4; ++i) {
        CFRelease(keys[i]);
        CFRelease(values[i]);
    }
    return d;
}

CFDictionaryRef window_info(const State& s, const WindowRec& w) {
    std::vector<const void*> keys;
    std::vector<const void*> values;  // each made here, released once the dictionary holds it
    // Keys are immortal constants, so unlike the values they need no release afterwards. Both
    // vectors must grow together, because entries are paired by index.
    keys.push_back(kCGWindowNumber);
    values.push_back(make_number(static_cast<std::int64_t>(w.id)));
    keys.push_back(kCGWindowLayer);
    values.push_back(make_number(static_cast<std::int64_t>(w.spec.layer)));
    keys.push_back(kCGWindowOwnerPID);
    values.push_back(make_number(static_cast<std::int64_t>(w.spec.pid)));
    keys.push_back(kCGWindowOwnerName);
    values.push_back(make_string(w.spec.owner));
    keys.push_back(kCGWindowBounds);
    values.push_back(bounds_dictionary(w.spec.frame));
    // As the real server does: the key is there for a window on screen, left out for any other.
    if (!w.minimized) {
        keys.push_back(kCGWindowIsOnscreen);
        // This value was not made here, yet it goes through the release loop like the rest; that
        // has no effect because the booleans are immortal.
        values.push_back(kCFBooleanTrue);
    }
    // Titles of other programs' windows need the screen-recording permission (macOS 10.15).
    if (granted(s, Access::ScreenCapture) || w.spec.pid == s.own_pid) {
        // Otherwise the key is left out altogether, so a lookup gives null rather than an empty
        // string. The owner's name and the bounds are there either way.
        keys.push_back(kCGWindowName);
        values.push_back(make_string(w.spec.title));
    }
    CFDictionaryRef d =
        CFDictionaryCreate(nullptr, keys.data(), values.data(), static_cast<CFIndex>(keys.size()),
                           &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (const void* v : values) {
        CFRelease(v);
    }
    return d;
}

}  // namespace

extern "C" {

const CGRect CGRectNull = {
    {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}, {0, 0}};
const CFStringRef kCGWindowNumber = &g_window_number;
const CFStringRef kCGWindowLayer = &g_window_layer;
const CFStringRef kCGWindowBounds = &g_window_bounds;
const CFStringRef kCGWindowOwnerPID = &g_window_owner_pid;
const CFStringRef kCGWindowOwnerName = &g_window_owner_name;
const CFStringRef kCGWindowName = &g_window_name;
const CFStringRef kCGWindowIsOnscreen = &g_window_is_onscreen;

CGError CGGetActiveDisplayList(std::uint32_t maxDisplays, CGDirectDisplayID* activeDisplays,
                               std::uint32_t* displayCount) {
    if (displayCount == nullptr) {
        return 1001;  // kCGErrorIllegalArgument
    }
    State& s = state();
    std::lock_guard lock(s.mu);
    // With no array to fill, the call only reports how many displays there are, so a caller can
    // size its buffer and call again.
    if (activeDisplays == nullptr) {
        *displayCount = static_cast<std::uint32_t>(s.displays.size());
        return kCGErrorSuccess;
    }
    std::uint32_t n = 0;
    for (const DisplaySpec& d : s.displays) {
        // Stops at the caller's capacity: with three displays and maxDisplays 2, two ids are
        // written and the count is 2.
        if (n == maxDisplays) {
            break;
        }
        activeDisplays[n++] = d.id;
    }
    *displayCount = n;
    return kCGErrorSuccess;
}

CGDirectDisplayID CGMainDisplayID(void) {
    State& s = state();
    std::lock_guard lock(s.mu);
    for (const DisplaySpec& d : s.displays) {
        if (d.main) {
            return d.id;
        }
    }
    return 0;
}

// An unknown display gives an empty rectangle at the origin, not CGRectNull.
CGRect CGDisplayBounds(CGDirectDisplayID display) {
    State& s = state();
    std::lock_guard lock(s.mu);
    const DisplaySpec* d = find_display(s, display);
    return d != nullptr ? d->bounds : CGRect{{0, 0}, {0, 0}};
}

// The caller owns the mode and releases it. It is a snapshot, so later changes to the displays do
// not alter it.
CGDisplayModeRef CGDisplayCopyDisplayMode(CGDirectDisplayID display) {
    State& s = state();
    std::lock_guard lock(s.mu);
    const DisplaySpec* d = find_display(s, display);
    if (d == nullptr) {
        return nullptr;
    }
    // Bounds are in points, so a 1440x900 display with scale 2 reports 1440x900 and 2880x1800
    // pixels.
    return new CGDisplayMode(pixels(d->bounds.size.width, 1.0), pixels(d->bounds.size.height, 1.0),
                             pixels(d->bounds.size.width, d->scale),
                             pixels(d->bounds.size.height, d->scale));
}

std::size_t CGDisplayModeGetWidth(CGDisplayModeRef m) {
    return mode(m, "CGDisplayModeGetWidth")->width;
}
std::size_t CGDisplayModeGetHeight(CGDisplayModeRef m) {
    return mode(m, "CGDisplayModeGetHeight")->height;
}
std::size_t CGDisplayModeGetPixelWidth(CGDisplayModeRef m) {
    return mode(m, "CGDisplayModeGetPixelWidth")->pixel_width;
}
std::size_t CGDisplayModeGetPixelHeight(CGDisplayModeRef m) {
    return mode(m, "CGDisplayModeGetPixelHeight")->pixel_height;
}

void CGDisplayModeRelease(CGDisplayModeRef m) {
    // Null is ignored here, while CFRelease aborts on it.
    if (m != nullptr) {
        release(mode(m, "CGDisplayModeRelease"));
    }
}

CGImageRef CGDisplayCreateImage(CGDirectDisplayID displayID) {
    State& s = state();
    std::lock_guard lock(s.mu);
    const DisplaySpec* d = find_display(s, displayID);
    if (d == nullptr) {
        return nullptr;
    }
    // Under the lock, so windows and displays cannot change halfway through the picture. The
    // caller owns the image.
    CGImage* img = compose(s, d->bounds, d->scale, true, visible_back_to_front(s));
    if (!granted(s, Access::ScreenCapture)) {
        blacken(img);
    }
    return img;
}

CGImageRef CGWindowListCreateImage(CGRect screenBounds, CGWindowListOption listOption,
                                   CGWindowID windowID, CGWindowImageOption imageOption) {
    State& s = state();
    std::lock_guard lock(s.mu);
    // Nominal resolution means one pixel per point, whatever the display's scale.
    const bool nominal = (imageOption & kCGWindowImageNominalResolution) != 0;
    if ((listOption & kCGWindowListOptionIncludingWindow) != 0 && windowID != kCGNullWindowID &&
        (listOption &
         (kCGWindowListOptionOnScreenAboveWindow | kCGWindowListOptionOnScreenBelowWindow)) == 0) {
        // One window's own pixels, covered or not.
        const WindowRec* w = find_window(s, windowID);
        // A minimized window has no picture, the same result as an unknown id.
        if (w == nullptr || w->minimized) {
            return nullptr;
        }
        const CGRect& f = w->spec.frame;
        // A null rectangle means the window's own frame. With a larger area, the part outside the
        // window stays zero.
        const CGRect area = is_null_rect(screenBounds) ? f : screenBounds;
        const CGPoint centre{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
        // The display under the window's centre decides the scale, even if the window reaches onto
        // another display.
        const double scale = nominal ? 1.0 : scale_at(s, centre);
        // Passing only this window and no desktop is what keeps windows in front of it out of the
        // picture.
        CGImage* img = compose(s, area, scale, false, {w});
        // A process may read its own windows without the permission, so only those of other
        // programs are blackened.
        if (!granted(s, Access::ScreenCapture) && w->spec.pid != s.own_pid) {
            blacken(img);
        }
        return img;
    }
    // Compared for equality, so any additional option bit leads to the null at the end.
    if (listOption == kCGWindowListOptionOnScreenOnly ||
        listOption == (kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements)) {
        // An area of the screen as it shows.
        if (is_null_rect(screenBounds)) {
            return nullptr;  // the union of every window is not simulated
        }
        const CGPoint centre{screenBounds.origin.x + screenBounds.size.width / 2,
                             screenBounds.origin.y + screenBounds.size.height / 2};
        // One scale serves the whole area. A rectangle across a scale 1 and a scale 2 display is
        // drawn entirely at the scale of the one that holds its centre.
        const double scale = nominal ? 1.0 : scale_at(s, centre);
        const bool desktop = (listOption & kCGWindowListExcludeDesktopElements) == 0;
        CGImage* img = compose(s, screenBounds, scale, desktop, visible_back_to_front(s));
        // The whole area goes black here, the process's own windows included, unlike the
        // single-window case above.
        if (!granted(s, Access::ScreenCapture)) {
            blacken(img);
        }
        return img;
    }
    return nullptr;  // other lists are not simulated
}

std::size_t CGImageGetWidth(CGImageRef i) {
    return image(i, "CGImageGetWidth")->width;
}
std::size_t CGImageGetHeight(CGImageRef i) {
    return image(i, "CGImageGetHeight")->height;
}
std::size_t CGImageGetBitsPerPixel(CGImageRef i) {
    // Called only for its check of the handle; the depth is fixed because fill writes four bytes
    // per pixel.
    image(i, "CGImageGetBitsPerPixel");
    return 32;
}
std::size_t CGImageGetBytesPerRow(CGImageRef i) {
    return image(i, "CGImageGetBytesPerRow")->bytes_per_row;
}
CGBitmapInfo CGImageGetBitmapInfo(CGImageRef i) {
    image(i, "CGImageGetBitmapInfo");
    // A little-endian 32-bit word with the unused byte at its top lies in memory as blue, green,
    // red, unused, which is what fill writes.
    return CGBitmapInfo{kCGImageAlphaNoneSkipFirst} | kCGBitmapByteOrder32Little;
}

CGDataProviderRef CGImageGetDataProvider(CGImageRef i) {
    // The address of the image's own member, without a retain, so it is valid only while the image
    // lives. The cast is needed because the handle type is not const.
    return const_cast<CGDataProvider*>(&image(i, "CGImageGetDataProvider")->provider);
}

CFDataRef CGDataProviderCopyData(CGDataProviderRef provider) {
    const auto* p = as<CGDataProvider>(provider, Kind::DataProvider, "CGDataProviderCopyData");
    // Copies all the bytes, row padding included, so the data stays valid after the image is
    // released. The caller owns the copy.
    return new __CFData(p->image->bytes);
}

void CGImageRelease(CGImageRef i) {
    if (i != nullptr) {
        release(image(i, "CGImageRelease"));
    }
}

CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow) {
    State& s = state();
    std::lock_guard lock(s.mu);
    const std::vector<const WindowRec*> all = front_to_back(s);
    std::vector<const WindowRec*> chosen;
    // Desktop elements are not among the window records, so the flag excludes nothing and is
    // dropped before the comparisons.
    const CGWindowListOption list = option & ~kCGWindowListExcludeDesktopElements;
    if (list == kCGWindowListOptionAll) {
        // This list alone brings in minimized windows wholesale; their dictionaries lack the
        // on-screen key.
        chosen = all;
    } else if (list == kCGWindowListOptionOnScreenOnly) {
        for (const WindowRec* w : all) {
            if (!w->minimized) {
                chosen.push_back(w);
            }
        }
    } else {
        const bool including = (list & kCGWindowListOptionIncludingWindow) != 0;
        const bool above = (list & kCGWindowListOptionOnScreenAboveWindow) != 0;
        const bool below = (list & kCGWindowListOptionOnScreenBelowWindow) != 0;
        const auto at = std::find_if(all.begin(), all.end(),
                                     [&](const WindowRec* w) { return w->id == relativeToWindow; });
        // An unknown window leaves the selection empty, and the caller gets an empty array, not
        // null.
        if (at != all.end()) {
            for (auto it = all.begin(); it != all.end(); ++it) {
                const bool is_it = it == at;
                // The order is front to back, so an earlier position means above. For A, B, C
                // relative to B, above with including gives A, B. The named window is listed even
                // if minimized, the others only if on screen.
                if ((is_it && including) ||
                    (!is_it && !(*it)->minimized && ((above && it < at) || (below && it > at)))) {
                    chosen.push_back(*it);
                }
            }
        }
    }
    std::vector<CFTypeRef> items;
    items.reserve(chosen.size());
    for (const WindowRec* w : chosen) {
        items.push_back(window_info(s, *w));
    }
    // The array takes over the reference window_info returned for each dictionary, so releasing
    // the array is all the caller has to do.
    return new __CFArray(std::move(items));
}

bool CGRectMakeWithDictionaryRepresentation(CFDictionaryRef dict, CGRect* rect) {
    if (dict == nullptr || rect == nullptr) {
        return false;
    }
    double v[4];
    const char* names[] = {"X", "Y", "Width", "Height"};
    for (int i = 0; i < 4; ++i) {
        // A temporary key is enough because the dictionary compares strings by content.
        CFStringRef key = make_string(names[i]);
        CFTypeRef n = CFDictionaryGetValue(dict, key);
        // Released before the check so that the early return does not leak it. The value found
        // belongs to the dictionary and stays valid.
        CFRelease(key);
        if (n == nullptr || CFGetTypeID(n) != CFNumberGetTypeID()) {
            // The values are gathered in v first, so a missing or non-numeric entry leaves the
            // caller's rectangle unchanged.
            return false;
        }
        CFNumberGetValue(static_cast<CFNumberRef>(n), kCFNumberDoubleType, &v[i]);
    }
    *rect = CGRect{{v[0], v[1]}, {v[2], v[3]}};
    return true;
}

}  // extern "C"
