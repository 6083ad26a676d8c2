#pragma once
// The platform contract: the same cases against every backend. A backend joins by
// implementing BackendUnderTest (how to open a test window, paint the screen, arrange the
// monitors and see what a window received) and instantiating the suite with its factory:
//
//   INSTANTIATE_TEST_SUITE_P(X11, PlatformContract, ::testing::Values(&make_x11_backend));

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace zerivo::contract {

using Colour = std::array<std::uint8_t, 3>;

// Waits for a condition that another thread or process makes true; the deadline only bounds
// a failing run.
template <typename Pred>
bool eventually(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What the listeners heard, copied on their threads.
struct Heard {
    std::mutex mutex;
    std::vector<platform::KeyEvent> keys;
    std::vector<platform::MouseEvent> mouse;
    bool key(const std::string& special, bool injected) {
        std::lock_guard lock(mutex);
        for (const platform::KeyEvent& k : keys) {
            if (k.pressed && k.special == special && k.injected == injected) {
                return true;
            }
        }
        return false;
    }
    std::vector<platform::KeyEvent> copy_keys() {
        std::lock_guard lock(mutex);
        return keys;
    }
    std::vector<platform::MouseEvent> copy_mouse() {
        std::lock_guard lock(mutex);
        return mouse;
    }
    bool click(bool injected) {
        std::lock_guard lock(mutex);
        for (const platform::MouseEvent& m : mouse) {
            if (m.kind == platform::MouseEvent::Kind::Button && m.pressed && m.button == "left" &&
                m.injected == injected) {
                return true;
            }
        }
        return false;
    }
};

class BackendUnderTest {
public:
    virtual ~BackendUnderTest() = default;
    virtual platform::Platform& platform() = 0;
    // Whether this harness can change the monitor layout; one that cannot (wine's single
    // virtual desktop) skips the multi-monitor case, which is then checked elsewhere.
    virtual bool can_arrange_monitors() const { return true; }
    // Arranges two monitors: the primary one, and one left of and above it. The returned
    // rectangle is the left/upper monitor's in virtual-screen coordinates.
    virtual std::optional<platform::Rect> add_monitor_left_and_above() = 0;
    // Shows a solid rectangle of one colour at a virtual-screen position, above everything.
    virtual bool show_pattern(platform::Rect where, Colour colour) = 0;
    // Opens a titled top-level window whose client area has the given virtual-screen
    // rectangle and fill colour; waits until it is shown.
    virtual std::optional<platform::WindowId> open_window(const std::string& title,
                                                          platform::Rect client, Colour fill) = 0;
    virtual void close_window(platform::WindowId id) = 0;
    // Whether the window received a press of the key with this synthesiser name, or a left
    // click at this point of its client area; may wait a little for the delivery.
    virtual bool window_got_key(platform::WindowId id, const std::string& synth_name) = 0;
    virtual bool window_got_click(platform::WindowId id, int client_x, int client_y) = 0;

    // A window whose owner does not answer: its thread sleeps (about 30 s), or the system's
    // nearest likeness of a program that hangs. Closed with the harness. Absent where the
    // harness cannot make one (the case that needs it is then skipped, saying so).
    virtual std::optional<platform::WindowId> open_unanswering_window(const std::string& title,
                                                                      platform::Rect client,
                                                                      Colour fill) {
        (void)title, (void)client, (void)fill;
        return std::nullopt;
    }
    // A window standing for the program's own: owned by the calling thread, which is then the
    // "GUI thread" that joins a stopped worker and answers nothing meanwhile.
    virtual std::optional<platform::WindowId> open_own_window(const std::string& title,
                                                              platform::Rect client, Colour fill) {
        return open_window(title, client, fill);
    }
    // What the GUI thread's event loop does for its windows, for `for_a_while` (real time):
    // where the own window needs its messages served to follow a request.
    virtual void serve_own_windows(std::chrono::milliseconds for_a_while) {
        std::this_thread::sleep_for(for_a_while);
    }
};

using BackendFactory = std::unique_ptr<BackendUnderTest> (*)();

class PlatformContract : public ::testing::TestWithParam<BackendFactory> {
protected:
    void SetUp() override {
        backend = GetParam()();
        ASSERT_TRUE(backend);
    }
    void TearDown() override { backend.reset(); }
    platform::Platform& p() { return backend->platform(); }

    std::unique_ptr<BackendUnderTest> backend;
};

}  // namespace zerivo::contract
