// Top-level windows through the window manager's standard hints, and the capture of one
// window's own pixels through Composite redirection (valid even while it is covered).
#include "platform/x11/x11_internal.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#undef Status  // Xlib's macro would rewrite the seam's Status type

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/foreground.h"
#include "platform/thread_stop.h"

namespace zerivo::platform::x11 {

namespace {

// Lists, inspects, captures and activates top-level windows over one X connection. Public methods
// take the mutex, directly or through on_live_window, then call private helpers that expect it to
// be held already. Those helpers read window properties through read_property, using the atoms
// loaded once in the constructor, and build positions relative to the primary monitor. A capture
// finds the frame around a client, redirects it through Composite once, remembers the pair in
// frames_, and reads the pixels through shared memory or plain XGetImage. Windows can close
// between two requests, so X errors are trapped and existence is checked again afterwards.
struct Atoms {
    Atom client_list, client_list_stacking, wm_name_utf8, utf8_string, frame_extents, wm_state,
        state_hidden, state_above, active_window, icccm_state, wm_pid;
    // False for only_if_exists creates a name nobody has used yet, so a missing hint shows up as
    // an absent property and not as a None atom. Atoms belong to the server behind this
    // connection, so one load per connection is enough.
    void load(Display* d) {
        client_list = XInternAtom(d, "_NET_CLIENT_LIST", False);
        client_list_stacking = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
        wm_name_utf8 = XInternAtom(d, "_NET_WM_NAME", False);
        utf8_string = XInternAtom(d, "UTF8_STRING", False);
        frame_extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
        wm_state = XInternAtom(d, "_NET_WM_STATE", False);
        state_hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
        state_above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
        active_window = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        icccm_state = XInternAtom(d, "WM_STATE", False);
        wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    }
};

// One property as raw items (format 8 bytes, format 32 longs); absent when missing or when
// the window is gone.
struct Property {
    Atom type = None;
    // Decides which vector is filled: 8 fills bytes, 32 fills longs, and for 16 both stay empty.
    int format = 0;
    std::vector<unsigned char> bytes;
    std::vector<long> longs;
};

// A property stored under a type other than the one asked for comes back with its real type and no
// items. A present result can therefore hold empty vectors, and callers that index an item check
// the size first.
std::optional<Property> read_property(Display* d, Window w, Atom name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap(d);
    // The length counts 32-bit units, so 1 << 20 reads at most 4 MiB; anything beyond that is cut
    // off.
    int rc = XGetWindowProperty(d, w, name, 0, 1 << 20, False, type, &actual, &format, &count,
                                &after, &data);
    // A missing property is not an X error: the call succeeds and reports the type None, which is
    // why that is tested separately.
    bool bad = trap.failed() || rc != Success || actual == None;
    std::optional<Property> out;
    if (!bad && data) {
        Property p;
        p.type = actual;
        p.format = format;
        if (format == 32) {
            const long* l = reinterpret_cast<const long*>(data);  // Xlib widens to long
            p.longs.assign(l, l + count);
        } else if (format == 8) {
            p.bytes.assign(data, data + count);
        }
        out = std::move(p);
    }
    // Xlib allocates the buffer even for a property of zero length, so it is freed on the failing
    // path too.
    if (data) {
        XFree(data);
    }
    return out;
}

std::string latin1_to_utf8(const std::vector<unsigned char>& in) {
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 codes equal the Unicode code points, so two bytes are enough for the upper
            // half: 0xE9 gives 0xC0 | 3 = 0xC3 and then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class X11Windows final : public Windows {
public:
    // Without a display the atoms stay zero and composite_ stays false; the methods test the
    // display before using either.
    explicit X11Windows(bool use_shm) : use_shm_(use_shm) {
        if (Display* d = conn_.get()) {
            atoms_.load(d);
            int ev, err, major = 0, minor = 4;
            // Naming a window's pixmap needs Composite 0.2, so a server reporting 0.1 is turned
            // down while 0.2 and 1.0 pass.
            composite_ = XCompositeQueryExtension(d, &ev, &err) &&
                         XCompositeQueryVersion(d, &major, &minor) && (major > 0 || minor >= 2);
        }
    }

    // Keeps the order given by clients(). Windows that close during the walk and windows without a
    // title are left out.
    std::vector<WindowInfo> list() override {
        std::lock_guard lock(mutex_);
        std::vector<WindowInfo> out;
        Display* d = conn_.get();
        if (!d) {
            return out;
        }
        const auto origin = primary_origin(d);
        for (Window w : clients(d)) {
            auto info = info_of(d, w, origin);
            if (info && !info->title.empty()) {
                out.push_back(std::move(*info));
            }
        }
        return out;
    }

    std::optional<WindowInfo> info(WindowId id) override {
        std::lock_guard lock(mutex_);
        Display* d = conn_.get();
        return d ? info_of(d, static_cast<Window>(id), primary_origin(d)) : std::nullopt;
    }

    // Same geometry as info(), without the extra requests for reading and converting the title.
    std::optional<WindowPlace> place(WindowId id) override {
        std::lock_guard lock(mutex_);
        Display* d = conn_.get();
        const auto info =
            d ? info_of(d, static_cast<Window>(id), primary_origin(d), false) : std::nullopt;
        if (!info) {
            return std::nullopt;
        }
        return WindowPlace{info->outer, info->client, info->minimized};
    }

    bool exists(WindowId id) override {
        std::lock_guard lock(mutex_);
        Display* d = conn_.get();
        return d && alive(d, static_cast<Window>(id));
    }

    // On failure the window is looked up once more, so a closed window is reported as gone and not
    // as a read error.
    Status capture(WindowId id, RgbImage& out) override {
        std::lock_guard lock(mutex_);
        Display* d = conn_.get();
        if (!d) {
            return no_display();
        }
        // Few round trips: this runs in the background monitors' loops.
        Window w = static_cast<Window>(id);
        if (minimized(d, w)) {
            return Status::failure("the window is minimised");
        }
        // The remembered frame saves the walk up the window tree. It may be out of date, so the
        // failing paths below erase it and the next capture looks it up afresh.
        auto known = frames_.find(w);
        Window frame = known != frames_.end() ? known->second : frame_of(d, w);
        XWindowAttributes attrs;
        {
            ErrorTrap trap(d);
            int ok = frame ? XGetWindowAttributes(d, frame, &attrs) : 0;
            // The order matters: attrs is filled only when ok is nonzero, so map_state must be
            // tested last.
            if (!ok || trap.failed() || attrs.map_state != IsViewable) {
                frames_.erase(w);
                if (!alive(d, w)) {
                    return gone(id);
                }
                return Status::failure("the window is not shown");
            }
        }
        bool ok = composite_ ? capture_redirected(d, w, frame, attrs, out)
                             : read_image(d, frame, attrs, out);  // covered parts undefined
        if (!ok) {
            frames_.erase(w);
            return alive(d, w) ? Status::failure("reading the window's pixels failed") : gone(id);
        }
        return Status::success();
    }

    // Does nothing to a window that is not minimised, so it is neither activated nor raised.
    Status restore(WindowId id) override {
        return on_live_window(id, [&](Display* d, Window w) {
            if (!minimized(d, w)) {
                return Status::success();
            }
            request_active(d, w);
            XMapWindow(d, w);  // honoured as a de-iconify request where the hint is not supported
            XSync(d, False);
            // A window that closes also ends the wait, since minimized() would find no properties
            // on it and could not tell the two cases apart.
            wait_until([&] { return !alive(d, w) || !minimized(d, w); });
            return alive(d, w) ? Status::success() : gone(id);
        });
    }

    std::optional<WindowId> foreground() override {
        std::lock_guard lock(mutex_);
        Display* d = conn_.get();
        if (!d) {
            return std::nullopt;
        }
        Window w = active(d);
        if (!w) {
            return std::nullopt;
        }
        return static_cast<WindowId>(w);
    }

    Status activate(WindowId id) override {
        return on_live_window(id, [&](Display* d, Window w) {
            // Asked even when the window looks active already: an earlier request for another
            // window that the window manager has not carried out yet would otherwise win.
            if (supports_ewmh(d)) {
                request_active(d, w);
            } else {
                // With no window manager list on the root, the window is raised and focused
                // directly. Focusing a window that is not yet viewable raises an X error; it is
                // dropped here because the wait below judges the outcome.
                ErrorTrap trap(d);
                XMapRaised(d, w);
                XSetInputFocus(d, w, RevertToParent, CurrentTime);
                trap.failed();
            }
            XSync(d, False);
            return await_foreground(
                id, [&] { return active(d) == w; }, [&] { return alive(d, w); },
                "the window manager did not activate the window");
        });
    }

    Status set_topmost(WindowId id, bool on) override {
        return on_live_window(id, [&](Display* d, Window w) {
            // The message holds the action (1 adds, 0 removes), the state, no second state, and
            // source 2 for a pager. Success means the request was sent, not that the window
            // manager carried it out.
            send_client_message(d, w, atoms_.wm_state,
                                {on ? 1L : 0L, static_cast<long>(atoms_.state_above), 0L, 2L, 0L});
            XSync(d, False);
            return Status::success();
        });
    }

private:
    // Runs `act` under the lock on a window that still exists; no display or a closed window
    // give their failure without it.
    template <typename Act>
    Status on_live_window(WindowId id, Act act) {
        // The lock stays held while act runs, including its waits, so other calls on this object
        // block meanwhile. The mutex is not recursive: act may use the private helpers but must
        // not call a public method.
        std::lock_guard lock(mutex_);
        Display* d = conn_.get();
        Window w = static_cast<Window>(id);
        if (!d) {
            return no_display();
        }
        if (!alive(d, w)) {
            return gone(id);
        }
        return act(d, w);
    }

    static Status no_display() { return Status::failure("no X display", ErrorKind::Unsupported); }
    static Status gone(WindowId id) { return window_gone(id); }

    bool alive(Display* d, Window w) {
        if (!w) {
            return false;
        }
        ErrorTrap trap(d);
        XWindowAttributes attrs;
        int ok = XGetWindowAttributes(d, w, &attrs);
        return !trap.failed() && ok;
    }

    // Takes the client list on the root as the sign that a window manager handles these hints.
    bool supports_ewmh(Display* d) {
        return read_property(d, DefaultRootWindow(d), atoms_.client_list, XA_WINDOW).has_value();
    }

    // Top-level client windows, topmost first; without a window manager's list, the mapped
    // children of the root.
    std::vector<Window> clients(Display* d) {
        std::vector<Window> out;
        Window root = DefaultRootWindow(d);
        auto p = read_property(d, root, atoms_.client_list_stacking, XA_WINDOW);
        if (!p) {
            p = read_property(d, root, atoms_.client_list, XA_WINDOW);
        } else {
            // The stacking list runs from bottom to top, hence the reversal. The plain client list
            // is in mapping order and is used as it stands.
            std::reverse(p->longs.begin(), p->longs.end());
        }
        // A list that is present but empty is accepted as the answer; the tree is queried only
        // when neither property exists.
        if (p) {
            for (long v : p->longs) {
                out.push_back(static_cast<Window>(v));
            }
            return out;
        }
        Window root_ret, parent;
        Window* children = nullptr;
        unsigned n = 0;
        ErrorTrap trap(d);
        if (XQueryTree(d, root, &root_ret, &parent, &children, &n)) {
            // Children come bottom to top, so counting down puts the topmost first. The test
            // precedes the decrement: n = 3 visits 2, 1, 0, and n = 0 visits nothing, without
            // unsigned wraparound.
            for (unsigned i = n; i-- > 0;) {
                XWindowAttributes a;
                // Override-redirect windows, such as menus and tooltips, bypass the window manager
                // and are not listed. A child that closed since the query fails the first test and
                // is skipped.
                if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
                    !a.override_redirect) {
                    out.push_back(children[i]);
                }
            }
        }
        if (children) {
            XFree(children);
        }
        trap.failed();
        return out;
    }

    // Prefers the UTF-8 hint, then falls back to WM_NAME, whose stored type decides the
    // conversion. Returns an empty string when nothing usable is set, which makes list() drop the
    // window.
    std::string title(Display* d, Window w) {
        if (auto p = read_property(d, w, atoms_.wm_name_utf8, atoms_.utf8_string);
            p && !p->bytes.empty()) {
            return std::string(p->bytes.begin(), p->bytes.end());
        }
        auto p = read_property(d, w, XA_WM_NAME, AnyPropertyType);
        if (!p || p->bytes.empty()) {
            return {};
        }
        if (p->type == atoms_.utf8_string) {
            return std::string(p->bytes.begin(), p->bytes.end());
        }
        if (p->type == XA_STRING) {
            return latin1_to_utf8(p->bytes);
        }
        // COMPOUND_TEXT and other encodings: Xlib converts them.
        XTextProperty tp{p->bytes.data(), p->type, 8, p->bytes.size()};
        char** list = nullptr;
        int n = 0;
        std::string out;
        // A positive result counts characters that could not be converted and still delivers a
        // list; only negative values are errors.
        if (Xutf8TextPropertyToTextList(d, &tp, &list, &n) >= Success && list) {
            for (int i = 0; i < n; ++i) {
                out += list[i];
            }
            XFreeStringList(list);
        }
        return out;
    }

    // Either hint is enough. A window carrying neither, or one that is gone, counts as not
    // minimised, so callers check existence separately.
    bool minimized(Display* d, Window w) {
        if (auto p = read_property(d, w, atoms_.wm_state, XA_ATOM)) {
            for (long a : p->longs) {
                if (static_cast<Atom>(a) == atoms_.state_hidden) {
                    return true;
                }
            }
        }
        // The WM_STATE property has a type of the same name, so the atom is passed twice.
        auto p = read_property(d, w, atoms_.icccm_state, atoms_.icccm_state);
        return p && !p->longs.empty() && p->longs[0] == IconicState;
    }

    Window active(Display* d) {
        auto p = read_property(d, DefaultRootWindow(d), atoms_.active_window, XA_WINDOW);
        if (p) {
            return p->longs.empty() ? None : static_cast<Window>(p->longs[0]);
        }
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        // PointerRoot means focus follows the pointer and is not a window id, so it is turned into
        // None, which callers read as no active window.
        return focus == PointerRoot ? None : focus;
    }

    // `origin`: the primary monitor's root position, which the seam's coordinates start from.
    // Without `with_title` the title (and owner) are left out.
    std::optional<WindowInfo> info_of(Display* d, Window w, std::pair<int, int> origin,
                                      bool with_title = true) {
        if (!w) {
            return std::nullopt;
        }
        XWindowAttributes attrs;
        int x = 0, y = 0;
        {
            ErrorTrap trap(d);
            Window child;
            // The attributes give a position relative to the parent, often a frame, so the
            // client's corner is translated to root coordinates.
            if (!XGetWindowAttributes(d, w, &attrs) ||
                !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child) ||
                trap.failed()) {
                return std::nullopt;
            }
        }
        WindowInfo info;
        info.id = static_cast<WindowId>(w);
        if (with_title) {
            info.title = title(d, w);
        }
        long left = 0, right = 0, top = 0, bottom = 0;
        if (auto p = read_property(d, w, atoms_.frame_extents, XA_CARDINAL);
            p && p->longs.size() >= 4) {
            left = p->longs[0];
            right = p->longs[1];
            top = p->longs[2];
            bottom = p->longs[3];
        }
        auto [px, py] = origin;
        const int b = attrs.border_width;
        // Example: corner (2025, 130), size 800x600, no border, extents 5, 5, 30, 5 and a primary
        // monitor at (1920, 0) give an outer rectangle at (100, 100) of 810x635, and a client
        // rectangle at (105, 130) of 800x600.
        info.outer.x = x - b - static_cast<int>(left) - px;
        info.outer.y = y - b - static_cast<int>(top) - py;
        info.outer.width = attrs.width + 2 * b + static_cast<int>(left + right);
        info.outer.height = attrs.height + 2 * b + static_cast<int>(top + bottom);
        info.client = Rect{x - px, y - py, attrs.width, attrs.height};
        if (auto p = read_property(d, w, atoms_.wm_pid, XA_CARDINAL); p && !p->longs.empty()) {
            info.pid = p->longs[0];
        }
        info.minimized = minimized(d, w);
        if (!alive(d, w)) {
            return std::nullopt;  // closed while being read
        }
        return info;
    }

    // The root's child holding the window: the frame the window manager drew around it.
    Window frame_of(Display* d, Window w) {
        Window root = DefaultRootWindow(d);
        // Climbs at most 16 levels. A window placed directly under the root is its own frame; the
        // root itself has no parent and gives None.
        for (int depth = 0; depth < 16; ++depth) {
            Window root_ret = None, parent = None;
            Window* children = nullptr;
            unsigned n = 0;
            ErrorTrap trap(d);
            int ok = XQueryTree(d, w, &root_ret, &parent, &children, &n);
            if (children) {
                XFree(children);
            }
            if (!ok || trap.failed() || parent == None) {
                return None;
            }
            if (parent == root) {
                return w;
            }
            w = parent;
        }
        return None;
    }

    // The whole of a window (frame) or of its off-screen pixmap, border included.
    bool read_image(Display* d, Drawable drawable, const XWindowAttributes& attrs, RgbImage& out) {
        // The border counts on both sides: width 800 with a border of 1 asks for 802 columns.
        const auto w = static_cast<unsigned>(attrs.width + 2 * attrs.border_width);
        const auto h = static_cast<unsigned>(attrs.height + 2 * attrs.border_width);
        if (!w || !h) {
            return false;
        }
        ErrorTrap trap(d);
        XImage* img = XGetImage(d, drawable, 0, 0, w, h, AllPlanes, ZPixmap);
        if (!img) {
            trap.failed();
            return false;
        }
        RgbImage tmp;
        image_to_rgb(d, img, tmp);
        XDestroyImage(img);
        // Assigned only once the pixels are converted, so a failed read leaves the caller's image
        // as it was.
        out = std::move(tmp);
        return true;
    }

    bool capture_redirected(Display* d, Window client, Window frame, const XWindowAttributes& attrs,
                            RgbImage& out) {
        // The lookup comes first so that operator[] runs only for a known client and does not
        // insert an empty entry. A changed frame needs its own redirection.
        if (frames_.find(client) == frames_.end() || frames_[client] != frame) {
            ErrorTrap trap(d);
            // Automatic: the server keeps drawing the window on screen as before, and its
            // contents are kept off screen too, where covering windows do not reach.
            XCompositeRedirectWindow(d, frame, CompositeRedirectAutomatic);
            // The off-screen copy starts from what the screen showed; have the window
            // redraw itself into it, and give it a moment to do so (once per window).
            XClearArea(d, client, 0, 0, 0, 0, True);
            // BadAccess from the redirect does not end the capture; whether the pixmap can be
            // named below decides.
            if (trap.failed() && trap.error_code() != BadAccess) {
                return false;
            }
            // Recorded only after the redirect went through, so a failed attempt is repeated by
            // the next capture.
            frames_[client] = frame;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ErrorTrap trap(d);
        // Named anew for each capture because the server gives the window a new pixmap when it is
        // resized or mapped again; an older name would keep showing the old contents.
        Pixmap pixmap = XCompositeNameWindowPixmap(d, frame);
        if (trap.failed()) {
            return false;
        }
        const int w = attrs.width + 2 * attrs.border_width;
        const int h = attrs.height + 2 * attrs.border_width;
        bool ok = (use_shm_ && shm_.read(pixmap, attrs.visual, attrs.depth, 0, 0, w, h, out)) ||
                  read_image(d, pixmap, attrs, out);
        // The name keeps the pixmap's storage alive in the server, so it must be freed on success
        // and failure alike. The pixels have already been copied out by then.
        XFreePixmap(d, pixmap);
        return !trap.failed() && ok;
    }

    // Only sends the request; callers then poll active() or minimized() to see its effect.
    void request_active(Display* d, Window w) {
        // Source 2 (a pager): the window manager honours it without focus-stealing checks,
        // and activation restores a minimised window.
        send_client_message(d, w, atoms_.active_window, {2L, CurrentTime, 0L, 0L, 0L});
    }

    void send_client_message(Display* d, Window w, Atom type, std::array<long, 5> data) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = type;
        ev.xclient.format = 32;
        for (int i = 0; i < 5; ++i) {
            ev.xclient.data.l[i] = data[i];
        }
        ErrorTrap trap(d);
        // Window managers listen on the root with these masks, so the event goes there while
        // xclient.window names the window it concerns.
        XSendEvent(d, DefaultRootWindow(d), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        trap.failed();
    }

    // Must stay declared before shm_, whose initialiser uses it. Destruction runs in reverse, so
    // shm_ detaches its segments while the connection is still open.
    Connection conn_;
    std::mutex mutex_;
    Atoms atoms_{};
    bool composite_ = false;
    // Client -> its redirected frame. Redirection lasts while this connection does.
    std::map<Window, Window> frames_;
    const bool use_shm_;
    ShmReader shm_{conn_.get()};
};

}  // namespace

// Creation succeeds without a display too: queries then come back empty, and captures and actions
// fail as Unsupported.
std::unique_ptr<Windows> make_windows(bool use_shm) {
    return std::make_unique<X11Windows>(use_shm);
}

}  // namespace zerivo::platform::x11
