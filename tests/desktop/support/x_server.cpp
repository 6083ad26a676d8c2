#include "support/x_server.h"

#include <X11/Xlib.h>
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
    RROutput output = res && res->noutput > 0 ? res->outputs[0] : None;
    if (res) {
        XRRFreeScreenResources(res);
    }
    for (const MonitorSpec& spec : monitors) {
        bool takes_output = spec.primary && output != None;
        XRRMonitorInfo* m = XRRAllocateMonitor(d, takes_output ? 1 : 0);
        m->name = XInternAtom(d, spec.name.c_str(), False);
        m->primary = spec.primary ? True : False;
        m->automatic = False;
        m->x = spec.x;
        m->y = spec.y;
        m->width = spec.width;
        m->height = spec.height;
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

}  // namespace zerivo::desktop
