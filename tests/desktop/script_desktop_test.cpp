// Scripts against a real X server: the recorder turns a real click and key stroke into lines,
// and a played script reaches a window of the test.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/controller_script_input.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "input/input_controller.h"
#include "platform/platform.h"
#include "script/script_module.h"
#include "support/test_window.h"
#include "support/x_server.h"

using namespace std::chrono_literals;
using zerivo::desktop::TestWindow;
using zerivo::desktop::TestWindowOptions;
using zerivo::desktop::WindowEvent;

namespace {

// A ScriptModule running against the real X server, with a plain string in place of the script
// editor: script_text reads `editor` and append_script_text adds to it. The module holds raw
// pointers to the dispatcher, the platform and the input adapter, so it is declared after them and
// destroyed before them.
struct ScriptRig {
    ScriptRig() : dispatcher(zerivo::RealClock::instance()) {
        platform = zerivo::platform::create_native_platform();
        input = std::make_unique<zerivo::InputController>(*platform, zerivo::RealClock::instance());
        script_input = std::make_unique<zerivo::ControllerScriptInput>(*input);
        zerivo::ScriptContext c;
        c.clock = &zerivo::RealClock::instance();
        c.dispatcher = &dispatcher;
        c.input = script_input.get();
        c.platform = platform.get();
        c.log = [](const std::string&) {};
        c.system_stopped = [] { return false; };
        c.record_hotkey = [] { return std::string("F11"); };
        c.script_text = [this] { return editor; };
        c.append_script_text = [this](const std::string& t) { editor += t; };
        module = std::make_unique<zerivo::ScriptModule>(std::move(c));
    }
    // Runs the GUI-thread work posted so far, for `time` of real time.
    void pump_for(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        // The ManualDispatcher runs posted work only inside pump(), so the test thread has to keep
        // calling it while other threads post.
        while (std::chrono::steady_clock::now() < end) {
            dispatcher.pump();
            std::this_thread::sleep_for(10ms);
        }
        // Picks up what was posted during the last 10 ms sleep.
        dispatcher.pump();
    }

    zerivo::ManualDispatcher dispatcher;
    std::unique_ptr<zerivo::platform::Platform> platform;
    std::unique_ptr<zerivo::InputController> input;
    std::unique_ptr<zerivo::ControllerScriptInput> script_input;
    std::unique_ptr<zerivo::ScriptModule> module;
    std::string editor;
};

}  // namespace

TEST(ScriptDesktop, RecordedClickAndKeyStrokeBecomeLines) {
    TestWindowOptions o;
    o.title = "Recording target";
    o.x = 400;
    o.y = 300;
    TestWindow target(o);
    ASSERT_TRUE(target.wait_mapped());
    ScriptRig rig;
    rig.module->start_recording();
    rig.pump_for(900ms);  // past the grace period

    // The user's input (another XTest client), then the program's own, which is not recorded.
    ASSERT_TRUE(zerivo::desktop::user_move(450, 350));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(zerivo::desktop::user_button(1, true));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(zerivo::desktop::user_button(1, false));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(zerivo::desktop::user_key("k", true));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(zerivo::desktop::user_key("k", false));
    std::this_thread::sleep_for(100ms);
    auto& synth = rig.platform->input();
    // "q" and the right button appear nowhere in the user's part above, so any trace of them in
    // the recording must come from this synthetic input.
    ASSERT_TRUE(synth.key_down("q").ok);
    ASSERT_TRUE(synth.key_up("q").ok);
    ASSERT_TRUE(synth.move_pointer(460, 360).ok);
    ASSERT_TRUE(synth.button_down("right").ok);
    ASSERT_TRUE(synth.button_up("right").ok);
    std::this_thread::sleep_for(100ms);

    rig.module->stop_recording();
    // Recorded text reaches `editor` through a callback, so the dispatcher is pumped before the
    // result is read.
    rig.pump_for(1500ms);
    const std::string& text = rig.editor;
    // Each button line is searched together with the MoveTo directly before it, which proves that
    // press and release both carry the pointer position.
    for (const char* line : {"MoveTo 450, 350\nLeftDown 1\n", "MoveTo 450, 350\nLeftUp 1\n",
                             "Keydown \"k\", 1\n", "Keyup \"k\", 1\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n--- recorded:\n" << text;
    }
    // A missing LeftDown gives npos, the largest value, so this check fails then too instead of
    // passing by accident.
    EXPECT_LT(text.find("LeftDown 1"), text.find("Keydown \"k\""));
    // The quotes are part of the search, so only a key argument matches and not a letter q inside
    // some other word.
    EXPECT_EQ(text.find("\"q\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Right"), std::string::npos) << text;
}

TEST(ScriptDesktop, PlayedScriptReachesAWindow) {
    TestWindowOptions o;
    o.title = "Playback target";
    o.x = 500;
    o.y = 400;
    TestWindow target(o);
    ASSERT_TRUE(target.wait_mapped());
    ScriptRig rig;
    // This test does not pump the dispatcher, so playback has to get through the whole script
    // without GUI-thread work.
    auto run = rig.module->run_script_once(
        "MoveTo 560, 450\nLeftDown 1\nLeftUp 1\nKeyDown \"b\", 1\nDelay 60\nKeyUp \"b\", 1\n");
    ASSERT_TRUE(run);
    // The release of "b" is the last command of the script; once it has arrived, the click sent
    // before it is already among the events.
    auto done = [](const std::vector<WindowEvent>& events) {
        for (const auto& e : events) {
            if (e.kind == WindowEvent::Kind::KeyUp && e.keysym == "b") {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(target.wait_for(done, 10000));
    bool clicked = false;
    for (const auto& e : target.events()) {
        if (e.kind == WindowEvent::Kind::ButtonDown && e.button == 1) {
            clicked = true;
            // Event coordinates are relative to the client area, which wait_mapped has confirmed
            // at (500, 400): 560 - 500 = 60 and 450 - 400 = 50.
            EXPECT_EQ(e.x, 60);
            EXPECT_EQ(e.y, 50);
        }
    }
    EXPECT_TRUE(clicked);
}
