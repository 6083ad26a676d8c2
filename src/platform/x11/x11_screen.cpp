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
#include <mutex>

namespace zerivo::platform::x11 {

namespace {

// Captures the area spanned by the monitors as packed RGB, and reports positions relative to the
// primary monitor's corner. A capture computes the bounding box in root coordinates, tries the
// shared segment, and falls back to a plain image read within the same call; both routes end in
// image_to_rgb(). The connection, the segment and its image header are shared state, and one mutex
// serialises the public calls on them. The segment lives until the captured size changes, shared
// memory fails or the screen is destroyed.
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

// Scales one colour channel to 8 bits. Wider channels drop their low bits: 10-bit 1023 >> 2 is
// 255. Narrower ones are stretched over the full range: with mask 0xF800 the channel has 5 bits,
// so 31 gives 31 * 255 / 31 = 255 and 16 gives 131. The early return for an empty mask also keeps
// the divisor from being zero.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (!mask) {
        return 0;
    }
    unsigned long v = (pixel & mask) >> mask_shift(mask);
    int bits = mask_bits(mask);
    return static_cast<std::uint8_t>(bits >= 8 ? v >> (bits - 8) : v * 255 / ((1UL << bits) - 1));
}

}  // namespace

void image_to_rgb(Display* display, XImage* img, RgbImage& out) {
    // The masks are stored in the image itself, so the reused shared-memory image needs this at
    // most once.
    if (!img->red_mask && !img->green_mask && !img->blue_mask) {
        Visual* v = DefaultVisual(display, DefaultScreen(display));
        img->red_mask = v->red_mask;
        img->green_mask = v->green_mask;
        img->blue_mask = v->blue_mask;
    }
    out.width = img->width;
    out.height = img->height;
    // Rows are packed without padding, three bytes per pixel. The cast comes first so that the
    // product is computed in size_t rather than int.
    out.pixels.resize(static_cast<std::size_t>(img->width) * img->height * 3);
    std::uint8_t* dst = out.pixels.data();
    const bool common = img->bits_per_pixel == 32 && img->byte_order == LSBFirst &&
                        img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
                        img->blue_mask == 0xFF;
    // In this layout pixel 0x00112233 lies in memory as 33 22 11 00, so red is at byte 2 and blue
    // at byte 0. Each row starts from bytes_per_line because the server may pad rows.
    if (common) {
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
            // Slow path for other depths and byte orders: XGetPixel hides the layout and channel()
            // applies the masks.
            unsigned long p = XGetPixel(img, x, y);
            dst[0] = channel(p, img->red_mask);
            dst[1] = channel(p, img->green_mask);
            dst[2] = channel(p, img->blue_mask);
        }
    }
}

namespace {

class X11Screen final : public Screen {
public:
    explicit X11Screen(bool use_shm) : use_shm_(use_shm) {}
    // The segment is released here, while conn_ is still open, because the server has to be told
    // to detach.
    ~X11Screen() override { release_shm(); }

    std::vector<Monitor> monitors() override {
        std::lock_guard lock(mutex_);
        std::vector<Monitor> out = root_monitors(conn_.get());
        // With the primary at root x = 1920 and another monitor at 0, the results are 0 and -1920.
        // Negative coordinates are therefore normal.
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
        int x1 = mons[0].x, y1 = mons[0].y;
        int x2 = x1 + mons[0].width, y2 = y1 + mons[0].height;
        for (const Monitor& m : mons) {
            x1 = std::min(x1, m.x);
            y1 = std::min(y1, m.y);
            x2 = std::max(x2, m.x + m.width);
            y2 = std::max(y2, m.y + m.height);
        }
        int screen = DefaultScreen(d);
        // XGetImage rejects a rectangle that reaches outside the root window, so the box is
        // clipped before either capture route sees it.
        x1 = std::max(x1, 0);
        y1 = std::max(y1, 0);
        x2 = std::min(x2, DisplayWidth(d, screen));
        y2 = std::min(y2, DisplayHeight(d, screen));
        if (x2 <= x1 || y2 <= y1) {
            return Status::failure("the monitors lie outside the screen");
        }
        const int w = x2 - x1, h = y2 - y1;
        // A failed shared-memory attempt costs no frame, since the plain read below covers the
        // same rectangle.
        bool done = use_shm_ && !shm_broken_ && capture_shm(d, x1, y1, w, h, out);
        if (!done) {
            Status st = capture_plain(d, x1, y1, w, h, out);
            if (!st) {
                return st;
            }
        }
        auto [px, py] = origin_of(mons);
        // Tells the caller where pixel (0, 0) of the image lies: a box starting at root x = 0 with
        // the primary at 1920 gives -1920. Both origins are left untouched when the capture fails.
        origin_x = x1 - px;
        origin_y = y1 - py;
        return Status::success();
    }

    // Before the first capture this says only that shared memory is wanted and has not been
    // refused yet.
    bool uses_shm() {
        std::lock_guard lock(mutex_);
        return use_shm_ && !shm_broken_;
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
        image_to_rgb(d, img, out);
        XDestroyImage(img);
        return Status::success();
    }

    // False sends the caller to XGetImage; a server that refuses shared memory (remote,
    // extension missing, segment limits) is not asked again.
    bool capture_shm(Display* d, int x, int y, int w, int h, RgbImage& out) {
        // The image header and the segment are sized for one width and height, so a changed
        // monitor layout needs a new pair.
        if (!shm_image_ || shm_image_->width != w || shm_image_->height != h) {
            release_shm();
            if (!setup_shm(d, w, h)) {
                shm_broken_ = true;
                release_shm();
                return false;
            }
        }
        ErrorTrap trap(d);
        Bool ok = XShmGetImage(d, DefaultRootWindow(d), shm_image_, x, y, AllPlanes);
        if (!ok || trap.failed()) {
            shm_broken_ = true;
            release_shm();
            return false;
        }
        image_to_rgb(d, shm_image_, out);
        return true;
    }

    // May return false with the work half done; the caller must then run release_shm(), which
    // copes with each partial state.
    bool setup_shm(Display* d, int w, int h) {
        if (!XShmQueryExtension(d)) {
            return false;
        }
        int screen = DefaultScreen(d);
        shm_image_ = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap,
                                     nullptr, &shm_, w, h);
        if (!shm_image_) {
            return false;
        }
        // The image was created without data just to learn its row stride, which fixes the segment
        // size: 7680 bytes by 1080 rows is 8,294,400.
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(shm_image_->bytes_per_line) * h,
                            IPC_CREAT | 0600);
        if (shm_.shmid < 0) {
            return false;
        }
        void* addr = shmat(shm_.shmid, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            shmctl(shm_.shmid, IPC_RMID, nullptr);
            shm_.shmid = -1;
            return false;
        }
        shm_.shmaddr = shm_image_->data = static_cast<char*>(addr);
        shm_.readOnly = False;
        ErrorTrap trap(d);
        XShmAttach(d, &shm_);
        // failed() waits until the server has handled the attach request, so the removal mark
        // below cannot overtake it.
        attached_ = !trap.failed();
        // Marked for removal now that both sides hold it: it vanishes with the last detach,
        // even if the process dies.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        return attached_;
    }

    // Safe to repeat and to call after a partial setup, as each step checks what exists and the
    // fields are reset at the end.
    void release_shm() {
        Display* d = conn_.get();
        if (attached_ && d) {
            ErrorTrap trap(d);
            XShmDetach(d, &shm_);
            // Called for its wait, not its result: the server has let go before the memory is
            // unmapped here.
            trap.failed();
            attached_ = false;
        }
        if (shm_image_) {
            // The pixels belong to the segment, so the pointer is cleared before the image header
            // is destroyed; shmdt() below unmaps them.
            shm_image_->data = nullptr;
            XDestroyImage(shm_image_);
            shm_image_ = nullptr;
        }
        if (shm_.shmaddr && shm_.shmaddr != reinterpret_cast<char*>(-1)) {
            shmdt(shm_.shmaddr);
        }
        shm_ = XShmSegmentInfo{};
        shm_.shmid = -1;
    }

    Connection conn_;
    std::mutex mutex_;
    const bool use_shm_;
    bool shm_broken_ = false;
    bool attached_ = false;
    XShmSegmentInfo shm_{};
    XImage* shm_image_ = nullptr;
};

}  // namespace

std::unique_ptr<Screen> make_screen(bool use_shm) {
    return std::make_unique<X11Screen>(use_shm);
}

}  // namespace zerivo::platform::x11

namespace zerivo::platform {

bool x11_capture_uses_shm(Screen& screen) {
    // A Screen of another class makes the cast yield null, and the answer is then false.
    auto* s = dynamic_cast<x11::X11Screen*>(&screen);
    return s && s->uses_shm();
}

}  // namespace zerivo::platform
