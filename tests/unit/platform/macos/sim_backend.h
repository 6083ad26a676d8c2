#pragma once
// The macOS backend on the simulated system, as the platform contract drives it: windows and
// patterns are the simulated window server's, and what a window received is what the server
// delivered to it.

#include "contract/platform_contract.h"
#include "macos_sim/macos_sim.h"
#include "platform/keys.h"
#include "platform/macos/macos_platform.h"

namespace zerivo::contract {

class MacSimBackend final : public BackendUnderTest {
public:
    MacSimBackend() {
        macsim::reset();
        platform_ = platform::create_macos_platform();
    }

    platform::Platform& platform() override { return *platform_; }

    std::optional<platform::Rect> add_monitor_left_and_above() override {
        macsim::set_displays({{1, CGRect{{0, 0}, {1440, 900}}, 1.0, true},
                              {2, CGRect{{-200, -150}, {200, 150}}, 1.0, false}});
        return platform::Rect{-200, -150, 200, 150};
    }

    // Above every program's window, as an overlay's level is (points are pixels here).
    bool show_pattern(platform::Rect r, Colour c) override {
        macsim::WindowSpec w;
        w.pid = 900;
        w.owner = "Overlay";
        w.frame = to_cg(r);
        w.fill = {c[0], c[1], c[2]};
        w.layer = 25;
        return macsim::add_window(w) != 0;
    }

    std::optional<platform::WindowId> open_window(const std::string& title, platform::Rect client,
                                                  Colour fill) override {
        macsim::WindowSpec w;
        w.pid = next_pid_++;
        w.owner = "Test " + title;
        w.title = title;
        w.frame = to_cg(client);
        w.fill = {fill[0], fill[1], fill[2]};
        const CGWindowID id = macsim::add_window(w);
        if (id == 0) {
            return std::nullopt;
        }
        return id;
    }

    void close_window(platform::WindowId id) override {
        macsim::close_window(static_cast<CGWindowID>(id));
    }

    bool window_got_key(platform::WindowId id, const std::string& synth_name) override {
        const platform::KeyRow* row = platform::key_by_synth(synth_name);
        for (const macsim::PostedEvent& e : macsim::posted()) {
            if (e.type == kCGEventKeyDown && row && e.keycode == row->mac) {
                return e.window == id;
            }
        }
        return false;
    }

    bool window_got_click(platform::WindowId id, int client_x, int client_y) override {
        auto info = platform_->windows().info(id);
        for (const macsim::PostedEvent& e : macsim::posted()) {
            if (info && e.type == kCGEventLeftMouseDown && e.window == id &&
                e.location.x == info->client.x + client_x &&
                e.location.y == info->client.y + client_y) {
                return true;
            }
        }
        return false;
    }

    static CGRect to_cg(platform::Rect r) {
        return CGRect{{static_cast<CGFloat>(r.x), static_cast<CGFloat>(r.y)},
                      {static_cast<CGFloat>(r.width), static_cast<CGFloat>(r.height)}};
    }

private:
    std::unique_ptr<platform::Platform> platform_;
    pid_t next_pid_ = 600;
};

}  // namespace zerivo::contract
