// Monitors (EnumDisplayMonitors with each monitor's DPI) and capture of the whole virtual
// screen into a DIB section kept between captures, handed over as BGRX rows as Windows wrote
// them.
#include "platform/win32/win32_internal.h"

#include <cstring>
#include <mutex>

namespace zerivo::platform::win32 {

namespace {

// Lists the monitors and copies the whole virtual screen into an RgbImage. For the list, this
// callback gathers handles into the vector passed through its data argument, and each handle is
// then read and filtered by monitors_from_readings. A capture sizes the kept bitmap with
// ensure_buffer, blits the screen into it and copies the rows out, so the caller's image never
// points into the bitmap. The mutex guards that bitmap and its device context, which captures
// share; listing monitors touches no member and takes no lock.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
    return TRUE;
}

class Win32Screen final : public Screen {
public:
    ~Win32Screen() override { release(); }

    std::vector<Monitor> monitors() override {
        // Stays alive to the end of the method, so that rectangles and DPI are all read under the
        // same awareness; capture does the same for its geometry and blit.
        PhysicalPixels physical;
        std::vector<HMONITOR> handles;
        EnumDisplayMonitors(nullptr, nullptr, collect_monitor,
                            reinterpret_cast<LPARAM>(&handles));
        std::vector<MonitorReading> readings;
        for (HMONITOR h : handles) {
            MONITORINFO info{};
            info.cbSize = sizeof info;
            MonitorReading r;
            // Fails for a monitor unplugged since the enumeration; that one is left out.
            r.read = GetMonitorInfoW(h, &info) != 0;
            r.left = info.rcMonitor.left;
            r.top = info.rcMonitor.top;
            r.right = info.rcMonitor.right;
            r.bottom = info.rcMonitor.bottom;
            r.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
            r.dpi = r.read ? monitor_dpi(h) : 0;
            readings.push_back(r);
        }
        return monitors_from_readings(readings, system_dpi());
    }

    Status capture(RgbImage& out, int& origin_x, int& origin_y) override {
        // Held until the pixels are copied out, since another capture could otherwise overwrite or
        // free the bitmap in between.
        std::lock_guard lock(mutex_);
        PhysicalPixels physical;
        const Rect vs = virtual_screen();
        if (vs.width <= 0 || vs.height <= 0) {
            return Status::failure("Windows reports no screen to capture");
        }
        if (!ensure_buffer(vs.width, vs.height)) {
            return Status::failure("cannot make a capture buffer: " + error_text(GetLastError()));
        }
        HDC screen = GetDC(nullptr);
        if (!screen) {
            return Status::failure("cannot read the screen: " + error_text(GetLastError()));
        }
        // CAPTUREBLT: layered windows (overlays, tooltips) are part of what the user sees.
        const BOOL ok = BitBlt(memory_dc_, 0, 0, vs.width, vs.height, screen, vs.x, vs.y,
                               SRCCOPY | CAPTUREBLT);
        // Saved at once because ReleaseDC may change the thread's last error.
        const DWORD err = GetLastError();
        ReleaseDC(nullptr, screen);
        if (!ok) {
            // The secure desktop (lock screen, elevation prompt) cannot be read.
            return Status::failure("reading the screen failed: " + error_text(err));
        }
        // GDI may batch drawing calls; the flush makes sure the blit has reached the bitmap before
        // its memory is read directly.
        GdiFlush();
        // The cast comes first so that the whole product is computed as size_t. At 32 bits a
        // pixel, DIB rows need no padding, so 1920 x 1080 takes exactly 8294400 bytes and one
        // memcpy covers all rows.
        const std::size_t bytes = static_cast<std::size_t>(vs.width) * 4 * vs.height;
        out.drop_lent();
        out.width = vs.width;
        out.height = vs.height;
        out.format = PixelFormat::BGRX32;
        out.stride = vs.width * 4;
        out.pixels.resize(bytes);
        std::memcpy(out.pixels.data(), bits_, bytes);
        // Image pixel (0, 0) is this desktop position, which is negative when a monitor lies left
        // of or above the primary one. The error returns all come earlier, leaving the image and
        // origin as the caller passed them.
        origin_x = vs.x;
        origin_y = vs.y;
        return Status::success();
    }

private:
    bool ensure_buffer(int width, int height) {
        // The bitmap is rebuilt only when the virtual screen's size changes; a change of origin
        // alone keeps it.
        if (bitmap_ && width == width_ && height == height_) {
            return true;
        }
        release();
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;  // top-down rows
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        memory_dc_ = CreateCompatibleDC(nullptr);
        if (!memory_dc_) {
            return false;
        }
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(memory_dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap_ || !bits) {
            release();
            return false;
        }
        // The context's original bitmap is kept so that release() can put it back.
        previous_ = SelectObject(memory_dc_, bitmap_);
        bits_ = static_cast<const std::uint8_t*>(bits);
        width_ = width;
        height_ = height;
        return true;
    }

    // Also cleans up a half-built buffer, hence the null checks. The order matters: a bitmap
    // cannot be deleted while selected into a context, so the old one goes back first. Clearing
    // the fields makes a repeated call harmless and forces the next ensure_buffer to rebuild.
    void release() {
        if (memory_dc_ && previous_) {
            SelectObject(memory_dc_, previous_);
        }
        if (bitmap_) {
            DeleteObject(bitmap_);
        }
        if (memory_dc_) {
            DeleteDC(memory_dc_);
        }
        memory_dc_ = nullptr;
        bitmap_ = nullptr;
        previous_ = nullptr;
        bits_ = nullptr;
        width_ = height_ = 0;
    }

    std::mutex mutex_;
    HDC memory_dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    // Points into memory owned by bitmap_ and is valid only until that is deleted.
    const std::uint8_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace

std::unique_ptr<Screen> make_screen() {
    return std::make_unique<Win32Screen>();
}

}  // namespace zerivo::platform::win32
