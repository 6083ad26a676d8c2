#pragma once
// In-memory platform for tests: a settable screen, a recorder of every synthesised event,
// scripted windows, capabilities and permissions, and a way to feed global key and mouse
// events to live listeners.

#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/key_names.h"
#include "platform/native_platform.h"
#include "platform/platform.h"

namespace zerivo::platform {

struct SynthEvent {
    enum class Kind { KeyDown, KeyUp, Move, ButtonDown, ButtonUp };
    Kind kind;
    std::string name;  // key or button name
    int x = 0;
    int y = 0;
    double time = 0;  // from the time source given to the fake
    // The window that had the foreground when the event happened (where a key goes).
    std::optional<WindowId> window;
    bool operator==(const SynthEvent& o) const {
        return kind == o.kind && name == o.name && x == o.x && y == o.y;
    }
};

struct FakeWindow {
    WindowInfo info;
    RgbImage content;        // what capture() gives
    bool capturable = true;  // false: capture fails (like a minimised window)
    // false: its owner does not answer messages (a hung program, or the GUI thread while it
    // joins a worker). Reading its title (list(), info()) then waits, up to 30 s, until the
    // window answers again or closes, as a title asked of such an owner does.
    bool answers = true;
};

class FakePlatform final : public FacilityBundle {
public:
    FakePlatform();
    ~FakePlatform() override;

    // --- Platform
    std::string os_name() const override;
    Capabilities capabilities() const override;
    std::unique_ptr<GlobalListener> make_keyboard_listener(KeyCallback on_press,
                                                           KeyCallback on_release) override;
    std::unique_ptr<GlobalListener> make_mouse_listener(MouseCallback on_event) override;

    // --- test controls (all thread-safe)
    void set_os_name(std::string name);
    // All abilities on and permissions granted by default, like an X11 desktop.
    void set_capabilities(Capabilities caps);
    void set_permission(Permission permission, PermissionState state);
    // Permissions asked for through request() and open_settings(), in order.
    std::vector<Permission> permission_requests() const;
    std::vector<Permission> settings_opened() const;
    // When on, every synthesised key and button also reaches the running listeners, flagged
    // injected, as the real systems echo them (off by default).
    void set_echo_synthetic(bool on);
    // Without synthesis permission (set_permission), key and button calls fail with kind
    // PermissionDenied, as a real system refuses them.
    // Monitors and the virtual-screen image (whose top-left is at the monitors' bounding box).
    void set_monitors(std::vector<Monitor> monitors);
    // Served as given, in its own layout (format, stride); fills below keep that layout.
    void set_screen(RgbImage image);
    // Fills the whole virtual screen with one colour.
    void fill_screen(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    // Paints a rectangle (virtual-screen coordinates) with one colour.
    void fill_rect(int x, int y, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    void set_capture_fails(bool fails);
    int capture_count() const;

    void set_time_source(std::function<double()> now);
    std::vector<SynthEvent> events() const;
    void clear_events();
    // Key names the synthesiser knows; by default a full table like the real backends'.
    void set_known_keys(std::set<std::string> keys);
    std::set<std::string> held_keys() const;

    void add_window(FakeWindow w);
    void remove_window(WindowId id);
    void update_window(const FakeWindow& w);
    // Whether the window's program answers (FakeWindow::answers).
    void set_window_answers(WindowId id, bool answers);
    void set_foreground(std::optional<WindowId> id);
    std::vector<WindowId> activations() const;
    // Windows now kept above the others.
    std::set<WindowId> topmost_windows() const;
    // The window calls that change something, and the switch's pauses (which take no time
    // here): "restore 5", "topmost 5 on", "topmost 5 off", "activate 5", "settle 100".
    std::vector<std::string> window_calls() const;
    void clear_window_calls();

    // Listener availability (false: make_*_listener give nullptr).
    void set_listeners_available(bool on);
    // Delivers an event to every running listener, on the calling thread.
    void feed_key(const KeyEvent& ev);
    void feed_mouse(const MouseEvent& ev);
    int running_listeners() const;

    struct State;  // shared with the facility objects

private:
    explicit FakePlatform(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

// standard_key_names() (platform/key_names.h) is the fake's default key table.

}  // namespace zerivo::platform
