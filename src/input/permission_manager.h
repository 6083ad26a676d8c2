#pragma once
// Some systems (macOS) grant synthetic input (accessibility) and screen reading (screen
// recording) only by hand. These checks look both up through the platform's permissions,
// without asking the system for them, and guide the user to the right settings page when one
// is missing. Where the backend says permissions are not granted by hand nothing is checked.

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <memory>
#include "core/alive_guard.h"
#include "core/dispatcher.h"
#include "core/log.h"
#include "platform/platform.h"

namespace zerivo {

// A modal guidance dialog. Buttons, in this order: "打开系统设置" (opens the settings page,
// closes) and "取消" (only closes).
struct PermissionDialog {
    std::string title;
    std::string text;
    platform::Permission permission;  // whose settings page "打开系统设置" opens
};

class PermissionManager {
public:
    // Shows the dialog modally on the GUI thread; true when "打开系统设置" was chosen.
    using ShowDialog = std::function<bool(const PermissionDialog&)>;
    // Runs a job off the GUI thread (a detached thread by default).
    using RunInBackground = std::function<void(std::function<void()>)>;

    struct Hooks {
        LogFn log;
        ShowDialog show_dialog;
        // Sets the window's status line and lets it redraw at once (GUI thread).
        std::function<void(const std::string&)> set_status;
        RunInBackground run_in_background;  // default: a thread the manager owns and joins
    };

    static constexpr const char* OPEN_SETTINGS = "打开系统设置";
    static constexpr const char* CANCEL = "取消";

    PermissionManager(platform::Platform& platform, Dispatcher& dispatcher, Hooks hooks);
    // Work it posted to the GUI thread is dropped once it is gone, so it is not copied.
    PermissionManager(const PermissionManager&) = delete;
    PermissionManager& operator=(const PermissionManager&) = delete;

    // The backend says the user grants permissions by hand (macOS).
    bool checks_permissions() const;

    // Synchronous tests; any thread. True where permissions are not granted by hand.
    bool check_accessibility();
    bool check_screen_recording();
    bool _check_accessibility_permission() { return check_accessibility(); }
    bool _check_screen_recording_permission() { return check_screen_recording(); }
    // The screen test runs only when accessibility is granted.
    bool check_all();

    // Guidance dialogs; GUI thread.
    void prompt_accessibility();
    void prompt_screen_recording();
    void _guide_accessibility_setup() { prompt_accessibility(); }
    void _guide_screen_recording_setup() { prompt_screen_recording(); }
    // Posts the accessibility guidance to the GUI thread (from any thread).
    void post_accessibility_prompt();

    // Start-up check (GUI thread): status line, both tests in the background, guidance.
    void check_macos_permissions();
    // The same without the status line; `callback` (GUI thread) gets true when both hold.
    void check_permissions_async(std::function<void(bool)> callback = {});

    void _on_permissions_checked(bool accessibility, bool screen,
                                 const std::function<void(bool)>& callback);
    void _guide_permission_setup(bool accessibility, bool screen);

    static PermissionDialog accessibility_dialog();
    static PermissionDialog screen_recording_dialog();

private:
    bool _check_accessibility_permission_sync();
    bool _check_screen_recording_permission_sync();
    void run_checks(std::function<void(bool)> callback);
    void show(const PermissionDialog& dialog);
    void log(const std::string& message) const;

    platform::Platform& platform_;
    Dispatcher& dispatcher_;
    Hooks hooks_;
    std::set<platform::Permission> showing_;  // guides on screen now (GUI thread)
    AliveGuard alive_;                        // posted work runs only while this lives
    std::jthread background_;  // last: joined before anything its job could reach goes away
};

}  // namespace zerivo
