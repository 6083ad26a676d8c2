#pragma once
// The fake backend's shared state: what the tests script and what the facilities record. Each
// facility lives in the file of its name, like every backend's.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>

#include "platform/fake/fake_platform.h"

namespace zerivo::platform {

struct FakePlatform::State {
    mutable std::mutex mutex;
    // Raised when a window changes or closes (a title read waiting on it looks again).
    std::condition_variable windows_changed;
    std::string os_name = "Linux";
    Capabilities caps{.native_keys = NativeKeys::X11};
    std::map<Permission, PermissionState> permissions;
    std::vector<Permission> requests;
    std::vector<Permission> settings_opened;
    bool echo = false;
    std::vector<Monitor> monitors{{0, 0, 1920, 1080, true}};
    RgbImage screen;
    bool capture_fails = false;
    int captures = 0;
    std::function<double()> now = [] { return 0.0; };
    std::vector<SynthEvent> events;
    std::set<std::string> known_keys = standard_key_names();
    std::set<std::string> held;
    std::pair<int, int> pointer{0, 0};
    std::vector<FakeWindow> windows;
    std::optional<WindowId> foreground;
    std::vector<WindowId> activations;
    std::set<WindowId> topmost;
    // "restore 5", "topmost 5 on", "activate 5", "settle 100", ... in order.
    std::vector<std::string> window_calls;
    bool listeners_available = true;
    struct Listener {
        KeyCallback press;
        KeyCallback release;
        MouseCallback mouse;
        std::shared_ptr<std::atomic<bool>> running;
    };
    std::vector<Listener> listeners;

    void ensure_screen() {
        const Rect box = bounding_box(monitors);
        const int w = box.width, h = box.height;
        if (screen.width != w || screen.height != h) {
            screen.width = w;
            screen.height = h;
            screen.format = PixelFormat::RGB24;
            screen.stride = 0;
            screen.pixels.assign(static_cast<std::size_t>(w) * h * 3, 0);
        }
    }
    // Image pixel (x, y) in whatever layout the test set.
    void paint(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        if (!screen.consistent()) {
            return;  // a deliberately broken image set by a test stays as it is
        }
        std::uint8_t* p = screen.pixels.data() + screen.row_bytes() * static_cast<std::size_t>(y) +
                          static_cast<std::size_t>(x) * screen.bytes_per_pixel();
        if (screen.format == PixelFormat::BGRX32) {
            p[0] = b;
            p[1] = g;
            p[2] = r;
        } else {
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
    void record(SynthEvent::Kind kind, std::string name, int x = 0, int y = 0) {
        events.push_back(SynthEvent{kind, std::move(name), x, y, now(), foreground});
    }
    PermissionState permission(Permission p) const {
        auto it = permissions.find(p);
        return it == permissions.end() ? PermissionState::Granted : it->second;
    }
    Status synthesis_allowed() const {
        if (permission(Permission::InputSynthesis) == PermissionState::Granted) {
            return Status::success();
        }
        return Status::failure("input synthesis is not permitted (fake)",
                               ErrorKind::PermissionDenied);
    }
};

// Delivers an event to every running listener on the calling thread, outside the lock, so a
// callback may stop its listener or feed more events.
void deliver_key(FakePlatform::State& s, const KeyEvent& ev);
void deliver_mouse(FakePlatform::State& s, const MouseEvent& ev);

std::unique_ptr<Screen> make_fake_screen(std::shared_ptr<FakePlatform::State> state);
std::unique_ptr<InputSynth> make_fake_input(std::shared_ptr<FakePlatform::State> state);
std::unique_ptr<Windows> make_fake_windows(std::shared_ptr<FakePlatform::State> state);
std::unique_ptr<Permissions> make_fake_permissions(std::shared_ptr<FakePlatform::State> state);

}  // namespace zerivo::platform
