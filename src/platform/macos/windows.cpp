// Top-level windows through Quartz's window list (ids, owners, frames, titles), covered-window
// capture through the window server, and activation through the accessibility interface: the
// owning application is made frontmost and the window raised. Quartz reports a window's frame
// only, so the client rectangle is the frame. Titles need the screen-recording permission;
// without it a window goes by its program's name and says so.
#include <cmath>

#include "platform/foreground.h"
#include "platform/macos/macos_internal.h"

namespace zerivo::platform::macos {

namespace {

// What the list says of one window, in points.
struct Listed {
    CGWindowID id = 0;
    std::int64_t layer = 0;
    std::int64_t pid = 0;
    CGRect frame{};
    std::optional<std::string> title;  // absent: withheld
    std::string owner;
    bool on_screen = false;
};

std::optional<Listed> read_entry(CFDictionaryRef entry) {
    Listed w;
    const auto number = number_in(entry, kCGWindowNumber);
    if (!number || *number <= 0) {
        return std::nullopt;
    }
    w.id = static_cast<CGWindowID>(*number);
    w.layer = number_in(entry, kCGWindowLayer).value_or(0);
    w.pid = number_in(entry, kCGWindowOwnerPID).value_or(0);
    const void* bounds = CFDictionaryGetValue(entry, kCGWindowBounds);
    if (bounds == nullptr || CFGetTypeID(bounds) != CFDictionaryGetTypeID() ||
        !CGRectMakeWithDictionaryRepresentation(static_cast<CFDictionaryRef>(bounds), &w.frame)) {
        return std::nullopt;
    }
    w.title = to_utf8(CFDictionaryGetValue(entry, kCGWindowName));
    w.owner = to_utf8(CFDictionaryGetValue(entry, kCGWindowOwnerName)).value_or("");
    // The server leaves the key out for a window that is not on screen (minimised, hidden).
    w.on_screen = boolean_in(entry, kCGWindowIsOnscreen).value_or(false);
    return w;
}

std::vector<Listed> window_list(CGWindowListOption option, CGWindowID relative) {
    std::vector<Listed> out;
    CfRef<CFArrayRef> list(CGWindowListCopyWindowInfo(option, relative));
    if (!list) {
        return out;
    }
    const CFIndex count = CFArrayGetCount(list.get());
    for (CFIndex i = 0; i < count; ++i) {
        const void* item = CFArrayGetValueAtIndex(list.get(), i);
        if (item == nullptr || CFGetTypeID(item) != CFDictionaryGetTypeID()) {
            continue;
        }
        if (auto w = read_entry(static_cast<CFDictionaryRef>(item))) {
            out.push_back(std::move(*w));
        }
    }
    return out;
}

std::optional<Listed> listed(WindowId id) {
    if (id == 0 || id > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    for (Listed& w : window_list(kCGWindowListOptionIncludingWindow, static_cast<CGWindowID>(id))) {
        if (w.id == id) {
            return w;
        }
    }
    return std::nullopt;
}

WindowInfo to_info(const Listed& w, const std::vector<DisplayGeometry>& displays) {
    WindowInfo info;
    info.id = w.id;
    info.title_hidden = !w.title.has_value();
    info.title = w.title ? *w.title : w.owner;
    info.outer = to_pixel_rect(displays, w.frame);
    info.client = info.outer;
    info.pid = w.pid;
    info.minimized = !w.on_screen;
    return info;
}

Status no_accessibility() {
    return Status::failure(std::string(NO_ACCESSIBILITY) + "：macOS 不允许本程序切换窗口",
                           ErrorKind::PermissionDenied);
}

// How long an accessibility request waits for its program's answer. A responsive program
// answers within milliseconds; the system's own wait (about 6 s) would hold a stopped worker,
// and the GUI thread joining it, that long on a program that hangs, or on our own program,
// whose main thread is the one joining.
constexpr float AX_ANSWER_TIMEOUT_S = 0.3f;

// An accessibility call's failure as the seam says it.
Status ax_failure(AXError error, const std::string& what) {
    if (error == kAXErrorAPIDisabled) {
        return no_accessibility();
    }
    if (error == kAXErrorInvalidUIElement) {
        return Status::failure(what + ": the window no longer exists", ErrorKind::Gone);
    }
    if (error == kAXErrorCannotComplete) {
        return Status::failure(what + " failed: the program does not answer (busy or hung)");
    }
    return Status::failure(what + " failed (accessibility error " + std::to_string(error) + ")");
}

bool near(double a, double b) {
    return std::fabs(a - b) < 1.0;
}

// The accessibility element of a listed window: among its application's windows, the one with
// its frame (and its title, where the list gave one).
class AxWindow {
public:
    static std::pair<std::optional<AxWindow>, Status> find(const Listed& w) {
        AxWindow found;
        found.app_ = CfRef<AXUIElementRef>(AXUIElementCreateApplication(static_cast<pid_t>(w.pid)));
        if (!found.app_) {
            return {std::nullopt, Status::failure("no accessibility element for the program")};
        }
        CFTypeRef value = nullptr;
        const AXError error =
            AXUIElementCopyAttributeValue(found.app_.get(), attr("AXWindows").get(), &value);
        CfRef<CFTypeRef> windows(value);
        if (error != kAXErrorSuccess) {
            return {std::nullopt, ax_failure(error, "listing the program's windows")};
        }
        if (!windows || CFGetTypeID(windows.get()) != CFArrayGetTypeID()) {
            return {std::nullopt, Status::failure("the program lists no windows")};
        }
        auto array = static_cast<CFArrayRef>(windows.get());
        const CFIndex count = CFArrayGetCount(array);
        for (CFIndex i = 0; i < count; ++i) {
            auto element = static_cast<AXUIElementRef>(CFArrayGetValueAtIndex(array, i));
            if (element != nullptr && matches(element, w)) {
                CFRetain(element);
                found.window_ = CfRef<AXUIElementRef>(element);
                return {std::move(found), Status::success()};
            }
        }
        return {std::nullopt, Status::failure("the program does not show this window to the "
                                              "accessibility interface")};
    }

    AXUIElementRef app() const { return app_.get(); }
    AXUIElementRef window() const { return window_.get(); }

    // An attribute's or action's name, for the length of one call.
    static CfRef<CFStringRef> attr(const char* name) { return cf_string(name); }

private:
    static bool matches(AXUIElementRef element, const Listed& w) {
        CGPoint position{};
        CGSize size{};
        if (!read_value(element, "AXPosition", kAXValueCGPointType, &position) ||
            !read_value(element, "AXSize", kAXValueCGSizeType, &size)) {
            return false;
        }
        if (!near(position.x, w.frame.origin.x) || !near(position.y, w.frame.origin.y) ||
            !near(size.width, w.frame.size.width) || !near(size.height, w.frame.size.height)) {
            return false;
        }
        if (!w.title) {
            return true;
        }
        CFTypeRef title = nullptr;
        if (AXUIElementCopyAttributeValue(element, attr("AXTitle").get(), &title) !=
            kAXErrorSuccess) {
            return true;  // no title to compare: the frame decides
        }
        CfRef<CFTypeRef> owned(title);
        return to_utf8(title).value_or(*w.title) == *w.title;
    }

    static bool read_value(AXUIElementRef element, const char* name, AXValueType type, void* out) {
        CFTypeRef value = nullptr;
        if (AXUIElementCopyAttributeValue(element, attr(name).get(), &value) != kAXErrorSuccess ||
            value == nullptr) {
            return false;
        }
        CfRef<CFTypeRef> owned(value);
        return AXValueGetValue(static_cast<AXValueRef>(value), type, out) != 0;
    }

    CfRef<AXUIElementRef> app_;
    CfRef<AXUIElementRef> window_;
};

class MacWindows final : public Windows {
public:
    MacWindows() {
        // On the system-wide element the timeout holds for every element this process makes.
        CfRef<AXUIElementRef> system(AXUIElementCreateSystemWide());
        if (system) {
            AXUIElementSetMessagingTimeout(system.get(), AX_ANSWER_TIMEOUT_S);
        }
    }

    std::vector<WindowInfo> list() override {
        const auto displays = current_displays();
        std::vector<WindowInfo> out;
        for (const Listed& w :
             window_list(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements,
                         kCGNullWindowID)) {
            // Layer 0 holds the programs' own windows; menus, the Dock and overlays lie above.
            if (w.layer != 0) {
                continue;
            }
            WindowInfo info = to_info(w, displays);
            if (!info.title.empty()) {
                out.push_back(std::move(info));
            }
        }
        return out;
    }

    std::optional<WindowInfo> info(WindowId id) override {
        const auto w = listed(id);
        if (!w) {
            return std::nullopt;
        }
        return to_info(*w, current_displays());
    }

    std::optional<WindowPlace> place(WindowId id) override {
        const auto w = listed(id);
        if (!w) {
            return std::nullopt;
        }
        const WindowInfo info = to_info(*w, current_displays());
        return WindowPlace{info.outer, info.client, info.minimized};
    }

    bool exists(WindowId id) override { return listed(id).has_value(); }

    Status capture(WindowId id, RgbImage& out) override {
        const auto w = listed(id);
        if (!w) {
            return window_gone(id);
        }
        if (!w->on_screen) {
            return Status::failure("the window is minimised");
        }
        if (!CGPreflightScreenCaptureAccess()) {
            return Status::failure(NO_SCREEN_RECORDING, ErrorKind::PermissionDenied);
        }
        CfRef<CGImageRef> image(CGWindowListCreateImage(
            CGRectNull, kCGWindowListOptionIncludingWindow, static_cast<CGWindowID>(id),
            kCGWindowImageBoundsIgnoreFraming | kCGWindowImageBestResolution));
        if (!image) {
            return exists(id) ? Status::failure("macOS gave no image of the window")
                              : window_gone(id);
        }
        RgbImage copy;
        if (!copy_image(image.get(), copy)) {
            return Status::failure(
                "macOS gave the window in a pixel layout this program does "
                "not read");
        }
        out = std::move(copy);
        return Status::success();
    }

    Status restore(WindowId id) override {
        const auto w = listed(id);
        if (!w) {
            return window_gone(id);
        }
        if (w->on_screen) {
            return Status::success();
        }
        if (!AXIsProcessTrusted()) {
            return no_accessibility();
        }
        auto [ax, found] = AxWindow::find(*w);
        if (!ax) {
            return exists(id) ? found : window_gone(id);
        }
        const AXError error = AXUIElementSetAttributeValue(
            ax->window(), AxWindow::attr("AXMinimized").get(), kCFBooleanFalse);
        return error == kAXErrorSuccess ? Status::success()
                                        : ax_failure(error, "restoring the window from the Dock");
    }

    std::optional<WindowId> foreground() override {
        // The list runs front to back: the first window of layer 0 is the one in front.
        for (const Listed& w :
             window_list(kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements,
                         kCGNullWindowID)) {
            if (w.layer == 0) {
                return w.id;
            }
        }
        return std::nullopt;
    }

    Status activate(WindowId id) override {
        const auto w = listed(id);
        if (!w) {
            return window_gone(id);
        }
        if (!AXIsProcessTrusted()) {
            return no_accessibility();
        }
        auto [ax, found] = AxWindow::find(*w);
        if (!ax) {
            return exists(id) ? found : window_gone(id);
        }
        // The program first (it brings its windows forward), then this window above its own.
        AXError error = AXUIElementSetAttributeValue(ax->app(), AxWindow::attr("AXFrontmost").get(),
                                                     kCFBooleanTrue);
        if (error == kAXErrorSuccess) {
            error = AXUIElementPerformAction(ax->window(), AxWindow::attr("AXRaise").get());
        }
        if (error == kAXErrorSuccess) {
            AXUIElementSetAttributeValue(ax->window(), AxWindow::attr("AXMain").get(),
                                         kCFBooleanTrue);
        }
        if (error != kAXErrorSuccess) {
            return exists(id) ? ax_failure(error, "bringing the window to the front")
                              : window_gone(id);
        }
        return await_foreground(
            id, [&] { return foreground() == id; }, [&] { return exists(id); },
            "macOS did not bring the window to the front");
    }

    Status set_topmost(WindowId id, bool) override {
        if (!exists(id)) {
            return window_gone(id);
        }
        return Status::failure("macOS 不允许把其他程序的窗口置顶", ErrorKind::Unsupported);
    }
};

}  // namespace

std::unique_ptr<Windows> make_windows() {
    return std::make_unique<MacWindows>();
}

}  // namespace zerivo::platform::macos
