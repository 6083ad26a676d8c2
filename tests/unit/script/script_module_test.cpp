/*
 * Tests the module that owns the main script and the one-pass runs started by detections. The
 * fixture stands in for the GUI: the context's callbacks read its fields and record what the
 * module asks for. Runners work on their own threads in virtual time that stands still until a
 * test advances it, while a posted "StartScript" takes effect when the dispatcher is pumped. A
 * test therefore waits for sleepers, acts, pumps or advances, and then checks events, logs and
 * status.
 */
#include "script/script_module.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "script_test_support.h"

namespace zerivo {
namespace {

using Kind = platform::SynthEvent::Kind;
using platform::SynthEvent;
using namespace std::chrono_literals;
using test::wait_until;

class ScriptModuleTest : public ::testing::Test {
protected:
    ScriptModuleTest() : clock(false), dispatcher(clock) {
        ScriptContext ctx;
        ctx.clock = &clock;
        ctx.dispatcher = &dispatcher;
        ctx.input = &input;
        ctx.platform = &fake;
        ctx.log = logs.fn();
        // The callbacks read the fields at the time of the call, so a test can change the flag or
        // the editor text after the module has been built.
        ctx.system_stopped = [this] { return system_stopped.load(); };
        ctx.set_status = [this](const std::string& s) { status = s; };
        ctx.script_text = [this] { return editor; };
        ctx.color_enabled = [this] { return color_enabled; };
        ctx.start_color_recognition = [this] { ++color_starts; };
        ctx.stop_color_recognition = [this] { ++color_stops; };
        ctx.show_warning = [this](const std::string& t, const std::string& m) {
            warnings.push_back(t + "|" + m);
        };
        module = std::make_unique<ScriptModule>(ctx);
    }
    ~ScriptModuleTest() override {
        clock.set_auto_advance(true);
        // Both can be null: the module after a test has reset it, the executor when no start got
        // as far as creating one, as after a refused "StartScript".
        if (auto main = module ? module->script_executor() : nullptr) {
            main->stop_script();
            EXPECT_TRUE(main->wait_until_idle(3s));
        }
        dispatcher.pump();
    }
    // Runs a detection's command text once and delivers what it posted to the GUI thread.
    void run_detection_commands(const std::string& text) {
        auto once = module->run_script_once(text);
        // The one-pass run must have ended before the pump, or a command it posts late would stay
        // in the queue.
        ASSERT_TRUE(once->wait_until_idle(3s));
        dispatcher.pump();
    }

    VirtualClock clock;
    ManualDispatcher dispatcher;
    platform::FakePlatform fake;
    test::SynthScriptInput input{fake.input()};
    test::LogCollector logs;
    std::atomic<bool> system_stopped{false};
    std::string status;
    std::string editor;
    bool color_enabled = true;
    int color_starts = 0;
    int color_stops = 0;
    std::vector<std::string> warnings;
    std::unique_ptr<ScriptModule> module;
};

TEST_F(ScriptModuleTest, GlobalStartWithABlankEditorWarnsAndStartsNothing) {
    // The full-width space U+3000 counts as blank like the ASCII ones, so this text is as good as
    // empty.
    editor = " \n\t\u3000\n";
    module->start_script(true);
    EXPECT_EQ(warnings, std::vector<std::string>{"警告|脚本内容为空，请先编写脚本！"});
    EXPECT_FALSE(module->script_executor()->is_running());
    EXPECT_EQ(color_starts, 0);
    EXPECT_TRUE(status.empty());
}

TEST_F(ScriptModuleTest, GlobalStartRunsTheEditorAndColourRecognitionWhenSwitchedOn) {
    editor = "KeyDown \"a\", 1\nDelay 1000";
    module->start_script(true);
    // Once the runner sleeps it is inside the Delay, so "a" has already been pressed.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_TRUE(module->script_executor()->is_running());
    EXPECT_EQ(status, "脚本执行中...");
    EXPECT_TRUE(logs.has("脚本已启动"));  // the runner logs on its own thread meanwhile
    EXPECT_TRUE(logs.has("颜色识别已自动启动"));
    EXPECT_EQ(color_starts, 1);

    module->stop_script(false);
    EXPECT_EQ(status, "脚本已停止");
    EXPECT_EQ(color_stops, 0);
    // The status changed at the stop itself, but the runner is still asleep; its key goes up when
    // it wakes at the end of the 0.1 s slice.
    clock.advance(100ms);
    ASSERT_TRUE(module->script_executor()->wait_until_idle(3s));
    EXPECT_TRUE(fake.held_keys().empty());
    EXPECT_TRUE(logs.has("确保抬起: a"));
}

TEST_F(ScriptModuleTest, StopScriptFromADetectionStopsTheMainScriptButNotColourRecognition) {
    editor = "Delay 1000";
    module->start_script(true);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    run_detection_commands("StopScript");
    EXPECT_TRUE(logs.has("执行: 停止脚本"));
    // False as soon as the stop is delivered: the clock has not moved, so the main runner may
    // still be asleep in its slice. The fixture's destructor lets it end.
    EXPECT_FALSE(module->script_executor()->is_running());
    EXPECT_EQ(status, "脚本已停止");
    EXPECT_EQ(color_stops, 0);
}

TEST_F(ScriptModuleTest, StartScriptFromADetectionIsRefusedAfterTheGlobalStop) {
    editor = "Delay 1000";
    system_stopped = true;
    run_detection_commands("StartScript");
    EXPECT_TRUE(logs.has("执行: 启动脚本"));
    EXPECT_TRUE(logs.has("系统已完全停止，拒绝执行StartScript命令"));
    // The command is logged as executed and then refused, before an executor for the main script
    // has been created.
    EXPECT_EQ(module->script_executor(), nullptr);
    EXPECT_EQ(color_starts, 0);
}

TEST_F(ScriptModuleTest, StopThenStartFromADetectionRestartsTheMainScriptWithOneRunner) {
    editor = "KeyDown \"a\", 1\nDelay 1000";
    module->start_script(true);
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // Both commands are delivered by one pump in their order, so the start arrives while the first
    // runner is still asleep.
    run_detection_commands("StopScript\nStartScript");
    EXPECT_EQ(color_starts, 1);  // "StartScript" leaves colour recognition alone
    clock.advance(100ms);        // the first runner sees the stop inside its delay slice
    ASSERT_TRUE(wait_until([&] { return fake.events().size() >= 3; }));
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // The release between the two presses shows that the second runner waited for the first one to
    // finish.
    const std::vector<SynthEvent> expected{
        {Kind::KeyDown, "a"}, {Kind::KeyUp, "a"}, {Kind::KeyDown, "a"}};
    EXPECT_EQ(fake.events(), expected);
    EXPECT_TRUE(module->script_executor()->is_running());
}

// In virtual time that nobody moves: the module's stop ends the main script and every
// one-pass run in their long delays, joins them and releases their keys.
TEST_F(ScriptModuleTest, ModuleStopEndsTheMainScriptAndOnePassRunsAndJoinsThem) {
    EXPECT_EQ(module->name(), "script");
    editor = "KeyDown \"a\", 1\nDelay 3600000";
    EXPECT_EQ(module->start(), 1);
    auto once = module->run_script_once("KeyDown \"b\", 1\nDelay 3600000\n");
    // Two sleepers mean that the main script and the one-pass run are both in their hour-long
    // delays, with "a" and "b" held.
    ASSERT_TRUE(clock.wait_for_sleepers(2));
    EXPECT_TRUE(module->running());
    const auto before = clock.now();

    module->stop();
    EXPECT_FALSE(module->running());
    EXPECT_TRUE(module->script_executor()->finished());
    EXPECT_TRUE(once->finished());
    EXPECT_TRUE(fake.held_keys().empty());
    EXPECT_TRUE(logs.has("确保抬起: a"));
    EXPECT_TRUE(logs.has("确保抬起: b"));
    EXPECT_TRUE(logs.has("脚本执行完成"));
    // The clock stood still throughout, so stop() woke the sleeping runners itself instead of
    // waiting for time to pass.
    EXPECT_EQ(clock.now(), before);
    EXPECT_EQ(color_stops, 0);  // as the global stop: colour recognition has its own stop
}

// A one-pass run holding a key in a long delay is joined when the module goes away, and a
// "StartScript" it posted earlier finds the module gone and does nothing.
TEST_F(ScriptModuleTest, DestroyingTheModuleJoinsAOnePassRunAndDropsItsPostedStart) {
    editor = "Delay 1000";
    auto once = module->run_script_once("StartScript\nKeyDown \"a\", 1\nDelay 3600000\n");
    // "StartScript" comes first in the text, so it has been posted by the time the run sleeps.
    // Nobody has pumped yet, which leaves it pending.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    ASSERT_EQ(fake.held_keys().count("a"), 1u);
    EXPECT_EQ(dispatcher.pending(), 1u);  // the posted "StartScript"

    module.reset();
    EXPECT_TRUE(once->finished());
    EXPECT_TRUE(fake.held_keys().empty());
    EXPECT_TRUE(logs.has("确保抬起: a"));
    // Delivers the start after the module is gone; the posted call must notice this and not touch
    // the module.
    dispatcher.pump();
    EXPECT_FALSE(logs.has("脚本已启动"));
}

}  // namespace
}  // namespace zerivo
