// The platform contract against the X11 backend, in the harness's Xvfb + openbox.
#include <map>

#include "contract/platform_contract.h"
#include "platform/keys.h"
#include "support/test_window.h"
#include "support/x_server.h"

// Last: Xlib's macros (None, Status, Bool) would rewrite names of the headers above.
#include <X11/Xlib.h>

namespace zerivo::contract {
namespace {

// Runs the shared platform contract against a real X11 platform object, with test windows playing
// the other applications. Positions arrive relative to the primary monitor, and origin_ turns them
// into root positions; it stays (0, 0) until a second monitor is added, so the monitor has to come
// before the windows that are to follow the new layout. Windows opened under an id stay in
// windows_, where the later close, key and click calls look them up.
class X11Backend final : public BackendUnderTest {
public:
    X11Backend() : platform_(platform::create_native_platform()) {}
    ~X11Backend() override {
        windows_.clear();
        patterns_.clear();
        // The monitor layout belongs to the X server and would outlive this object, so it is put
        // back here, but only if this backend changed it.
        if (split_) {
            desktop::reset_monitors();
        }
    }

    platform::Platform& platform() override { return *platform_; }

    // Root coordinates start at 0, so the primary moves to (640, 400) to make room. Seen from
    // there the root's corner is (0 - 640, 0 - 400), hence the rectangle returned. On failure
    // origin_ and split_ stay unchanged.
    std::optional<platform::Rect> add_monitor_left_and_above() override {
        // Root layout: the left/upper monitor at the root's corner, the primary below right.
        if (!desktop::define_monitors({{"contract-left", 0, 0, 640, 400, false},
                                       {"contract-primary", 640, 400, 1280, 680, true}})) {
            return std::nullopt;
        }
        split_ = true;
        origin_ = {640, 400};
        return platform::Rect{-640, -400, 640, 400};
    }

    bool show_pattern(platform::Rect r, Colour c) override {
        auto win = std::make_unique<desktop::TestWindow>(
            desktop::TestWindowOptions{.title = "contract pattern",
                                       .x = r.x + origin_.first,
                                       .y = r.y + origin_.second,
                                       .width = r.width,
                                       .height = r.height,
                                       .fill = {c[0], c[1], c[2]}});
        const bool ok = win->ok() && win->wait_mapped();
        // Kept even when mapping failed; the pattern stays up until the backend is destroyed.
        patterns_.push_back(std::move(win));
        return ok;
    }

    std::optional<platform::WindowId> open_window(const std::string& title, platform::Rect client,
                                                  Colour fill) override {
        auto win = std::make_unique<desktop::TestWindow>(
            desktop::TestWindowOptions{.title = title,
                                       .x = client.x + origin_.first,
                                       .y = client.y + origin_.second,
                                       .width = client.width,
                                       .height = client.height,
                                       .fill = {fill[0], fill[1], fill[2]}});
        if (!win->ok() || !win->wait_mapped()) {
            return std::nullopt;
        }
        // Read before the move below, which leaves win empty.
        const platform::WindowId id = win->id();
        windows_[id] = std::move(win);
        return id;
    }

    std::optional<platform::WindowId> open_unanswering_window(const std::string& title,
                                                              platform::Rect client,
                                                              Colour fill) override {
        const auto id = open_window(title, client, fill);
        if (id) {
            windows_[*id]->hang();
        }
        return id;
    }

    // The entry stays in windows_ after closing, and an unknown id is ignored.
    void close_window(platform::WindowId id) override {
        if (auto it = windows_.find(id); it != windows_.end()) {
            it->second->close();
        }
    }

    // The window records keysym names, so the synthesiser's name goes through the key table first:
    // "enter" has to be looked for as "Return". An unknown name or window fails at once, without
    // waiting.
    bool window_got_key(platform::WindowId id, const std::string& name) override {
        const platform::KeyRow* row = platform::key_by_synth(name);
        auto it = windows_.find(id);
        if (!row || it == windows_.end()) {
            return false;
        }
        const std::string keysym = XKeysymToString(row->x11);
        return it->second->wait_for([&](const std::vector<desktop::WindowEvent>& events) {
            for (const auto& e : events) {
                if (e.kind == desktop::WindowEvent::Kind::KeyDown && e.keysym == keysym) {
                    return true;
                }
            }
            return false;
        });
    }

    // cx and cy are relative to the window, as X reports them, so origin_ plays no part here.
    // Button 1 is the left one.
    bool window_got_click(platform::WindowId id, int cx, int cy) override {
        auto it = windows_.find(id);
        if (it == windows_.end()) {
            return false;
        }
        return it->second->wait_for([&](const std::vector<desktop::WindowEvent>& events) {
            for (const auto& e : events) {
                if (e.kind == desktop::WindowEvent::Kind::ButtonDown && e.button == 1 &&
                    e.x == cx && e.y == cy) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::unique_ptr<platform::Platform> platform_;
    std::map<platform::WindowId, std::unique_ptr<desktop::TestWindow>> windows_;
    std::vector<std::unique_ptr<desktop::TestWindow>> patterns_;
    // Root position of the contract's (0, 0).
    std::pair<int, int> origin_{0, 0};
    bool split_ = false;
};

std::unique_ptr<BackendUnderTest> make_x11_backend() {
    return std::make_unique<X11Backend>();
}

// The parameter is the factory, not a backend, so a platform is created only when the factory is
// called.
INSTANTIATE_TEST_SUITE_P(X11, PlatformContract, ::testing::Values(&make_x11_backend));

}  // namespace
}  // namespace zerivo::contract
