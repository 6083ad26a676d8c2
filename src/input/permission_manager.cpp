/*
 * Looks up whether accessibility and screen recording are granted and, when one is missing, shows
 * a dialog that can open the matching settings page. An asynchronous check goes through
 * run_checks: the lookups run on a background job, their results are posted through the
 * dispatcher, and _on_permissions_checked then clears the status, guides the user and calls back.
 * The synchronous checks do the lookup on the calling thread and show nothing. Dialogs go through
 * show, which uses showing_ to keep a permission's guide from opening twice.
 */
#include "input/permission_manager.h"

#include <exception>
#include <thread>

namespace zerivo {

namespace {

// Steps 1 to 3 are the same for both permissions; the caller's last line must bring its own number
// 4.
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
    if (!hooks_.run_in_background) {
        // One check at a time, on a thread the manager owns and joins.
        hooks_.run_in_background = [this](std::function<void()> job) {
            // Joining before the new thread is created keeps two checks from overlapping. The
            // price is that a second request blocks its caller until the first job has ended.
            if (background_.joinable()) {
                background_.join();
            }
            background_ = std::jthread(std::move(job));
        };
    }
}

bool PermissionManager::checks_permissions() const {
    return platform_.capabilities().permissions_by_hand;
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
            platform::Permission::InputSynthesis};
}

PermissionDialog PermissionManager::screen_recording_dialog() {
    return {"⚠️ 需要屏幕录制权限",
            guidance_text("Zerivo 需要截取屏幕内容以实现 OCR/数字/颜色识别功能。",
                          "4. 返回 Zerivo 重新启动识别功能"),
            platform::Permission::ScreenCapture};
}

// Both only look the permission up: nothing is typed and nothing is asked of the user.
bool PermissionManager::_check_accessibility_permission_sync() {
    try {
        return platform_.permissions().state(platform::Permission::InputSynthesis) ==
               platform::PermissionState::Granted;
    } catch (const std::exception&) {
        // A lookup that throws counts as not granted, so the user is guided rather than the error
        // passed on.
        return false;
    }
}

bool PermissionManager::_check_screen_recording_permission_sync() {
    try {
        return platform_.permissions().state(platform::Permission::ScreenCapture) ==
               platform::PermissionState::Granted;
    } catch (const std::exception&) {
        return false;
    }
}

// Where permissions are not granted by hand, the short circuit answers true without a lookup.
bool PermissionManager::check_accessibility() {
    return !checks_permissions() || _check_accessibility_permission_sync();
}

bool PermissionManager::check_screen_recording() {
    return !checks_permissions() || _check_screen_recording_permission_sync();
}

bool PermissionManager::check_all() {
    return check_accessibility() && check_screen_recording();
}

void PermissionManager::show(const PermissionDialog& dialog) {
    if (!hooks_.show_dialog) {
        return;
    }
    // A worker refused at every pass asks for the guide at every pass; while the dialog waits
    // for the user, its event loop runs those requests, which would stack one box on another.
    if (!showing_.insert(dialog.permission).second) {
        // A repeated request is dropped, not queued. The set is keyed by permission, so the other
        // permission's guide can still open meanwhile.
        return;
    }
    bool open_settings = false;
    try {
        open_settings = hooks_.show_dialog(dialog);
    } catch (...) {
        // Without this, a dialog that threw would leave its permission marked as showing, and its
        // guide would never open again.
        showing_.erase(dialog.permission);
        throw;
    }
    showing_.erase(dialog.permission);
    if (!open_settings) {
        return;
    }
    if (platform::Status st = platform_.permissions().open_settings(dialog.permission); !st) {
        log("打开系统设置失败: " + st.error);
    }
}

void PermissionManager::prompt_accessibility() {
    show(accessibility_dialog());
}

void PermissionManager::prompt_screen_recording() {
    show(screen_recording_dialog());
}

void PermissionManager::post_accessibility_prompt() {
    dispatcher_.post(alive_.guard([this] { prompt_accessibility(); }));
}

// The callback travels with the job and then with the posted completion, so it is called from
// _on_permissions_checked and not from the background job.
void PermissionManager::run_checks(std::function<void(bool)> callback) {
    // The job touches only the platform, the dispatcher and the guard (a background job is
    // joined before the manager goes); the completion runs only while the manager still lives.
    platform::Permissions& permissions = platform_.permissions();
    Dispatcher& dispatcher = dispatcher_;
    hooks_.run_in_background([this, &permissions, &dispatcher, callback = std::move(callback)] {
        auto granted = [&](platform::Permission p) {
            try {
                return permissions.state(p) == platform::PermissionState::Granted;
            } catch (const std::exception&) {
                return false;
            }
        };
        // Both permissions are looked up even when the first is missing, unlike in check_all, so
        // that one pass can guide the user through both.
        const bool accessibility = granted(platform::Permission::InputSynthesis);
        const bool screen = granted(platform::Permission::ScreenCapture);
        dispatcher.post(alive_.guard([this, accessibility, screen, callback] {
            _on_permissions_checked(accessibility, screen, callback);
        }));
    });
}

void PermissionManager::check_macos_permissions() {
    if (!checks_permissions()) {
        return;
    }
    log("开始检查系统权限...");
    if (hooks_.set_status) {
        hooks_.set_status("正在检查系统权限...");
    }
    run_checks({});
}

void PermissionManager::check_permissions_async(std::function<void(bool)> callback) {
    if (!checks_permissions()) {
        if (callback) {
            // Posted like the result of a real check, so callers get their answer the same way on
            // every platform. It needs no guard because it uses only the callback and nothing of
            // the manager.
            dispatcher_.post([callback] { callback(true); });
        }
        return;
    }
    log("🔍 检查系统权限...");
    run_checks(std::move(callback));
}

// The status line is cleared first because the dialogs are modal and would otherwise leave the
// checking text standing behind them. The callback comes after the dialogs close and reports the
// values looked up earlier: a permission granted while a dialog was open still counts as missing
// here.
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

// With both missing, the screen recording guide follows once the accessibility one has been
// answered, since show waits for the user's choice.
void PermissionManager::_guide_permission_setup(bool accessibility, bool screen) {
    if (!accessibility) {
        prompt_accessibility();
    }
    if (!screen) {
        prompt_screen_recording();
    }
}

}  // namespace zerivo
