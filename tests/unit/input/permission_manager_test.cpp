#include "input/permission_manager.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "platform/fake/fake_platform.h"

namespace zerivo {
namespace {

class PermissionTest : public ::testing::Test {
protected:
    PermissionTest() : dispatcher(clock) {
        fake.set_os_name("Darwin");
        fake.set_monitors({{0, 0, 40, 30, true}});
        fake.fill_screen(30, 40, 50);
    }

    PermissionManager make() {
        PermissionManager::Hooks hooks;
        hooks.log = [this](const std::string& m) { trail.push_back("log:" + m); };
        hooks.set_status = [this](const std::string& s) { trail.push_back("status:" + s); };
        hooks.show_dialog = [this](const PermissionDialog& d) {
            trail.push_back("dialog:" + d.title);
            return open_settings;
        };
        hooks.run_process = [this](const std::string& program, const std::vector<std::string>& args,
                                   const ProcessOptions& options) {
            commands.push_back({program, args, options.timeout_seconds});
            ProcessResult r;
            r.started = true;
            r.exit_code = program == "osascript" ? osascript_exit : 0;
            r.timed_out = program == "osascript" && osascript_times_out;
            return r;
        };
        // The job runs at once; its completion still waits for the GUI thread.
        hooks.run_in_background = [](std::function<void()> job) { job(); };
        return PermissionManager(fake, dispatcher, hooks);
    }

    struct Command {
        std::string program;
        std::vector<std::string> args;
        double timeout;
    };

    platform::FakePlatform fake;
    VirtualClock clock;
    ManualDispatcher dispatcher;
    std::vector<std::string> trail;
    std::vector<Command> commands;
    int osascript_exit = 0;
    bool osascript_times_out = false;
    bool open_settings = false;
};

TEST_F(PermissionTest, AccessibilityIsGrantedOnlyWhenTheKeystrokeScriptSucceeds) {
    struct Case {
        int exit;
        bool times_out;
        bool granted;
    };
    for (const Case c : {Case{0, false, true}, Case{1, false, false}, Case{0, true, false}}) {
        osascript_exit = c.exit;
        osascript_times_out = c.times_out;
        commands.clear();
        EXPECT_EQ(make().check_accessibility(), c.granted) << c.exit << c.times_out;
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].program, "osascript");
        EXPECT_EQ(commands[0].args,
                  (std::vector<std::string>{
                      "-e", "tell application \"System Events\" to keystroke \"a\""}));
        EXPECT_EQ(commands[0].timeout, 2.0);
    }
}

TEST_F(PermissionTest, ScreenRecordingIsMissingWhenTheTopLeftSquareIsBlack) {
    struct Case {
        const char* what;
        std::vector<platform::Monitor> monitors;
        std::vector<std::array<int, 4>> lit;  // rectangles painted non-black on black
        bool capture_fails;
        bool granted;
    };
    const std::vector<platform::Monitor> one{{0, 0, 40, 30, true}};
    const std::vector<platform::Monitor> two{{-40, 0, 40, 30, false}, {0, 0, 40, 30, true}};
    const std::vector<Case> cases{
        {"all black", one, {}, false, false},
        {"one lit pixel inside", one, {{9, 9, 1, 1}}, false, true},
        {"lit only outside the square", one, {{10, 0, 30, 30}, {0, 10, 10, 20}}, false, false},
        {"capture fails", one, {{0, 0, 40, 30}}, true, false},
        {"too small a screen", {{0, 0, 8, 8, true}}, {{0, 0, 8, 8}}, false, false},
        {"left monitor lit, primary black", two, {{-40, 0, 40, 30}}, false, false},
        {"primary lit beside a left monitor", two, {{0, 0, 1, 1}}, false, true},
    };
    for (const auto& c : cases) {
        fake.set_monitors(c.monitors);
        fake.fill_screen(0, 0, 0);
        for (const auto& r : c.lit) {
            fake.fill_rect(r[0], r[1], r[2], r[3], 0, 0, 1);
        }
        fake.set_capture_fails(c.capture_fails);
        EXPECT_EQ(make().check_screen_recording(), c.granted) << c.what;
    }
}

TEST_F(PermissionTest, CheckAllSkipsTheScreenTestWithoutAccessibility) {
    osascript_exit = 1;
    EXPECT_FALSE(make().check_all());
    EXPECT_EQ(fake.capture_count(), 0);
    osascript_exit = 0;
    EXPECT_TRUE(make().check_all());
    EXPECT_EQ(fake.capture_count(), 1);
}

TEST_F(PermissionTest, OtherSystemsRunNoCheck) {
    fake.set_os_name("Linux");
    fake.fill_screen(0, 0, 0);
    auto pm = make();
    EXPECT_TRUE(pm.check_all());
    pm.check_macos_permissions();
    std::optional<bool> reported;
    pm.check_permissions_async([&](bool ok) { reported = ok; });
    dispatcher.pump();
    EXPECT_EQ(reported, true);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(fake.capture_count(), 0);
    EXPECT_TRUE(trail.empty());
}

TEST_F(PermissionTest, StartupCheckGuidesThroughBothDialogsThenLogsCompletion) {
    osascript_exit = 1;
    fake.fill_screen(0, 0, 0);
    auto pm = make();
    pm.check_macos_permissions();
    EXPECT_EQ(trail,
              (std::vector<std::string>{"log:开始检查系统权限...", "status:正在检查系统权限..."}));
    dispatcher.pump();
    EXPECT_EQ(trail, (std::vector<std::string>{
                         "log:开始检查系统权限...", "status:正在检查系统权限...",
                         "status:", "dialog:⚠️ 需要辅助功能权限",
                         "dialog:⚠️ 需要屏幕录制权限", "log:macOS权限检查完成"}));
    EXPECT_EQ(commands.size(), 1u);  // the test itself; "取消" ran nothing
}

TEST_F(PermissionTest, AsyncCheckReportsTheCombinedResultWithoutStatusPrompt) {
    struct Case {
        int exit;
        bool granted;
        std::vector<std::string> trail;
    };
    const std::vector<Case> cases{
        {0, true, {"log:🔍 检查系统权限...", "status:", "log:macOS权限检查完成"}},
        {1,
         false,
         {"log:🔍 检查系统权限...", "status:", "dialog:⚠️ 需要辅助功能权限",
          "log:macOS权限检查完成"}},
    };
    for (const auto& c : cases) {
        osascript_exit = c.exit;
        trail.clear();
        auto pm = make();
        std::optional<bool> reported;
        pm.check_permissions_async([&](bool ok) { reported = ok; });
        EXPECT_FALSE(reported.has_value());  // only on the GUI thread
        dispatcher.pump();
        EXPECT_EQ(reported, c.granted);
        EXPECT_EQ(trail, c.trail);
    }
}

TEST_F(PermissionTest, OpenSettingsRunsOpenWithThePaneAddressAndCancelRunsNothing) {
    EXPECT_EQ(PermissionManager::accessibility_dialog().settings_url,
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
    const PermissionDialog screen = PermissionManager::screen_recording_dialog();
    EXPECT_EQ(screen.settings_url,
              "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
    EXPECT_EQ(screen.text,
              "Zerivo 需要截取屏幕内容以实现 OCR/数字/颜色识别功能。\n\n"
              "macOS 安全机制要求您手动授权：\n"
              "1. 点击「打开系统设置」按钮\n"
              "2. 点击左下角 🔒 解锁（输入密码）\n"
              "3. 在列表中找到 Zerivo 并勾选 ✅\n"
              "4. 返回 Zerivo 重新启动识别功能");

    auto pm = make();
    open_settings = false;
    pm.prompt_screen_recording();
    EXPECT_TRUE(commands.empty());

    open_settings = true;
    pm.post_accessibility_prompt();
    EXPECT_TRUE(commands.empty());  // posted, not run yet
    dispatcher.pump();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].program, "open");
    EXPECT_EQ(commands[0].args,
              std::vector<std::string>{
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
}

}  // namespace
}  // namespace zerivo
