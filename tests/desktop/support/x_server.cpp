/*
 * Each call works over a display connection of its own, opened, synced and closed within the call,
 * so nothing is kept here between calls. Monitor changes, fake input and window messages are
 * requests sent to the server, while the held keys and buttons are read back from it. The sync
 * before closing makes the server process the requests before the call returns, though other
 * programs may still have to notice the effect.
 */
#include "support/x_server.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace zerivo::desktop {

bool define_monitors(const std::vector<MonitorSpec>& monitors) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return false;
    }
    Window root = DefaultRootWindow(d);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
    // None when the screen has no output; the primary monitor is then defined without one.
    RROutput output = res && res->noutput > 0 ? res->outputs[0] : None;
    if (res) {
        XRRFreeScreenResources(res);
    }
    for (const MonitorSpec& spec : monitors) {
        // An output taken by a defined monitor no longer yields the server's automatic one, which
        // would otherwise stay listed beside the new ones.
        bool takes_output = spec.primary && output != None;
        XRRMonitorInfo* m = XRRAllocateMonitor(d, takes_output ? 1 : 0);
        m->name = XInternAtom(d, spec.name.c_str(), False);
        m->primary = spec.primary ? True : False;
        m->automatic = False;
        m->x = spec.x;
        m->y = spec.y;
        m->width = spec.width;
        m->height = spec.height;
        // Millimetres at about 100 dpi: 1920 pixels give 480 mm.
        m->mwidth = spec.width / 4;
        m->mheight = spec.height / 4;
        if (takes_output) {
            m->outputs[0] = output;
        }
        XRRSetMonitor(d, root, m);
        XFree(m);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

void reset_monitors() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return;
    }
    Window root = DefaultRootWindow(d);
    int n = 0;
    // False also lists inactive monitors.
    XRRMonitorInfo* info = XRRGetMonitors(d, root, False, &n);
    for (int i = 0; i < n; ++i) {
        if (!info[i].automatic) {
            XRRDeleteMonitor(d, root, info[i].name);
        }
    }
    if (info) {
        XRRFreeMonitors(info);
    }
    XSync(d, False);
    XCloseDisplay(d);
}

namespace {

// Without a display `send` never runs, so the two list queries return empty, just as when nothing
// is held.
template <typename F>
bool with_display(F send) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return false;
    }
    const bool ok = send(d);
    XSync(d, False);
    XCloseDisplay(d);
    return ok;
}

}  // namespace

bool user_key(const std::string& keysym_name, bool down) {
    return with_display([&](Display* d) {
        const KeySym sym = XStringToKeysym(keysym_name.c_str());
        // Code 0 covers both an unknown name and a keysym on no key. Shift is not added: where "a"
        // and "A" share a key, both press the same one.
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
        return code != 0 && XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime) != 0;
    });
}

bool user_move(int root_x, int root_y) {
    return with_display(
        [&](Display* d) { return XTestFakeMotionEvent(d, -1, root_x, root_y, CurrentTime) != 0; });
}

bool user_button(unsigned button, bool down) {
    return with_display([&](Display* d) {
        return XTestFakeButtonEvent(d, button, down ? True : False, CurrentTime) != 0;
    });
}

std::vector<std::string> keys_down_on_server() {
    std::vector<std::string> down;
    with_display([&](Display* d) {
        char map[32] = {};
        XQueryKeymap(d, map);
        // One bit per keycode, starting at 8, the lowest X allows: code 38 is bit 6 of byte 4.
        for (int code = 8; code < 256; ++code) {
            if ((map[code / 8] >> (code % 8)) & 1) {
                // Group 0, level 0 gives the unshifted name whatever modifiers are held.
                const KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), 0, 0);
                const char* name = sym == NoSymbol ? nullptr : XKeysymToString(sym);
                down.push_back(name ? name : "keycode" + std::to_string(code));
            }
        }
        return true;
    });
    return down;
}

std::vector<std::string> buttons_down_on_server() {
    std::vector<std::string> down;
    with_display([&](Display* d) {
        Window root_back = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root_back, &child, &rx, &ry, &wx, &wy, &mask);
        const unsigned masks[] = {Button1Mask, Button2Mask, Button3Mask, Button4Mask, Button5Mask};
        for (int i = 0; i < 5; ++i) {
            if (mask & masks[i]) {
                down.push_back("button" + std::to_string(i + 1));
            }
        }
        return true;
    });
    return down;
}

bool request_window_close(unsigned long window) {
    return with_display([&](Display* d) {
        XEvent ev = {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        // An empty event mask delivers to the client that created the window. True means sent, not
        // closed.
        return XSendEvent(d, window, False, NoEventMask, &ev) != 0;
    });
}

}  // namespace zerivo::desktop
