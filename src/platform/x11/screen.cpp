// Monitors from RandR and the virtual-screen capture: MIT-SHM where the server offers it
// (one shared segment reused between captures), plain XGetImage otherwise.
#include "platform/x11/x11_internal.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#undef Status  // Xlib's macro would rewrite the seam's Status type

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace zerivo::platform::x11 {

namespace {

int mask_shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

int mask_bits(unsigned long mask) {
    int n = 0;
    for (; mask; mask >>= 1) {
        n += mask & 1;
    }
    return n;
}

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (!mask) {
        return 0;
    }
    unsigned long v = (pixel & mask) >> mask_shift(mask);
    int bits = mask_bits(mask);
    return static_cast<std::uint8_t>(bits >= 8 ? v >> (bits - 8) : v * 255 / ((1UL << bits) - 1));
}

}  // namespace

namespace {

void default_masks(Display* display, XImage* img) {
    if (!img->red_mask && !img->green_mask && !img->blue_mask) {
        Visual* v = DefaultVisual(display, DefaultScreen(display));
        img->red_mask = v->red_mask;
        img->green_mask = v->green_mask;
        img->blue_mask = v->blue_mask;
    }
}

// Bytes B, G, R, X in memory: the layout of nearly every true-colour server.
bool is_bgrx(const XImage* img) {
    return img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
           img->green_mask == 0xFF00 && img->blue_mask == 0xFF &&
           img->bytes_per_line >= img->width * 4;
}

}  // namespace

void image_to_rgb(Display* display, XImage* img, RgbImage& out) {
    default_masks(display, img);
    out.drop_lent();
    out.width = img->width;
    out.height = img->height;
    out.format = PixelFormat::RGB24;
    out.stride = 0;
    out.pixels.resize(static_cast<std::size_t>(img->width) * img->height * 3);
    std::uint8_t* dst = out.pixels.data();
    if (is_bgrx(img)) {
        for (int y = 0; y < img->height; ++y) {
            const auto* src = reinterpret_cast<const std::uint8_t*>(img->data) +
                              static_cast<std::size_t>(y) * img->bytes_per_line;
            for (int x = 0; x < img->width; ++x, src += 4, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
        }
        return;
    }
    for (int y = 0; y < img->height; ++y) {
        for (int x = 0; x < img->width; ++x, dst += 3) {
            unsigned long p = XGetPixel(img, x, y);
            dst[0] = channel(p, img->red_mask);
            dst[1] = channel(p, img->green_mask);
            dst[2] = channel(p, img->blue_mask);
        }
    }
}

void image_to_native(Display* display, XImage* img, RgbImage& out) {
    default_masks(display, img);
    if (!is_bgrx(img)) {
        image_to_rgb(display, img, out);
        return;
    }
    // One straight copy of the server's rows, padding included.
    const std::size_t bytes = static_cast<std::size_t>(img->bytes_per_line) * img->height;
    out.drop_lent();
    out.width = img->width;
    out.height = img->height;
    out.format = PixelFormat::BGRX32;
    out.stride = img->bytes_per_line;
    out.pixels.resize(bytes);
    std::memcpy(out.pixels.data(), img->data, bytes);
}

// One shared-memory image the server writes into. Held by the reader and by every lease on
// its pixels, so the mapping outlives both; the server's attachment belongs to the reader.
struct ShmSegment {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    int depth = 0;
    bool attached = false;
    // Set while a lease on the pixels is out; the lease's release orders the holder's last
    // read before the server's next write into this segment.
    std::atomic<bool> lent{false};

    ShmSegment() { info.shmid = -1; }
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;
    ~ShmSegment() {
        if (image) {
            image->data = nullptr;
            XDestroyImage(image);
        }
        if (info.shmaddr && info.shmaddr != reinterpret_cast<char*>(-1)) {
            shmdt(info.shmaddr);
        }
    }
    bool fits(int w, int h, int d) const {
        return image && image->width == w && image->height == h && depth == d;
    }
    std::size_t bytes() const {
        return static_cast<std::size_t>(image->bytes_per_line) *
               static_cast<std::size_t>(image->height);
    }
};

struct ShmReader::Impl {
    // Segments handed out at once at most; a capture beyond that copies out of a spare one.
    static constexpr std::size_t kMaxSegments = 4;

    Display* display = nullptr;
    bool broken = false;
    std::vector<std::shared_ptr<ShmSegment>> segments;

    std::shared_ptr<ShmSegment> create(Visual* visual, int d, int w, int h) {
        auto seg = std::make_shared<ShmSegment>();
        seg->image =
            XShmCreateImage(display, visual, static_cast<unsigned>(d), ZPixmap, nullptr, &seg->info,
                            static_cast<unsigned>(w), static_cast<unsigned>(h));
        if (!seg->image) {
            return nullptr;
        }
        seg->depth = d;
        seg->info.shmid = shmget(IPC_PRIVATE, seg->bytes(), IPC_CREAT | 0600);
        if (seg->info.shmid < 0) {
            return nullptr;
        }
        void* addr = shmat(seg->info.shmid, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            shmctl(seg->info.shmid, IPC_RMID, nullptr);
            return nullptr;
        }
        seg->info.shmaddr = seg->image->data = static_cast<char*>(addr);
        seg->info.readOnly = False;
        ErrorTrap trap(display);
        XShmAttach(display, &seg->info);
        seg->attached = !trap.failed();
        // Marked for removal now that both sides hold it: it vanishes with the last detach,
        // even if the process dies.
        shmctl(seg->info.shmid, IPC_RMID, nullptr);
        return seg->attached ? seg : nullptr;
    }

    void detach(ShmSegment& seg) {
        if (seg.attached && display) {
            ErrorTrap trap(display);
            XShmDetach(display, &seg.info);
            trap.failed();
            seg.attached = false;
        }
    }

    void release_all() {
        for (auto& seg : segments) {
            detach(*seg);
        }
        segments.clear();  // a lease still out keeps its mapping until it is dropped
    }

    // A segment of this size nobody holds, made when there is room; nullptr otherwise.
    // Segments of another size are let go once free (the monitors changed).
    std::shared_ptr<ShmSegment> free_segment(Visual* visual, int d, int w, int h) {
        std::shared_ptr<ShmSegment> found;
        for (auto it = segments.begin(); it != segments.end();) {
            ShmSegment& seg = **it;
            if (seg.lent.load(std::memory_order_acquire)) {
                ++it;
            } else if (!seg.fits(w, h, d)) {
                detach(seg);
                it = segments.erase(it);
            } else {
                found = found ? found : *it;
                ++it;
            }
        }
        if (found || segments.size() >= kMaxSegments) {
            return found;
        }
        auto seg = create(visual, d, w, h);
        if (!seg) {
            broken = true;
            return nullptr;
        }
        segments.push_back(seg);
        return seg;
    }
};

ShmReader::ShmReader(XDisplay* display) : impl_(std::make_unique<Impl>()) {
    impl_->display = display;
    impl_->broken = display == nullptr;
}

ShmReader::~ShmReader() {
    impl_->release_all();
}

bool ShmReader::broken() const {
    return impl_->broken;
}

bool ShmReader::read(unsigned long drawable, void* visual, int depth, int x, int y, int w, int h,
                     RgbImage& out, Output output) {
    Impl& m = *impl_;
    if (m.broken) {
        return false;
    }
    if (output == Output::Lent) {
        out.drop_lent();  // the caller's previous lease may be the segment to reuse
    }
    std::shared_ptr<ShmSegment> seg = m.free_segment(static_cast<Visual*>(visual), depth, w, h);
    if (!seg) {
        if (m.broken) {
            m.release_all();
        }
        return false;
    }
    ErrorTrap trap(m.display);
    Bool ok = XShmGetImage(m.display, drawable, seg->image, x, y, AllPlanes);
    if (!ok || trap.failed()) {
        // The drawable may be gone; only a server that refuses the segment itself is given up.
        if (trap.error_code() != BadDrawable && trap.error_code() != BadWindow &&
            trap.error_code() != BadMatch && trap.error_code() != BadPixmap) {
            m.broken = true;
            m.release_all();
        }
        return false;
    }
    default_masks(m.display, seg->image);
    const bool spare_left =
        m.segments.size() < Impl::kMaxSegments ||
        std::any_of(m.segments.begin(), m.segments.end(), [&seg](const auto& s) {
            return s != seg && !s->lent.load(std::memory_order_acquire);
        });
    if (output == Output::Lent && is_bgrx(seg->image) && spare_left) {
        // Lend the segment itself: no copy of the screen. The last copy of the lease frees it.
        seg->lent.store(true, std::memory_order_relaxed);
        out.width = seg->image->width;
        out.height = seg->image->height;
        out.format = PixelFormat::BGRX32;
        out.stride = seg->image->bytes_per_line;
        out.lent = std::shared_ptr<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(seg->image->data),
            [held = seg](const std::uint8_t*) {
                held->lent.store(false, std::memory_order_release);
            });
        out.lent_bytes = seg->bytes();
        return true;
    }
    if (output == Output::Rgb) {
        image_to_rgb(m.display, seg->image, out);
    } else {
        image_to_native(m.display, seg->image, out);
    }
    return true;
}

namespace {

class X11Screen final : public Screen {
public:
    explicit X11Screen(bool use_shm) : use_shm_(use_shm) {}

    std::vector<Monitor> monitors() override {
        std::lock_guard lock(mutex_);
        std::vector<Monitor> out = root_monitors(conn_.get());
        auto [px, py] = origin_of(out);
        for (Monitor& m : out) {
            m.x -= px;
            m.y -= py;
        }
        return out;
    }

    Status capture(RgbImage& out, int& origin_x, int& origin_y) override {
        std::lock_guard lock(mutex_);
        Display* d = conn_.get();
        if (!d) {
            return Status::failure("no X display");
        }
        std::vector<Monitor> mons = root_monitors(d);
        // The bounding box of the monitors, kept inside the root window.
        const Rect box = bounding_box(mons);
        int screen = DefaultScreen(d);
        const int x1 = std::max(box.x, 0);
        const int y1 = std::max(box.y, 0);
        const int x2 = std::min(box.x + box.width, DisplayWidth(d, screen));
        const int y2 = std::min(box.y + box.height, DisplayHeight(d, screen));
        if (x2 <= x1 || y2 <= y1) {
            return Status::failure("the monitors lie outside the screen");
        }
        const int w = x2 - x1, h = y2 - y1;
        int screen_no = DefaultScreen(d);
        bool done = use_shm_ && shm_.read(DefaultRootWindow(d), DefaultVisual(d, screen_no),
                                          DefaultDepth(d, screen_no), x1, y1, w, h, out,
                                          ShmReader::Output::Lent);
        if (!done) {
            Status st = capture_plain(d, x1, y1, w, h, out);
            if (!st) {
                return st;
            }
        }
        auto [px, py] = origin_of(mons);
        origin_x = x1 - px;
        origin_y = y1 - py;
        return Status::success();
    }

    bool uses_shm() {
        std::lock_guard lock(mutex_);
        return use_shm_ && !shm_.broken();
    }

private:
    static std::pair<int, int> origin_of(const std::vector<Monitor>& mons) {
        for (const Monitor& m : mons) {
            if (m.primary) {
                return {m.x, m.y};
            }
        }
        return {0, 0};
    }

    Status capture_plain(Display* d, int x, int y, int w, int h, RgbImage& out) {
        ErrorTrap trap(d);
        XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w),
                                static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (!img || trap.failed()) {
            if (img) {
                XDestroyImage(img);
            }
            return Status::failure("XGetImage of the screen failed");
        }
        image_to_native(d, img, out);
        XDestroyImage(img);
        return Status::success();
    }

    Connection conn_;
    std::mutex mutex_;
    const bool use_shm_;
    ShmReader shm_{conn_.get()};
};

}  // namespace

std::unique_ptr<Screen> make_screen(bool use_shm) {
    return std::make_unique<X11Screen>(use_shm);
}

}  // namespace zerivo::platform::x11

namespace zerivo::platform {

bool x11_capture_uses_shm(Screen& screen) {
    auto* s = dynamic_cast<x11::X11Screen*>(&screen);
    return s && s->uses_shm();
}

}  // namespace zerivo::platform
