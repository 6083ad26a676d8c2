/*
 * Runs the permission manager against a fake platform and checks which prompts, log lines and
 * settings pages result. The log, status and dialog hooks write into one shared trail, so the
 * order between them is tested as well as their content. Background jobs run inline, but their
 * completion is posted to a manual dispatcher and takes effect only when a test pumps it. A
 * typical test therefore sets the permission states, builds a manager, calls it, pumps and
 * compares the trail.
 */
#include "input/permission_manager.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "platform/fake/fake_platform.h"

namespace zerivo {
namespace {

class PermissionTest : public ::testing::Test {
protected:
    // The clock is declared before the dispatcher that is built from it, and that order has to
    // stay.
    PermissionTest() : dispatcher(clock) {
        platform::Capabilities caps;
        // Switches the checks on. Without this capability the manager reports everything as
        // granted, whatever the fake's states are.
        caps.permissions_by_hand = true;
        fake.set_capabilities(caps);
    }

    // Covers granted and denied only; a test that needs the Unknown state sets it on the fake
    // directly.
    void grant(platform::Permission p, bool on) {
        fake.set_permission(
            p, on ? platform::PermissionState::Granted : platform::PermissionState::Denied);
    }

    // The hooks refer to the fixture, so a manager has to go before it does.
    PermissionManager make() {
        PermissionManager::Hooks hooks;
        hooks.log = [this](const std::string& m) { trail.push_back("log:" + m); };
        hooks.set_status = [this](const std::string& s) { trail.push_back("status:" + s); };
        hooks.show_dialog = [this](const PermissionDialog& d) {
            trail.push_back("dialog:" + d.title);
            // This is the user's answer: true means open the settings, false means cancel. It is
            // read when the dialog is shown, so a test may change it after the manager is built.
            return open_settings;
        };
        // The job runs at once; its completion still waits for the GUI thread.
        hooks.run_in_background = [](std::function<void()> job) { job(); };
        // Returned as a temporary, the manager is built directly in the caller's variable and is
        // never moved.
        return PermissionManager(fake, dispatcher, hooks);
    }

    platform::FakePlatform fake;
    VirtualClock clock;
    ManualDispatcher dispatcher;
    std::vector<std::string> trail;
    bool open_settings = false;
};

TEST_F(PermissionTest, ChecksReadThePlatformsPermissionsWithoutSendingInput) {
    using platform::PermissionState;
    struct Case {
        PermissionState input, screen;
        bool accessibility, screen_recording, all;
    };
    // Unknown counts as not granted, for either permission, and the combined result is true only
    // if both are granted.
    for (const Case c :
         {Case{PermissionState::Granted, PermissionState::Granted, true, true, true},
          Case{PermissionState::Denied, PermissionState::Granted, false, true, false},
          Case{PermissionState::Granted, PermissionState::Unknown, true, false, false},
          Case{PermissionState::Unknown, PermissionState::Denied, false, false, false}}) {
        fake.set_permission(platform::Permission::InputSynthesis, c.input);
        fake.set_permission(platform::Permission::ScreenCapture, c.screen);
        auto pm = make();
        EXPECT_EQ(pm.check_accessibility(), c.accessibility);
        EXPECT_EQ(pm.check_screen_recording(), c.screen_recording);
        EXPECT_EQ(pm.check_all(), c.all);
    }
    // Looking never types into the frontmost application, captures or asks the system.
    EXPECT_TRUE(fake.events().empty());
    EXPECT_EQ(fake.capture_count(), 0);
    EXPECT_TRUE(fake.permission_requests().empty());
}

TEST_F(PermissionTest, SystemsWithoutHandGrantedPermissionsRunNoCheck) {
    // Replaces the capabilities set by the fixture, so that hand-granted permissions are off for
    // this test alone.
    fake.set_capabilities({});
    grant(platform::Permission::InputSynthesis, false);
    grant(platform::Permission::ScreenCapture, false);
    auto pm = make();
    // Both permissions were denied just above, so true can only come from the missing capability.
    EXPECT_TRUE(pm.check_all());
    pm.check_macos_permissions();
    std::optional<bool> reported;
    pm.check_permissions_async([&](bool ok) { reported = ok; });
    dispatcher.pump();
    // The callback still gets its answer, so a caller waiting for it is not left hanging on such
    // systems.
    EXPECT_EQ(reported, true);
    EXPECT_TRUE(trail.empty());
}

TEST_F(PermissionTest, StartupCheckGuidesThroughBothDialogsThenLogsCompletion) {
    grant(platform::Permission::InputSynthesis, false);
    grant(platform::Permission::ScreenCapture, false);
    auto pm = make();
    pm.check_macos_permissions();
    // The job has already run inline at this point, yet nothing of its outcome shows before the
    // pump.
    EXPECT_EQ(trail,
              (std::vector<std::string>{"log:开始检查系统权限...", "status:正在检查系统权限..."}));
    dispatcher.pump();
    // The status is cleared before the first dialog opens. Cancelling the accessibility dialog
    // does not skip the one for screen recording, and completion is logged after both.
    EXPECT_EQ(trail, (std::vector<std::string>{
                         "log:开始检查系统权限...", "status:正在检查系统权限...",
                         "status:", "dialog:⚠️ 需要辅助功能权限",
                         "dialog:⚠️ 需要屏幕录制权限", "log:macOS权限检查完成"}));
    EXPECT_TRUE(fake.settings_opened().empty());  // "取消" opened nothing
}

TEST_F(PermissionTest, AsyncCheckReportsTheCombinedResultWithoutStatusPrompt) {
    struct Case {
        bool accessibility;
        bool granted;
        std::vector<std::string> trail;
    };
    // Only accessibility varies. Screen capture is never set here, so the first row relies on the
    // fake starting with it granted: it expects true and no dialog.
    const std::vector<Case> cases{
        {true, true, {"log:🔍 检查系统权限...", "status:", "log:macOS权限检查完成"}},
        {false,
         false,
         {"log:🔍 检查系统权限...", "status:", "dialog:⚠️ 需要辅助功能权限",
          "log:macOS权限检查完成"}},
    };
    for (const auto& c : cases) {
        grant(platform::Permission::InputSynthesis, c.accessibility);
        // Rows share the trail, so what the previous one left has to go first.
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

TEST_F(PermissionTest, OpenSettingsOpensThePermissionsPageAndCancelOpensNothing) {
    EXPECT_EQ(PermissionManager::accessibility_dialog().permission,
              platform::Permission::InputSynthesis);
    const PermissionDialog screen = PermissionManager::screen_recording_dialog();
    EXPECT_EQ(screen.permission, platform::Permission::ScreenCapture);
    EXPECT_EQ(screen.text,
              "Zerivo 需要截取屏幕内容以实现 OCR/数字/颜色识别功能。\n\n"
              "macOS 安全机制要求您手动授权：\n"
              "1. 点击「打开系统设置」按钮\n"
              "2. 点击左下角 🔒 解锁（输入密码）\n"
              "3. 在列表中找到 Zerivo 并勾选 ✅\n"
              "4. 返回 Zerivo 重新启动识别功能");

    auto pm = make();
    open_settings = false;
    // The prompt_ call shows its dialog at once, without a pump, unlike the post_ call below.
    pm.prompt_screen_recording();
    EXPECT_TRUE(fake.settings_opened().empty());

    open_settings = true;
    pm.post_accessibility_prompt();
    EXPECT_TRUE(fake.settings_opened().empty());  // posted, not run yet
    dispatcher.pump();
    // The single entry also shows that the cancelled screen prompt left nothing behind to be
    // opened later.
    EXPECT_EQ(fake.settings_opened(),
              std::vector<platform::Permission>{platform::Permission::InputSynthesis});
}

// A group refused at every pass asks again while the box is open (its event loop runs the
// posted requests): one box at a time, and the next request after it closed shows it again.
TEST_F(PermissionTest, AGuideAskedForWhileItIsOpenIsNotStacked) {
    PermissionManager::Hooks hooks;
    // The hooks are handed over before the manager exists, so the dialog hook reaches it through
    // this pointer. It must be set before the first prompt.
    PermissionManager* manager = nullptr;
    int shown = 0;
    hooks.show_dialog = [&](const PermissionDialog& d) {
        ++shown;
        // Only the very first box makes nested requests. Without the count the third box, again
        // for the screen, would issue them as well and upset the totals.
        if (d.permission == platform::Permission::ScreenCapture && shown == 1) {
            manager->prompt_screen_recording();  // a pass refused meanwhile
            manager->prompt_screen_recording();
            manager->prompt_accessibility();  // another guide may still come up
        }
        return false;
    };
    PermissionManager pm(fake, dispatcher, hooks);
    manager = &pm;
    pm.prompt_screen_recording();
    // The two nested screen requests are dropped while that box is open, whereas the accessibility
    // request is shown inside it, giving 1 + 1.
    EXPECT_EQ(shown, 2);  // the screen box once, the accessibility box inside it
    pm.prompt_screen_recording();
    // Closing the box lifts the block, so the same request is shown again.
    EXPECT_EQ(shown, 3);
}

TEST_F(PermissionTest, WorkPostedByAManagerThatIsGoneIsDropped) {
    grant(platform::Permission::InputSynthesis, false);
    // Denied input and an answer of "open" make any surviving work visible: a prompt that still
    // ran would add an entry to settings_opened.
    open_settings = true;
    std::optional<bool> reported;
    {
        // The inner block destroys the manager while its prompt and the completion of its check
        // are still queued in the dispatcher.
        auto pm = make();
        pm.post_accessibility_prompt();
        pm.check_permissions_async([&](bool ok) { reported = ok; });
    }
    dispatcher.pump();  // would reach a destroyed manager
    EXPECT_FALSE(reported.has_value());
    EXPECT_TRUE(fake.settings_opened().empty());
}

}  // namespace
}  // namespace zerivo
