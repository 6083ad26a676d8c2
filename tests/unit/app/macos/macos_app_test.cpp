// The application on the macOS backend over the simulated system: the start-up check finds the
// permissions the user withheld and guides to each in turn, opening its privacy pane; the
// screen looks and the recorder say what macOS withholds.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_startup_fixture.h"
#include "macos_sim/macos_sim.h"
#include "platform/macos/macos_platform.h"

namespace zerivo::testing_app {
namespace {

// Answers every guidance dialog with "打开系统设置".
struct AgreeingUi final : RecordingUi {
    bool ask_yes_no(const std::string& t, const std::string&, const std::string&,
                    const std::string&) override {
        questions.push_back(t);
        return true;
    }
};

class MacApp : public AppStartup {
protected:
    AppEnvironment mac_environment() {
        macsim::reset();
        AppEnvironment env = environment("Darwin");
        env.platform = platform::create_macos_platform();
        fake_platform = nullptr;
        auto agreeing = std::make_unique<AgreeingUi>();
        ui = agreeing.get();
        env.ui = std::move(agreeing);
        return env;
    }
    // Runs the GUI thread's work until `done`, the checks running on their own thread meanwhile.
    template <typename Pred>
    bool pump_until(Pred done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            clock.advance(std::chrono::milliseconds(50));
            dispatcher.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    std::string log() { return read_file(root / "cwd" / "zerivo.log"); }

    const std::string settings = "x-apple.systempreferences:com.apple.preference.security?";
};

TEST_F(MacApp, TheStartUpCheckGuidesToEachWithheldPermissionAndOpensItsPane) {
    AppEnvironment env = mac_environment();
    macsim::set_access(macsim::Access::Accessibility, false);
    macsim::set_access(macsim::Access::ScreenCapture, false);
    ZerivoOCR app(std::move(env));
    EXPECT_EQ(app.config_file_path(),
              root / "home" / "Library" / "Preferences" / "ZerivoOCR" / "zerivo_config.json");
    ASSERT_TRUE(pump_until([&] { return log().find("macOS权限检查完成") != std::string::npos; }))
        << log();
    EXPECT_EQ(ui->questions, (std::vector<std::string>{"⚠️ 需要辅助功能权限",
                                                       "⚠️ 需要屏幕录制权限"}));
    EXPECT_EQ(macsim::opened_urls(),
              (std::vector<std::string>{settings + "Privacy_Accessibility",
                                        settings + "Privacy_ScreenCapture"}));
    const std::string text = log();
    EXPECT_LT(text.find("开始检查系统权限..."), text.find("macOS权限检查完成"));
    EXPECT_NE(text.find("[Darwin] 日志文件路径"), std::string::npos);
    app.exit_program();
}

TEST_F(MacApp, WithEveryPermissionGrantedNothingIsAsked) {
    ZerivoOCR app(mac_environment());
    ASSERT_TRUE(pump_until([&] { return log().find("macOS权限检查完成") != std::string::npos; }))
        << log();
    EXPECT_TRUE(ui->questions.empty());
    EXPECT_TRUE(macsim::opened_urls().empty());
    // The hot keys listen through the event tap.
    EXPECT_NE(log().find("全局快捷键设置成功"), std::string::npos);
    app.exit_program();
}

// Recording is not offered on macOS: without accessibility both hints say why, and the
// recording starts and ends at once.
TEST_F(MacApp, TheRecorderSaysWhyItRecordsNothing) {
    AppEnvironment env = mac_environment();
    macsim::set_access(macsim::Access::Accessibility, false);
    ZerivoOCR app(std::move(env));
    ASSERT_TRUE(pump_until([&] { return log().find("macOS权限检查完成") != std::string::npos; }));
    app.script_module().start_recording();
    ASSERT_TRUE(pump_until([&] {
        return log().find("🟢 录制完成") != std::string::npos && ui->messages.size() >= 2;
    })) << log();
    using Box = std::pair<std::string, std::string>;
    EXPECT_EQ(
        ui->messages,
        (std::vector<Box>{
            {"权限提示",
             "在macOS上录制功能需要辅助功能权限，请在系统偏好设置 > 安全性与隐私 > 隐私 > "
             "辅助功能中允许Zerivo控制您的电脑。"},
            {"提示",
             "在macOS上录制功能需要辅助功能权限，请在系统偏好设置中允许Zerivo控制您的电脑。"}}));
    EXPECT_LT(log().find("🔴 开始录制操作..."), log().find("🟢 录制完成"));
    EXPECT_TRUE(macsim::posted().empty());  // nothing typed to find out
    app.exit_program();
}

}  // namespace
}  // namespace zerivo::testing_app
