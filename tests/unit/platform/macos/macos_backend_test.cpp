// What only the macOS backend has to get right, on the simulated system: permissions the user
// withholds or takes back, a tap the system turns off, Retina displays' points and pixels,
// modifiers carried by the keys after them, keys a Mac lacks, minimised windows, programs that
// do not answer, and Core Foundation references given back.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/macos/macos_internal.h"
#include "sim_backend.h"

namespace zerivo::platform {
namespace {

using contract::eventually;
using contract::MacSimBackend;

using contract::Heard;

std::unique_ptr<GlobalListener> key_listener(Platform& p, const std::shared_ptr<Heard>& heard) {
    auto note = [heard](const KeyEvent& e) {
        std::lock_guard lock(heard->mutex);
        heard->keys.push_back(e);
    };
    return p.make_keyboard_listener(note, note);
}

std::unique_ptr<GlobalListener> mouse_listener(Platform& p, const std::shared_ptr<Heard>& heard) {
    return p.make_mouse_listener([heard](const MouseEvent& e) {
        std::lock_guard lock(heard->mutex);
        heard->mouse.push_back(e);
    });
}

const std::string SETTINGS = "x-apple.systempreferences:com.apple.preference.security?";

TEST(MacBackend, StatesWhatItCanDo) {
    MacSimBackend sim;
    const Capabilities caps = sim.platform().capabilities();
    EXPECT_EQ(sim.platform().os_name(), "Darwin");
    EXPECT_TRUE(caps.permissions_by_hand);
    EXPECT_FALSE(caps.record_input);
    EXPECT_FALSE(caps.topmost_windows);
    EXPECT_TRUE(caps.global_listening && caps.capture_covered_windows && caps.activate_windows);
    EXPECT_EQ(caps.native_keys, NativeKeys::MacOS);
}

// Each permission withheld: the operations that need it fail with a clear kind and text and do
// nothing, the others go on, and the settings open at its own pane.
TEST(MacBackend, AWithheldPermissionFailsClearlyAndOpensItsPane) {
    struct Case {
        macsim::Access access;
        Permission permission;
        const char* pane;
    };
    for (const Case& c :
         {Case{macsim::Access::Accessibility, Permission::InputSynthesis, "Privacy_Accessibility"},
          Case{macsim::Access::ScreenCapture, Permission::ScreenCapture, "Privacy_ScreenCapture"},
          Case{macsim::Access::ListenEvent, Permission::GlobalListening, "Privacy_ListenEvent"}}) {
        SCOPED_TRACE(c.pane);
        MacSimBackend sim;
        Platform& p = sim.platform();
        const auto win = sim.open_window("Game", {100, 100, 300, 200}, {10, 200, 10});
        ASSERT_TRUE(win);
        macsim::set_access(c.access, false);
        EXPECT_EQ(p.permissions().state(c.permission), PermissionState::Denied);

        const bool accessibility = c.access == macsim::Access::Accessibility;
        const Status key = p.input().key_down("a");
        EXPECT_EQ(key.ok, !accessibility);
        const Status activate = p.windows().activate(*win);
        EXPECT_EQ(activate.ok, !accessibility);
        if (accessibility) {
            EXPECT_EQ(key.kind, ErrorKind::PermissionDenied);
            EXPECT_NE(key.error.find("缺少辅助功能权限"), std::string::npos) << key.error;
            EXPECT_EQ(activate.kind, ErrorKind::PermissionDenied);
            EXPECT_TRUE(macsim::posted().empty());
        } else {
            ASSERT_TRUE(p.input().key_up("a"));
        }

        RgbImage image;
        int ox = 0, oy = 0;
        const Status screen = p.screen().capture(image, ox, oy);
        const Status window = p.windows().capture(*win, image);
        const auto listed = p.windows().list();
        ASSERT_EQ(listed.size(), 1u);
        if (c.access == macsim::Access::ScreenCapture) {
            for (const Status& s : {screen, window}) {
                EXPECT_EQ(s.kind, ErrorKind::PermissionDenied);
                EXPECT_NE(s.error.find("缺少屏幕录制权限"), std::string::npos) << s.error;
            }
            // The list still works; the title is withheld and it says so.
            EXPECT_TRUE(listed[0].title_hidden);
            EXPECT_EQ(listed[0].title, "Test Game");
        } else {
            EXPECT_TRUE(screen) << screen.error;
            EXPECT_TRUE(window) << window.error;
            EXPECT_FALSE(listed[0].title_hidden);
            EXPECT_EQ(listed[0].title, "Game");
        }

        auto heard = std::make_shared<Heard>();
        auto listener = key_listener(p, heard);
        ASSERT_TRUE(listener);
        const Status listening = listener->start();
        if (c.access == macsim::Access::ListenEvent) {
            EXPECT_EQ(listening.kind, ErrorKind::PermissionDenied);
            EXPECT_NE(listening.error.find("缺少输入监控权限"), std::string::npos)
                << listening.error;
            EXPECT_FALSE(listener->running());
        } else {
            EXPECT_TRUE(listening) << listening.error;
            listener->stop();
        }

        const Status asked = p.permissions().request(c.permission);
        EXPECT_EQ(asked.kind, ErrorKind::PermissionDenied);
        EXPECT_EQ(macsim::requests(c.access), 1);
        ASSERT_TRUE(p.permissions().open_settings(c.permission));
        EXPECT_EQ(macsim::opened_urls(), std::vector<std::string>{SETTINGS + c.pane});
    }
}

TEST(MacBackend, AccessibilityTakenBackWhileRunningStopsTheNextInput) {
    MacSimBackend sim;
    Platform& p = sim.platform();
    ASSERT_TRUE(p.input().key_down("f5"));
    ASSERT_TRUE(p.input().key_up("f5"));
    macsim::set_access(macsim::Access::Accessibility, false);
    EXPECT_EQ(p.input().move_pointer(10, 10).kind, ErrorKind::PermissionDenied);
    EXPECT_EQ(p.input().button_down("left").kind, ErrorKind::PermissionDenied);
    EXPECT_EQ(macsim::posted().size(), 2u);
    EXPECT_EQ(macsim::dropped_posts(), 0);
}

TEST(MacBackend, ATapTheSystemTurnsOffIsTurnedOnAgainOrTheListenerEnds) {
    MacSimBackend sim;
    auto heard = std::make_shared<Heard>();
    auto listener = key_listener(sim.platform(), heard);
    ASSERT_TRUE(listener->start());

    macsim::disable_taps_by_timeout();
    // Keys typed while the tap is off are lost, as on a Mac: the user goes on typing F1 until
    // the listener hears one.
    ASSERT_TRUE(eventually([&] {
        macsim::user_key(122, true);
        macsim::user_key(122, false);
        return !heard->copy_keys().empty();
    }));
    const KeyEvent f1 = heard->copy_keys().front();
    EXPECT_EQ(f1.special, "f1");
    EXPECT_FALSE(f1.injected);
    EXPECT_TRUE(listener->running());

    macsim::refuse_tap_enable(true);
    macsim::disable_taps_by_timeout();
    EXPECT_TRUE(eventually([&] { return !listener->running(); }));
    // A fresh start takes a fresh tap.
    macsim::refuse_tap_enable(false);
    ASSERT_TRUE(listener->start());
    listener->stop();
}

// A Retina main display (two pixels per point) and a plain one left of and above it: the seam's
// pixels meet at the main display's corner, and points and pixels convert both ways.
TEST(MacBackend, RetinaPointsAndPixelsConvertBothWays) {
    MacSimBackend sim;
    Platform& p = sim.platform();
    macsim::set_displays({{1, CGRect{{0, 0}, {1440, 900}}, 2.0, true},
                          {2, CGRect{{-1280, -720}, {1280, 720}}, 1.0, false}});
    const auto monitors = p.screen().monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0], (Monitor{0, 0, 2880, 1800, true, 2.0}));
    EXPECT_EQ(monitors[1], (Monitor{-1280, -720, 1280, 720, false, 1.0}));

    ASSERT_TRUE(p.input().move_pointer(2000, 1000));
    EXPECT_EQ(macsim::pointer().x, 1000);
    EXPECT_EQ(macsim::pointer().y, 500);
    EXPECT_EQ(p.input().pointer_position(), (std::pair{2000, 1000}));
    ASSERT_TRUE(p.input().move_pointer(-640, -360));
    EXPECT_EQ(macsim::pointer().x, -640);
    EXPECT_EQ(macsim::pointer().y, -360);

    const auto win = sim.open_window("Retina", {100, 100, 200, 100}, {200, 30, 30});
    ASSERT_TRUE(win);
    const auto info = p.windows().info(*win);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->outer, (Rect{200, 200, 400, 200}));
    RgbImage image;
    ASSERT_TRUE(p.windows().capture(*win, image));
    EXPECT_EQ(image.width, 400);
    EXPECT_EQ(image.height, 200);
    EXPECT_EQ(image.rgb_at(399, 199), (std::array<std::uint8_t, 3>{200, 30, 30}));

    // The whole screen: both displays at their pixel places, in one image.
    ASSERT_TRUE(sim.show_pattern({10, 10, 5, 5}, {255, 0, 128}));  // points on the main display
    int ox = 0, oy = 0;
    ASSERT_TRUE(p.screen().capture(image, ox, oy));
    EXPECT_EQ(ox, -1280);
    EXPECT_EQ(oy, -720);
    EXPECT_EQ(image.width, 1280 + 2880);
    EXPECT_EQ(image.height, 720 + 1800);
    for (auto [x, y] : {std::pair{20, 20}, std::pair{29, 29}}) {
        EXPECT_EQ(image.rgb_at(x - ox, y - oy), (std::array<std::uint8_t, 3>{255, 0, 128}))
            << x << "," << y;
    }
    EXPECT_NE(image.rgb_at(30 - ox, 30 - oy), (std::array<std::uint8_t, 3>{255, 0, 128}));

    // The listener reports the user's pointer in pixels too.
    auto heard = std::make_shared<Heard>();
    auto mouse = mouse_listener(p, heard);
    ASSERT_TRUE(mouse->start());
    macsim::user_mouse(kCGEventMouseMoved, CGPoint{720, 450});
    macsim::user_mouse(kCGEventLeftMouseDown, CGPoint{-1, -1});
    ASSERT_TRUE(eventually([&] { return heard->copy_mouse().size() >= 2; }));
    const auto moves = heard->copy_mouse();
    EXPECT_EQ(moves[0].kind, MouseEvent::Kind::Move);
    EXPECT_EQ(std::pair(moves[0].x, moves[0].y), (std::pair{1440, 900}));
    EXPECT_EQ(moves[1].kind, MouseEvent::Kind::Button);
    EXPECT_EQ(std::pair(moves[1].x, moves[1].y), (std::pair{-1, -1}));
    mouse->stop();

    // A display unplugged: the rest is still seen.
    macsim::remove_display(2);
    ASSERT_EQ(p.screen().monitors().size(), 1u);
    ASSERT_TRUE(p.screen().capture(image, ox, oy));
    EXPECT_EQ(std::pair(ox, oy), (std::pair{0, 0}));
    EXPECT_EQ(image.width, 2880);
}

TEST(MacBackend, ModifiersHeldByUsRideOnTheKeysAfterThem) {
    MacSimBackend sim;
    Platform& p = sim.platform();
    auto heard = std::make_shared<Heard>();
    auto listener = key_listener(p, heard);
    ASSERT_TRUE(listener->start());
    for (const char* step : {"+shiftleft", "+a", "-a", "-shiftleft", "+a", "-a"}) {
        const std::string name = step + 1;
        ASSERT_TRUE(step[0] == '+' ? p.input().key_down(name) : p.input().key_up(name)) << step;
    }
    const auto posted = macsim::posted();
    ASSERT_EQ(posted.size(), 6u);
    EXPECT_EQ(posted[0].type, kCGEventFlagsChanged);
    EXPECT_EQ(posted[0].flags & kCGEventFlagMaskShift, kCGEventFlagMaskShift);
    EXPECT_EQ(posted[1].flags & kCGEventFlagMaskShift, kCGEventFlagMaskShift);
    EXPECT_EQ(posted[3].flags & kCGEventFlagMaskShift, 0u);  // shift's own release
    EXPECT_EQ(posted[4].flags & kCGEventFlagMaskShift, 0u);
    for (const auto& e : posted) {
        EXPECT_EQ(e.user_data, macos::OWN_EVENT_MARK);
    }

    ASSERT_TRUE(eventually([&] { return heard->copy_keys().size() >= 6; }));
    const auto keys = heard->copy_keys();
    EXPECT_EQ(keys[0].special, "shift");
    EXPECT_TRUE(keys[0].pressed);
    EXPECT_EQ(keys[1].character, "A");
    EXPECT_EQ(keys[3].special, "shift");
    EXPECT_FALSE(keys[3].pressed);
    EXPECT_EQ(keys[4].character, "a");
    for (const KeyEvent& k : keys) {
        EXPECT_TRUE(k.injected);
    }
    listener->stop();
}

TEST(MacBackend, KeysAMacLacksAreRefusedWithoutPressingAnother) {
    MacSimBackend sim;
    for (const char* name : {"pause", "f24", "printscreen"}) {
        EXPECT_FALSE(sim.platform().input().has_key(name)) << name;
        EXPECT_FALSE(sim.platform().input().key_down(name)) << name;
    }
    EXPECT_TRUE(macsim::posted().empty());
    // A key of the user's with no row is shown by its code, never read as another key.
    auto heard = std::make_shared<Heard>();
    auto listener = key_listener(sim.platform(), heard);
    ASSERT_TRUE(listener->start());
    macsim::user_key(10, true);  // the ISO keyboard's section key: no row in the table
    ASSERT_TRUE(eventually([&] { return !heard->copy_keys().empty(); }));
    const KeyEvent k = heard->copy_keys().front();
    EXPECT_EQ(k.native_code, 10u);
    EXPECT_TRUE(k.special.empty() && k.character.empty());
    listener->stop();
}

// The window server leaves "on screen" out of a minimised window's entry. Such a window is
// reported minimised, at the frame it comes back to; a switch to it restores it before the act,
// so a click lands on it and not on what lies where it was; and the window handed back to is
// restored too when it was minimised meanwhile.
TEST(MacBackend, AMinimisedWindowIsSeenSoAndRestoredForTheSwitchAndTheHandBack) {
    MacSimBackend sim;
    Platform& p = sim.platform();
    const auto cover = sim.open_window("Cover", {0, 0, 600, 400}, {1, 2, 3});
    const auto target = sim.open_window("Target", {50, 50, 200, 100}, {4, 5, 6});
    ASSERT_TRUE(cover && target);
    ASSERT_TRUE(p.windows().activate(*cover));
    macsim::set_minimized(static_cast<CGWindowID>(*target), true);

    const auto place = p.windows().place(*target);
    ASSERT_TRUE(place);
    EXPECT_TRUE(place->minimized);
    EXPECT_EQ(place->outer, (Rect{50, 50, 200, 100}));
    const auto info = p.windows().info(*target);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->minimized);
    ASSERT_TRUE(p.windows().place(*cover));
    EXPECT_FALSE(p.windows().place(*cover)->minimized);
    RgbImage image;
    EXPECT_FALSE(p.windows().capture(*target, image));

    std::optional<WindowId> front_during;
    const Status done = p.windows().with_foreground(*target, [&] {
        front_during = p.windows().foreground();
        // The user sends the window handed back to to the Dock meanwhile.
        macsim::set_minimized(static_cast<CGWindowID>(*cover), true);
        if (Status s = p.input().move_pointer(100, 100); !s) {
            return s;
        }
        if (Status s = p.input().button_down("left"); !s) {
            return s;
        }
        return p.input().button_up("left");
    });
    ASSERT_TRUE(done) << done.error;
    EXPECT_EQ(front_during, *target);
    EXPECT_FALSE(macsim::is_minimized(static_cast<CGWindowID>(*target)));
    EXPECT_TRUE(sim.window_got_click(*target, 50, 50));
    EXPECT_FALSE(macsim::is_minimized(static_cast<CGWindowID>(*cover)));
    EXPECT_EQ(p.windows().foreground(), *cover);
}

// A program that hangs, or is too busy to answer: each step that needs its answer gives up
// within a fraction of a second, far below the system's own wait of about 6 s, says why, and
// changes nothing; where the window is and whether it is minimised still come at once. Once the
// program answers again the same steps work.
TEST(MacBackend, StepsAProgramDoesNotAnswerGiveUpQuicklyAndSayWhy) {
    MacSimBackend sim;
    Platform& p = sim.platform();
    const auto front = sim.open_window("Front", {0, 0, 600, 400}, {1, 2, 3});
    const auto hung = sim.open_unanswering_window("Hung", {50, 50, 200, 100}, {4, 5, 6});
    ASSERT_TRUE(front && hung);
    ASSERT_TRUE(p.windows().activate(*front));
    const auto id = static_cast<CGWindowID>(*hung);
    struct Case {
        const char* step;
        bool minimised;
        Status (Windows::*call)(WindowId);
    };
    for (const Case& c :
         {Case{"activate", false, &Windows::activate}, Case{"restore", true, &Windows::restore}}) {
        SCOPED_TRACE(c.step);
        macsim::set_minimized(id, c.minimised);
        const auto start = std::chrono::steady_clock::now();
        const Status step = (p.windows().*c.call)(*hung);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(1))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_FALSE(step);
        EXPECT_EQ(step.kind, ErrorKind::Failed);
        EXPECT_NE(step.error.find("does not answer"), std::string::npos) << step.error;
        EXPECT_EQ(macsim::front_window(), *front);
        EXPECT_EQ(macsim::is_minimized(id), c.minimised);
        const auto place = p.windows().place(*hung);
        ASSERT_TRUE(place);
        EXPECT_EQ(place->minimized, c.minimised);
    }

    const auto info = p.windows().info(*hung);
    ASSERT_TRUE(info);
    macsim::set_answers(static_cast<pid_t>(info->pid), true);
    EXPECT_TRUE(p.windows().restore(*hung));
    EXPECT_TRUE(p.windows().activate(*hung));
    EXPECT_EQ(macsim::front_window(), id);
}

// Every Core Foundation object the backend made is given back: on a Mac a leak here grows
// with every pass of a worker.
TEST(MacBackend, EveryCoreFoundationReferenceIsGivenBack) {
    MacSimBackend sim;
    Platform& p = sim.platform();
    const auto cover = sim.open_window("Cover", {0, 0, 600, 400}, {1, 2, 3});
    const auto target = sim.open_window("Target", {50, 50, 200, 100}, {4, 5, 6});
    ASSERT_TRUE(cover && target);
    ASSERT_TRUE(p.windows().activate(*cover));
    const int before = macsim::live_cf_objects();
    for (int round = 0; round < 3; ++round) {
        RgbImage image;
        int ox = 0, oy = 0;
        ASSERT_TRUE(p.screen().capture(image, ox, oy));
        ASSERT_TRUE(p.windows().capture(*target, image));
        EXPECT_EQ(p.windows().list().size(), 2u);
        ASSERT_TRUE(p.windows().info(*target));
        ASSERT_TRUE(p.windows().activate(*target));
        ASSERT_TRUE(p.windows().activate(*cover));
        ASSERT_TRUE(p.input().move_pointer(60, 60));
        ASSERT_TRUE(p.input().button_down("left"));
        ASSERT_TRUE(p.input().button_up("left"));
        ASSERT_TRUE(p.input().pointer_position());
        ASSERT_TRUE(p.permissions().request(Permission::InputSynthesis));
        ASSERT_TRUE(p.permissions().open_settings(Permission::ScreenCapture));
        auto heard = std::make_shared<Heard>();
        auto listener = key_listener(p, heard);
        ASSERT_TRUE(listener->start());
        listener->stop();
    }
    EXPECT_EQ(macsim::live_cf_objects(), before);
}

}  // namespace
}  // namespace zerivo::platform
