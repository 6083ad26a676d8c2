#include "support/x_server.h"

#include <X11/Xlib.h>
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

}  // namespace zerivo::desktop
