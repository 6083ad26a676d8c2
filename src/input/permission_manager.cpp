#include "input/permission_manager.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace zerivo {

namespace {

constexpr const char* kSettingsBase = "x-apple.systempreferences:com.apple.preference.security?";

std::string guidance_text(const std::string& first_line, const std::string& last_line) {
    return first_line +
           "\n"
           "\n"
           "macOS 安全机制要求您手动授权：\n"
           "1. 点击「打开系统设置」按钮\n"
           "2. 点击左下角 🔒 解锁（输入密码）\n"
           "3. 在列表中找到 Zerivo 并勾选 ✅\n" +
           last_line;
}

}  // namespace

PermissionManager::PermissionManager(platform::Platform& platform, Dispatcher& dispatcher,
                                     Hooks hooks)
    : platform_(platform), dispatcher_(dispatcher), hooks_(std::move(hooks)) {
    if (!hooks_.run_process) {
        hooks_.run_process = [](const std::string& program, const std::vector<std::string>& args,
                                const ProcessOptions& options) {
            return run_process(program, args, options);
        };
    }
    if (!hooks_.run_in_background) {
        hooks_.run_in_background = [](std::function<void()> job) {
            std::thread(std::move(job)).detach();
        };
    }
}

bool PermissionManager::is_macos() const {
    return platform_.os_name() == "Darwin";
}

void PermissionManager::log(const std::string& message) const {
    if (hooks_.log) {
        hooks_.log(message);
    }
}

PermissionDialog PermissionManager::accessibility_dialog() {
    return {"⚠️ 需要辅助功能权限",
            guidance_text("Zerivo 需要控制键盘和鼠标以实现自动操作功能。",
                          "4. 返回 Zerivo 重新启动功能"),
            std::string(kSettingsBase) + "Privacy_Accessibility"};
}

PermissionDialog PermissionManager::screen_recording_dialog() {
    return {"⚠️ 需要屏幕录制权限",
            guidance_text("Zerivo 需要截取屏幕内容以实现 OCR/数字/颜色识别功能。",
                          "4. 返回 Zerivo 重新启动识别功能"),
            std::string(kSettingsBase) + "Privacy_ScreenCapture"};
}

bool PermissionManager::_check_accessibility_permission_sync() {
    try {
        ProcessOptions options;
        options.timeout_seconds = 2.0;
        // Typing one letter through System Events succeeds only with the permission (and
        // then really types it into the frontmost application).
        const ProcessResult r = hooks_.run_process(
            "osascript", {"-e", "tell application \"System Events\" to keystroke \"a\""}, options);
        return r.started && !r.timed_out && !r.crashed && r.exit_code == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool PermissionManager::_check_screen_recording_permission_sync() {
    try {
        platform::RgbImage image;
        int ox = 0;
        int oy = 0;
        if (!platform_.screen().capture(image, ox, oy) || image.empty()) {
            return false;
        }
        // The 10 x 10 square at virtual-screen (0, 0), clipped to what was captured.
        const int x0 = std::max(0, -ox);
        const int y0 = std::max(0, -oy);
        const int x1 = std::min(image.width, 10 - ox);
        const int y1 = std::min(image.height, 10 - oy);
        if (x1 - x0 != 10 || y1 - y0 != 10 || !image.consistent()) {
            return false;
        }
        // Without the permission the system delivers a black picture.
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const auto rgb = image.rgb_at(x, y);
                if (rgb[0] != 0 || rgb[1] != 0 || rgb[2] != 0) {
                    return true;
                }
            }
        }
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

bool PermissionManager::check_accessibility() {
    return !is_macos() || _check_accessibility_permission_sync();
}

bool PermissionManager::check_screen_recording() {
    return !is_macos() || _check_screen_recording_permission_sync();
}

bool PermissionManager::check_all() {
    return check_accessibility() && check_screen_recording();
}

void PermissionManager::show(const PermissionDialog& dialog) {
    if (!hooks_.show_dialog || !hooks_.show_dialog(dialog)) {
        return;
    }
    ProcessOptions options;
    options.timeout_seconds = 10.0;
    const ProcessResult r = hooks_.run_process("open", {dialog.settings_url}, options);
    if (!r.ok()) {
        log("打开系统设置失败: " + (r.error_text.empty() ? r.err : r.error_text));
    }
}

void PermissionManager::prompt_accessibility() {
    show(accessibility_dialog());
}

void PermissionManager::prompt_screen_recording() {
    show(screen_recording_dialog());
}

void PermissionManager::post_accessibility_prompt() {
    dispatcher_.post([this] { prompt_accessibility(); });
}

void PermissionManager::run_checks(std::function<void(bool)> callback) {
    hooks_.run_in_background([this, callback = std::move(callback)] {
        const bool accessibility = _check_accessibility_permission_sync();
        const bool screen = _check_screen_recording_permission_sync();
        dispatcher_.post([this, accessibility, screen, callback] {
            _on_permissions_checked(accessibility, screen, callback);
        });
    });
}

void PermissionManager::check_macos_permissions() {
    if (!is_macos()) {
        return;
    }
    log("开始检查系统权限...");
    if (hooks_.set_status) {
        hooks_.set_status("正在检查系统权限...");
    }
    run_checks({});
}

void PermissionManager::check_permissions_async(std::function<void(bool)> callback) {
    if (!is_macos()) {
        if (callback) {
            dispatcher_.post([callback] { callback(true); });
        }
        return;
    }
    log("🔍 检查系统权限...");
    run_checks(std::move(callback));
}

void PermissionManager::_on_permissions_checked(bool accessibility, bool screen,
                                                const std::function<void(bool)>& callback) {
    if (hooks_.set_status) {
        hooks_.set_status("");
    }
    if (!(accessibility && screen)) {
        _guide_permission_setup(accessibility, screen);
    }
    log("macOS权限检查完成");
    if (callback) {
        callback(accessibility && screen);
    }
}

void PermissionManager::_guide_permission_setup(bool accessibility, bool screen) {
    if (!accessibility) {
        prompt_accessibility();
    }
    if (!screen) {
        prompt_screen_recording();
    }
}

}  // namespace zerivo
