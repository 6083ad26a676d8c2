/*
 * Puts a fixed-size window on the X server over its own connection and records the keys and
 * buttons that reach it. The constructor creates and maps the window, then starts a thread running
 * Impl::run, which repaints, tracks the mapped state and appends to `events`. Callers poll from
 * their own thread: wait_mapped first, then wait_for or events, which work on copies taken under
 * `mutex`. Both sides use the same Display, so Xlib's thread support is switched on before it is
 * opened. close joins the thread before it destroys the window, and the destructor frees the
 * remaining resources after that.
 */
#include "support/test_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace zerivo::desktop {

namespace {

// Builds a pixel value from the visual's channel masks, scaling 8 bits to each mask's width. With
// a 5-bit red mask 0xF800 the shift is 11, and red 230 becomes 230 >> 3 = 28, then 28 << 11 =
// 0xE000; with an 8-bit mask the value is only shifted into place.
unsigned long pixel_of(Visual* v, Rgb c) {
    auto place = [](unsigned long mask, std::uint8_t value) {
        // An empty mask has no set bit for the loop below to stop at.
        if (!mask) {
            return 0UL;
        }
        int shift = 0;
        while (!((mask >> shift) & 1)) {
            ++shift;
        }
        unsigned long bits = mask >> shift;
        int width = 0;
        while ((bits >> width) & 1) {
            ++width;
        }
        unsigned long scaled =
            width >= 8 ? static_cast<unsigned long>(value) << (width - 8) : value >> (8 - width);
        return (scaled << shift) & mask;
    };
    return place(v->red_mask, c.r) | place(v->green_mask, c.g) | place(v->blue_mask, c.b);
}

// Asks `done` before looking at the clock, so it is evaluated at least once even with a timeout of
// zero. It runs on the calling thread.
bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

struct TestWindow::Impl {
    TestWindowOptions options;
    Display* display = nullptr;
    Window window = None;
    GC gc = nullptr;
    Visual* visual = nullptr;
    XImage* image = nullptr;
    std::mutex image_mutex;  // the image is repainted by the event thread and replaced by callers
    std::thread thread;
    std::atomic<bool> hung{false};  // the event thread reads nothing, as a hung program
    std::atomic<bool> stop{false};
    std::atomic<bool> mapped{false};
    // A pipe that cuts the event thread's poll short: run polls the read end, stop_thread writes
    // to the other.
    int wake[2] = {-1, -1};
    mutable std::mutex mutex;
    std::vector<WindowEvent> events;
    Atom frame_extents = None;

    void paint() {
        std::lock_guard lock(image_mutex);
        // Without a pattern there is no image, and the server fills the window with the background
        // colour given at its creation.
        if (image) {
            XPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(image->width),
                      static_cast<unsigned>(image->height));
            XFlush(display);
        }
    }

    // Fills the image from the pattern, creating it on first use.
    void fill_image(const std::function<Rgb(int, int)>& pattern) {
        std::lock_guard lock(image_mutex);
        const int w = options.width, h = options.height;
        if (!image) {
            const int screen = DefaultScreen(display);
            gc = XCreateGC(display, window, 0, nullptr);
            // Allocated with malloc because XDestroyImage releases the data with free. Four bytes
            // per pixel are enough for every format up to 32 bits per pixel.
            char* data = static_cast<char*>(std::malloc(static_cast<std::size_t>(w) * h * 4));
            image = XCreateImage(display, visual,
                                 static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                                 data, static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
        }
        // Each channel lands in its own bits: three small tables instead of a conversion per
        // pixel keep a full repaint cheap.
        unsigned long red[256], green[256], blue[256];
        for (int v = 0; v < 256; ++v) {
            const auto c = static_cast<std::uint8_t>(v);
            red[v] = pixel_of(visual, {c, 0, 0});
            green[v] = pixel_of(visual, {0, c, 0});
            blue[v] = pixel_of(visual, {0, 0, c});
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Rgb c = pattern(x, y);
                XPutPixel(image, x, y, red[c.r] | green[c.g] | blue[c.b]);
            }
        }
    }

    void record(const XEvent& ev) {
        WindowEvent we;
        if (ev.type == KeyPress || ev.type == KeyRelease) {
            XKeyEvent key = ev.xkey;
            char buf[32] = {};
            KeySym sym = NoSymbol;
            // XLookupString applies the modifiers, so Shift with the "a" key gives the keysym "A".
            // It does not terminate the buffer, hence the explicit length when the text is stored.
            int n = XLookupString(&key, buf, sizeof buf - 1, &sym, nullptr);
            we.kind = ev.type == KeyPress ? WindowEvent::Kind::KeyDown : WindowEvent::Kind::KeyUp;
            const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
            // XKeysymToString returns null for a keysym without a name, which a std::string must
            // not be assigned from.
            we.keysym = name ? name : "";
            we.text.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
            we.x = key.x;
            we.y = key.y;
        } else {
            we.kind = ev.type == ButtonPress ? WindowEvent::Kind::ButtonDown
                                             : WindowEvent::Kind::ButtonUp;
            we.button = ev.xbutton.button;
            we.x = ev.xbutton.x;
            we.y = ev.xbutton.y;
        }
        // The moment this thread handled the event, in seconds of the steady clock, not the
        // server's own timestamp. Differences between two events therefore include any delay of
        // this thread.
        we.time = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                      .count();
        std::lock_guard lock(mutex);
        events.push_back(std::move(we));
    }

    void run() {
        while (!stop) {
            // Drains Xlib's queue before polling, since events already read into it no longer make
            // the socket readable. While `hung` is set nothing is read, but the outer loop still
            // sees `stop`, so a hung window can be closed.
            while (!stop && !hung && XPending(display) > 0) {
                XEvent ev;
                XNextEvent(display, &ev);
                switch (ev.type) {
                    case Expose:
                        // A count above zero announces further Expose events; paint redraws the
                        // whole image, so once at the end of the series is enough.
                        if (ev.xexpose.count == 0) {
                            paint();
                        }
                        break;
                    case MapNotify:
                        mapped = true;
                        break;
                    case UnmapNotify:
                        mapped = false;
                        break;
                    case KeyPress:
                    case KeyRelease:
                    case ButtonPress:
                    case ButtonRelease:
                        record(ev);
                        break;
                    default:
                        break;
                }
            }
            pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake[0], POLLIN, 0}};
            // A round trip on a caller's thread, such as the property request in wait_mapped, can
            // move events into Xlib's queue without waking this poll. The 100 ms limit bounds how
            // long they wait there.
            poll(fds, 2, 100);
        }
    }

    void stop_thread() {
        // Makes a second call harmless, as when the destructor runs after an explicit close.
        if (thread.joinable()) {
            // Set before the byte is written, so the woken thread finds it. A failed write only
            // costs the rest of the poll's 100 ms.
            stop = true;
            char c = 1;
            [[maybe_unused]] auto n = write(wake[1], &c, 1);
            thread.join();
        }
    }
};

TestWindow::TestWindow(TestWindowOptions options) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.options = std::move(options);
    // Must come before the display is opened, because the event thread and the callers share that
    // connection.
    XInitThreads();
    m.display = XOpenDisplay(nullptr);
    // Leaves `window` at None, so ok() is false and the methods that need a window return early.
    if (!m.display || pipe2(m.wake, O_CLOEXEC) != 0) {
        return;
    }
    Display* d = m.display;
    int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    m.visual = visual;
    const auto& o = m.options;
    m.window = XCreateSimpleWindow(d, RootWindow(d, screen), o.x, o.y,
                                   static_cast<unsigned>(o.width), static_cast<unsigned>(o.height),
                                   0, BlackPixel(d, screen), pixel_of(visual, o.fill));
    // Selected before the window is mapped, so the first MapNotify and Expose are not missed.
    // StructureNotifyMask is what delivers the map and unmap events.
    XSelectInput(d, m.window,
                 ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                     ButtonReleaseMask | StructureNotifyMask);

    XSizeHints* size = XAllocSizeHints();
    size->flags = USPosition | USSize | PMinSize | PMaxSize | PWinGravity;
    size->win_gravity = StaticGravity;  // the client area, not the frame, goes to (x, y)
    size->x = o.x;
    size->y = o.y;
    // Equal minimum and maximum sizes ask the window manager not to resize the window; the image
    // is created once, at exactly this size.
    size->width = size->min_width = size->max_width = o.width;
    size->height = size->min_height = size->max_height = o.height;
    XSetWMNormalHints(d, m.window, size);
    XFree(size);
    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XSetWMHints(d, m.window, hints);
    XFree(hints);
    Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
    // With this protocol registered, a window manager sends a message for a close request instead
    // of cutting the connection. The event loop ignores that message, so the window stays until
    // close() is called.
    XSetWMProtocols(d, m.window, &delete_window, 1);
    m.frame_extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    // Done before mapping, so the window manager finds the title when it first sees the window.
    set_title(o.title);

    if (o.pattern) {
        // The image has to exist before the window is mapped, so that the first Expose has
        // something to paint.
        m.fill_image(o.pattern);
    }
    XMapRaised(d, m.window);
    XFlush(d);
    // Started last, when all the fields it reads are set. The reference stays valid because Impl
    // lives on the heap.
    m.thread = std::thread([&m] { m.run(); });
}

TestWindow::~TestWindow() {
    // Joins the event thread, which uses the image, the graphics context and the display released
    // below.
    close();
    Impl& m = *impl_;
    if (m.image) {
        XDestroyImage(m.image);
    }
    if (m.display) {
        if (m.gc) {
            XFreeGC(m.display, m.gc);
        }
        XCloseDisplay(m.display);
    }
    for (int fd : m.wake) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool TestWindow::ok() const {
    return impl_->display && impl_->window != None;
}

std::uint64_t TestWindow::id() const {
    return impl_->window;
}

const TestWindowOptions& TestWindow::options() const {
    return impl_->options;
}

Rgb TestWindow::colour_at(int x, int y) const {
    const auto& o = impl_->options;
    return o.pattern ? o.pattern(x, y) : o.fill;
}

bool TestWindow::wait_mapped(int timeout_ms) {
    if (!ok()) {
        return false;
    }
    Impl& m = *impl_;
    // Three conditions must hold together: the MapNotify was handled, the window manager has
    // published the four frame widths, and the client area's corner is at the requested position.
    // Without a window manager that sets _NET_FRAME_EXTENTS this runs into the timeout and returns
    // false.
    return wait_until(
        [&] {
            if (!m.mapped) {
                return false;
            }
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(m.display, m.window, m.frame_extents, 0, 4, False, XA_CARDINAL,
                               &type, &format, &count, &after, &data);
            if (data) {
                XFree(data);
            }
            if (count != 4) {
                return false;
            }
            // Framed is not yet placed: the window manager may still move the frame, and a
            // pointer aimed at the asked position would miss the window.
            int root_x = 0;
            int root_y = 0;
            Window child = None;
            return XTranslateCoordinates(m.display, m.window, DefaultRootWindow(m.display), 0, 0,
                                         &root_x, &root_y, &child) &&
                   root_x == m.options.x && root_y == m.options.y;
        },
        timeout_ms);
}

bool TestWindow::wait_for(const std::function<bool(const std::vector<WindowEvent>&)>& done,
                          int timeout_ms) {
    // Each round hands `done` a fresh copy of everything recorded since the last clear_events, so
    // the predicate may search from the start and runs without the lock held.
    return wait_until([&] { return done(events()); }, timeout_ms);
}

std::vector<WindowEvent> TestWindow::events() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->events;
}

void TestWindow::clear_events() {
    std::lock_guard lock(impl_->mutex);
    impl_->events.clear();
}

void TestWindow::set_title(const std::string& title) {
    Impl& m = *impl_;
    if (!ok()) {
        return;
    }
    m.options.title = title;
    // A legacy window gets only WM_NAME of type STRING; _NET_WM_NAME is left unset, so a reader
    // has to cope with the old property.
    if (m.options.legacy_title) {
        // UTF-8 to Latin-1 (code points below 256 only).
        std::string latin1;
        for (std::size_t i = 0; i < title.size(); ++i) {
            auto c = static_cast<unsigned char>(title[i]);
            if (c < 0x80) {
                latin1 += static_cast<char>(c);
            } else if ((c & 0xE0) == 0xC0 && i + 1 < title.size()) {
                // Joins a two-byte sequence: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, "é". The bytes
                // of longer sequences match neither branch and are dropped.
                latin1 += static_cast<char>(((c & 0x1F) << 6) | (title[++i] & 0x3F));
            }
        }
        XChangeProperty(m.display, m.window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()),
                        static_cast<int>(latin1.size()));
        XFlush(m.display);
        return;
    }
    Atom utf8 = XInternAtom(m.display, "UTF8_STRING", False);
    auto bytes = reinterpret_cast<const unsigned char*>(title.data());
    auto len = static_cast<int>(title.size());
    XChangeProperty(m.display, m.window, XInternAtom(m.display, "_NET_WM_NAME", False), utf8, 8,
                    PropModeReplace, bytes, len);
    XChangeProperty(m.display, m.window, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, len);
    XFlush(m.display);
}

void TestWindow::set_pattern(std::function<Rgb(int x, int y)> pattern) {
    Impl& m = *impl_;
    if (!ok()) {
        return;
    }
    // Filled from the parameter before it is moved into the options, where colour_at looks it up.
    // The options have no lock, so call this and colour_at from the same thread.
    m.fill_image(pattern);
    m.options.pattern = std::move(pattern);
    m.paint();
}

void TestWindow::hang() {
    // Nothing sets this back: from here on the window stays on the screen, but neither repaints
    // nor records input.
    impl_->hung = true;
}

void TestWindow::minimize() {
    if (ok()) {
        // Only a request to the window manager; `mapped` turns false later, when the event thread
        // handles the UnmapNotify.
        XIconifyWindow(impl_->display, impl_->window, DefaultScreen(impl_->display));
        XFlush(impl_->display);
    }
}

void TestWindow::close() {
    Impl& m = *impl_;
    m.stop_thread();
    if (!m.display || m.window == None) {
        return;
    }
    const Window gone = m.window;
    XDestroyWindow(m.display, gone);
    // Waits until the server has processed the destruction, so the client list is not polled too
    // early.
    XSync(m.display, False);
    m.window = None;
    // The server hands the same ids to the next connection; a window created before the
    // window manager has let go of this one would be taken for it.
    Atom clients = XInternAtom(m.display, "_NET_CLIENT_LIST", False);
    wait_until(
        [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(m.display, DefaultRootWindow(m.display), clients, 0, 4096, False,
                               XA_WINDOW, &type, &format, &count, &after, &data);
            bool listed = false;
            for (unsigned long i = 0; data && i < count; ++i) {
                // Xlib returns properties of format 32 as an array of long, even where long has 64
                // bits, so the ids are compared at that width.
                listed |= reinterpret_cast<const long*>(data)[i] == static_cast<long>(gone);
            }
            if (data) {
                XFree(data);
            }
            // Without the property there is no data, nothing counts as listed, and the wait ends
            // at once. A window still listed after two seconds is not reported.
            return !listed;
        },
        2000);
}

}  // namespace zerivo::desktop
