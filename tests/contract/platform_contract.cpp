// The cases every backend passes; see platform_contract.h.
#include "contract/platform_contract.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_stop.h"

namespace zerivo::contract {
namespace {

using platform::ErrorKind;
using platform::KeyEvent;
using platform::MouseEvent;
using platform::Rect;
using platform::Status;
using platform::WindowId;

// Sends one key and one click through the platform's input and checks them from both ends: the
// backend reports what the window received, the listeners what they overheard. The window is
// activated first because key_down() names no target window.
TEST_P(PlatformContract, KeyAndClickReachAWindowAndAreHeardAsInjected) {
    const Rect client{200, 150, 300, 200};
    auto win = backend->open_window("contract input", client, {30, 60, 90});
    ASSERT_TRUE(win);
    ASSERT_TRUE(p().windows().activate(*win));

    // Shared ownership: each callback holds its own reference, so the record lives as long as
    // either listener can still call it. The mutex is needed because the callbacks run on the
    // listeners' threads.
    auto heard = std::make_shared<Heard>();
    auto keyboard = p().make_keyboard_listener(
        [heard](const KeyEvent& e) {
            std::lock_guard lock(heard->mutex);
            heard->keys.push_back(e);
        },
        nullptr);
    auto mouse = p().make_mouse_listener([heard](const MouseEvent& e) {
        std::lock_guard lock(heard->mutex);
        heard->mouse.push_back(e);
    });
    ASSERT_TRUE(keyboard && mouse);
    // Both listeners run before any input is sent; an event sent earlier could go unrecorded, and
    // the waits below would then run to their deadline.
    ASSERT_TRUE(keyboard->start());
    ASSERT_TRUE(mouse->start());

    ASSERT_TRUE(p().input().key_down("f7"));
    ASSERT_TRUE(p().input().key_up("f7"));
    // The pointer moves in screen coordinates, here (240, 180), while window_got_click() is asked
    // about the client point (40, 30).
    ASSERT_TRUE(p().input().move_pointer(client.x + 40, client.y + 30));
    ASSERT_TRUE(p().input().button_down("left"));
    ASSERT_TRUE(p().input().button_up("left"));

    EXPECT_TRUE(backend->window_got_key(*win, "f7"));
    EXPECT_TRUE(backend->window_got_click(*win, 40, 30));
    EXPECT_TRUE(eventually([&] { return heard->key("f7", true); }));
    EXPECT_TRUE(eventually([&] { return heard->click(true); }));
    // Checked after the waits above, when the events have been recorded; on a still empty record
    // these two would pass without proving anything. They catch an event also reported as the
    // user's own.
    EXPECT_FALSE(heard->key("f7", false));
    EXPECT_FALSE(heard->click(false));
    keyboard->stop();
    mouse->stop();
}

TEST_P(PlatformContract, UnknownKeyNamesFailWithoutPressingAnything) {
    // Names are matched exactly, case included: other cases press "f7" and "f8" in lower case, but
    // "F10" is refused. has_key() and key_down() must agree on each name.
    for (const char* name : {"", "F10", "page_up", "<121>", "volumemute", "f25"}) {
        EXPECT_FALSE(p().input().has_key(name)) << name;
        EXPECT_FALSE(p().input().key_down(name)) << name;
    }
}

TEST_P(PlatformContract, PatternIsCapturedAtItsPlaceWithAMonitorLeftOfAndAbove) {
    if (!backend->can_arrange_monitors()) {
        GTEST_SKIP() << "this harness has one fixed monitor";
    }
    const auto left = backend->add_monitor_left_and_above();
    ASSERT_TRUE(left);
    const auto monitors = p().screen().monitors();
    ASSERT_EQ(monitors.size(), 2u);
    for (const platform::Monitor& m : monitors) {
        EXPECT_GE(m.scale, 1.0);  // a usable scale, whatever the system reports
        if (m.primary) {
            // The primary monitor holds the origin of the virtual screen, so one to its left and
            // above has negative coordinates.
            EXPECT_EQ(m.x, 0);
            EXPECT_EQ(m.y, 0);
        } else {
            EXPECT_EQ((Rect{m.x, m.y, m.width, m.height}), *left);
        }
    }
    // Straddles both monitors' corner.
    const Rect pattern{left->x + left->width - 20, left->y + left->height - 15, 40, 30};
    const Colour colour{210, 40, 170};
    ASSERT_TRUE(backend->show_pattern(pattern, colour));

    platform::RgbImage image;
    int ox = 0, oy = 0;
    // Retried because the painted pattern may reach the screen only after show_pattern() has
    // returned. The last capture stays in image, ox and oy, so the checks after the loop all read
    // that one frame.
    bool seen = eventually([&] {
        if (!p().screen().capture(image, ox, oy) || !image.consistent()) {
            return false;
        }
        // Screen to image coordinates, one pixel inside the pattern: with pattern.x at -20 and ox
        // at -1920, cx is 1901. The range test below keeps rgb_at() within an image that does not
        // reach the pattern.
        const int cx = pattern.x + 1 - ox, cy = pattern.y + 1 - oy;
        return cx >= 0 && cy >= 0 && cx < image.width && cy < image.height &&
               image.rgb_at(cx, cy) == std::array<std::uint8_t, 3>(colour);
    });
    ASSERT_TRUE(seen);
    const Rect box = platform::bounding_box(monitors);
    EXPECT_EQ(ox, box.x);
    EXPECT_EQ(oy, box.y);
    EXPECT_LT(ox, 0);
    EXPECT_LT(oy, 0);
    // The first and last pixels of the pattern. If the monitors meet at (0, 0), these are (-20,
    // -15) and (19, 14), one on each monitor.
    for (auto [x, y] : {std::pair{pattern.x, pattern.y},
                        std::pair{pattern.x + pattern.width - 1, pattern.y + pattern.height - 1}}) {
        EXPECT_EQ(image.rgb_at(x - ox, y - oy), colour) << x << "," << y;
    }
    // The pixel diagonally outside the corner must differ; together with the two matches above,
    // this exposes a capture that is shifted or scaled.
    EXPECT_NE(image.rgb_at(pattern.x - 1 - ox, pattern.y - 1 - oy), colour);
}

TEST_P(PlatformContract, WindowsAreListedCapturedCoveredActivatedAndHandedBack) {
    const Colour below_fill{200, 20, 20}, above_fill{20, 200, 20};
    auto below = backend->open_window("contract below", {100, 100, 300, 200}, below_fill);
    ASSERT_TRUE(below);
    auto above = backend->open_window("contract above", {150, 130, 300, 200}, above_fill);
    ASSERT_TRUE(above);

    const auto listed = p().windows().list();
    // Id and title must match in the same entry. With both windows present, a duplicate entry
    // would raise the count to 3 and fail as well.
    int found = 0;
    for (const auto& w : listed) {
        found += (w.id == *below && w.title == "contract below") ||
                 (w.id == *above && w.title == "contract above");
    }
    EXPECT_EQ(found, 2);
    auto info = p().windows().info(*below);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->client, (Rect{100, 100, 300, 200}));
    // Equality is allowed, since a window without a frame has the same outer and client rectangle.
    EXPECT_LE(info->outer.x, info->client.x);
    EXPECT_LE(info->outer.y, info->client.y);
    EXPECT_GE(info->outer.x + info->outer.width, info->client.x + info->client.width);

    ASSERT_TRUE(p().windows().activate(*above));
    if (p().capabilities().capture_covered_windows) {
        platform::RgbImage image;
        ASSERT_TRUE(p().windows().capture(*below, image));
        ASSERT_TRUE(image.consistent());
        // The covered part, in the window's own pixels (outer rectangle's top-left at 0, 0).
        const int x = 100 + 250 - info->outer.x, y = 100 + 150 - info->outer.y;
        // The probe is screen point (350, 250), which lies in both client areas. Reading
        // above_fill here would mean the capture took the screen's pixels and not the window's
        // own.
        EXPECT_EQ(image.rgb_at(x, y), below_fill);
    }

    if (p().capabilities().activate_windows) {
        const auto before = p().windows().foreground();
        ASSERT_TRUE(p().windows().activate(*below));
        EXPECT_EQ(p().windows().foreground(), *below);
        // foreground() may be empty, so it is checked before the next line dereferences it.
        ASSERT_TRUE(before);
        ASSERT_TRUE(p().windows().activate(*before));  // handed back
        EXPECT_EQ(p().windows().foreground(), *before);
    }
}

// The cover's client area extends past the target's on all four sides, so the key can reach the
// target only by a switch of foreground.
TEST_P(PlatformContract, AMomentOfInputReachesACoveredWindowAndTheForegroundGoesBack) {
    if (!p().capabilities().activate_windows) {
        GTEST_SKIP() << "this backend cannot take the foreground";
    }
    auto target = backend->open_window("contract target", {100, 100, 300, 200}, {120, 30, 30});
    ASSERT_TRUE(target);
    auto cover = backend->open_window("contract cover", {80, 80, 360, 260}, {30, 120, 30});
    ASSERT_TRUE(cover);
    ASSERT_TRUE(p().windows().activate(*cover));

    // Starts empty, so the comparison below also fails if the act was never run.
    std::optional<WindowId> foreground_during;
    const Status done = p().windows().with_foreground(*target, [&] {
        foreground_during = p().windows().foreground();
        if (Status s = p().input().key_down("f8"); !s) {
            return s;
        }
        return p().input().key_up("f8");
    });
    ASSERT_TRUE(done) << done.error;
    EXPECT_EQ(foreground_during, *target);
    EXPECT_TRUE(backend->window_got_key(*target, "f8"));
    // Polled, because the change of foreground may complete after with_foreground() has returned.
    EXPECT_TRUE(eventually([&] { return p().windows().foreground() == *cover; }));

    // A window that is gone is not switched to, and the act never runs.
    backend->close_window(*target);
    // Closing may take effect late; the refusal is tested only once the platform itself reports
    // the window gone.
    ASSERT_TRUE(eventually([&] { return !p().windows().exists(*target); }));
    bool acted = false;
    const Status gone = p().windows().with_foreground(*target, [&] {
        acted = true;
        return Status::success();
    });
    EXPECT_EQ(gone.kind, ErrorKind::Gone);
    EXPECT_FALSE(acted);
}

// A background group acts on a program that hangs while our own window had the foreground, and
// the user stops: the GUI thread joins the worker and answers nothing meanwhile. Nothing the
// switch does may wait on either window's owner, so the stop returns within 2 s, and the
// foreground goes back to our window.
TEST_P(PlatformContract, AStopDuringASwitchToAHungWindowEndsWithinTwoSecondsAndHandsBack) {
    if (!p().capabilities().activate_windows) {
        GTEST_SKIP() << "this backend cannot take the foreground";
    }
    auto own = backend->open_own_window("contract own", {60, 60, 400, 300}, {30, 30, 120});
    ASSERT_TRUE(own);
    auto hung =
        backend->open_unanswering_window("contract hung", {120, 120, 300, 200}, {120, 120, 30});
    if (!hung) {
        GTEST_SKIP() << "this harness cannot make a window whose program hangs";
    }
    ASSERT_TRUE(p().windows().activate(*own));
    // Lets the own window process its activation, so that it really holds the foreground before
    // the worker switches away.
    backend->serve_own_windows(std::chrono::milliseconds(200));

    std::atomic<bool> acting{false};
    std::atomic<bool> acted_after_stop{false};
    // Declared after the flags it captures by reference: if the test leaves early, the jthread's
    // destructor requests a stop and joins before they are destroyed.
    std::jthread worker([&](std::stop_token stop) {
        // pause_for() below is given no token; this scope is what connects the worker's stop to
        // it.
        platform::ThreadStopScope scope(stop);
        (void)p().windows().with_foreground(*hung, [&] {
            acting = true;
            // The act takes long (a key held); only the stop ends it.
            if (platform::pause_for(std::chrono::seconds(20)) || !stop.stop_requested()) {
                // Set when the pause reports true or ends with no stop requested. A pause cut
                // short by the stop leaves it false.
                acted_after_stop = true;
            }
            return Status::success();
        });
    });
    // The stop comes during the act, or during the switch where the switch itself is slow.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (!acting && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Taken before the request, so the measured time covers ending the act, handing the foreground
    // back and the join.
    const auto asked = std::chrono::steady_clock::now();
    worker.request_stop();
    worker.join();  // as the GUI thread does: no message of its windows is served meanwhile
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, std::chrono::seconds(2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_FALSE(acted_after_stop);

    // The GUI thread's loop runs again; the foreground is ours.
    bool back = false;
    // At most 250 rounds of 20 ms, about 5 s. eventually() would not do here: it only sleeps
    // between checks and never serves the own window's messages.
    for (int i = 0; i < 250 && !back; ++i) {
        backend->serve_own_windows(std::chrono::milliseconds(20));
        back = p().windows().foreground() == *own;
    }
    EXPECT_TRUE(back) << "the foreground stayed with " << p().windows().foreground().value_or(0);
}

TEST_P(PlatformContract, AWindowThatClosedIsGoneNeverAnother) {
    auto win = backend->open_window("contract closing", {300, 300, 200, 150}, {9, 9, 9});
    ASSERT_TRUE(win);
    // Proves the handle was valid to begin with, so the later absence comes from the closing.
    ASSERT_TRUE(p().windows().exists(*win));
    backend->close_window(*win);
    ASSERT_TRUE(eventually([&] { return !p().windows().exists(*win); }));
    platform::RgbImage image;
    // A marker value: a failed capture must leave the caller's image as it was, not resize or
    // clear it.
    image.width = 7;
    const platform::Status capture = p().windows().capture(*win, image);
    EXPECT_FALSE(capture);
    EXPECT_EQ(capture.kind, ErrorKind::Gone);
    EXPECT_EQ(image.width, 7);  // untouched
    EXPECT_EQ(p().windows().activate(*win).kind, ErrorKind::Gone);
    EXPECT_EQ(p().windows().restore(*win).kind, ErrorKind::Gone);
    // info() has no Status to carry Gone; an empty optional is its answer for a closed window.
    EXPECT_FALSE(p().windows().info(*win));
}

}  // namespace
}  // namespace zerivo::contract
