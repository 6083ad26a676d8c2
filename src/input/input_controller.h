#pragma once
// The one road for every synthetic key press, key hold, click and pointer move. Input is
// serialised per device by two priority locks, so when several modules want the keyboard at
// once the more urgent one goes first. Native codes never appear here: keys are passed to the
// platform synthesiser by its own lower-case names.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "core/log.h"
#include "core/priority_lock.h"
#include "input/held_input.h"
#include "platform/platform.h"

namespace zerivo {

using platform::Status;

// Key names as key capture and the settings write them (lower-cased) to synthesiser names: a
// view of the key table. A name that is not in it passes unchanged.
extern const std::map<std::string, std::string>& KEY_NAME_MAPPING;

// Lower-cases the name and maps it through KEY_NAME_MAPPING.
std::string map_key_name(const std::string& key);

class InputController {
public:
    // What the controller needs from the application. An empty `log` means there is no
    // application: nothing is logged (failures still go to standard error, never unseen).
    struct Hooks {
        LogFn log;
        // Posts the accessibility guidance to the GUI thread (wired to the permission
        // manager); called when synthetic input fails for lack of permission.
        std::function<void()> show_accessibility_guide;
    };

    InputController(platform::Platform& platform, Clock& clock, Hooks hooks = {});
    InputController(const InputController&) = delete;
    InputController& operator=(const InputController&) = delete;

    // Every operation waits for its device's lock without a time limit (higher priority
    // first) and gives back the synthesiser's failure, already logged, on error.
    // `delay` (seconds) is waited before the press and again after it.
    Status press_key(const std::string& key, double delay = 0.0, int priority = 0);
    Status key_down(const std::string& key, int priority = 0);
    Status key_up(const std::string& key, int priority = 0);
    Status click(int x, int y, int priority = 0);
    Status mouse_down(std::optional<int> x = std::nullopt, std::optional<int> y = std::nullopt,
                      const std::string& button = "left", int priority = 0);
    Status mouse_up(std::optional<int> x = std::nullopt, std::optional<int> y = std::nullopt,
                    const std::string& button = "left", int priority = 0);
    Status move_to(int x, int y, int priority = 0);
    // Lets go of every key and button the program still holds (stop and shutdown), under
    // neither lock: a holder may be the very worker that was stopped. Logs what it released.
    void release_all_held();
    const HeldInput& held() const { return held_; }

    PriorityLock& key_lock() { return key_lock_; }
    PriorityLock& mouse_lock() { return mouse_lock_; }
    Clock& clock() { return clock_; }
    std::string os_name() const { return os_name_; }
    bool has_app() const { return static_cast<bool>(hooks_.log); }

private:
    void log(const std::string& message) const;
    // Logs a failure (with the accessibility guidance when it is about permissions) and
    // hands the same failure back.
    Status handle_permission_errors(Status status) const;
    // Checks that the synthesiser knows the mapped name before anything is pressed.
    Status check_key(const std::string& key, const std::string& mapped) const;
    Status button(std::optional<int> x, std::optional<int> y, const std::string& button, bool down,
                  int priority);

    HeldInput held_;
    platform::InputSynth& synth_;  // held_: every down and up goes through the record
    Clock& clock_;
    Hooks hooks_;
    std::string os_name_;
    PriorityLock key_lock_;
    PriorityLock mouse_lock_;
};

}  // namespace zerivo
