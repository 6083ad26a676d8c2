#pragma once
// The macOS backend on the simulated system, as the platform contract drives it: windows and
// patterns are the simulated window server's, and what a window received is what the server
// delivered to it. A hung program is one that answers no accessibility request; the test's own
// program answers only on its main thread, or while that thread serves its windows.

#include <unistd.h>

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
        return open(next_pid_++, title, client, fill);
    }

    std::optional<platform::WindowId> open_unanswering_window(const std::string& title,
                                                              platform::Rect client,
                                                              Colour fill) override {
        const pid_t pid = next_pid_++;
        macsim::set_answers(pid, false);
        return open(pid, title, client, fill);
    }

    // The calling thread stands for the GUI thread: joining a worker, it serves nothing.
    std::optional<platform::WindowId> open_own_window(const std::string& title,
                                                      platform::Rect client, Colour fill) override {
        macsim::set_main_thread(getpid());
        macsim::set_answers(getpid(), false);
        own_ = true;
        return open(getpid(), title, client, fill);
    }

    void serve_own_windows(std::chrono::milliseconds for_a_while) override {
        if (own_) {
            macsim::set_answers(getpid(), true);
        }
        std::this_thread::sleep_for(for_a_while);
        if (own_) {
            macsim::set_answers(getpid(), false);
        }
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
    static std::optional<platform::WindowId> open(pid_t pid, const std::string& title,
                                                  platform::Rect client, Colour fill) {
        macsim::WindowSpec w;
        w.pid = pid;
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

    std::unique_ptr<platform::Platform> platform_;
    pid_t next_pid_ = 600;
    bool own_ = false;
};

}  // namespace zerivo::contract
