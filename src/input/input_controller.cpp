/*
 * Carries out keyboard and mouse operations one at a time per device. Each operation maps its key
 * name if it has one, takes the device's lock, calls the synthesiser through the held-input record
 * and logs its success. The work sits in a lambda so that the lock's scope has ended before
 * handle_permission_errors reports a failure. Separate down and up calls each take the lock anew,
 * so other input can come between them.
 */
#include "input/input_controller.h"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace zerivo {

// Stored names as the key table spells them, lower-cased, to synthesiser names.
const std::map<std::string, std::string>& KEY_NAME_MAPPING = platform::stored_to_synth_view();

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// Pressing and releasing share this mapping, so "A" and "a" reach the held record under one name
// and either spelling releases the other.
std::string map_key_name(const std::string& key) {
    std::string name = lower(key);
    auto it = KEY_NAME_MAPPING.find(name);
    return it == KEY_NAME_MAPPING.end() ? name : it->second;
}

// synth_ refers to held_, and the log line in the body needs hooks_ and os_name_, so all of them
// must be set up by then.
InputController::InputController(platform::Platform& platform, Clock& clock, Hooks hooks)
    : held_(platform.input()),
      synth_(held_),
      clock_(clock),
      hooks_(std::move(hooks)),
      os_name_(platform.os_name()) {
    log("[" + os_name_ + "] 输入控制器已就绪，所有键盘和鼠标输入均通过输入合成器执行");
}

void InputController::release_all_held() {
    const auto released = held_.release_all();
    if (released.empty()) {
        return;
    }
    std::string names;
    for (const auto& r : released) {
        // Separators go only between names, as in "a, button:left".
        names += (names.empty() ? "" : ", ") + r;
    }
    log("[" + os_name_ + "] 已释放仍按住的按键: " + names);
}

void InputController::log(const std::string& message) const {
    if (hooks_.log) {
        hooks_.log(message);
    }
}

// A success passes through untouched. A failure is reported here and returned unchanged, so
// callers can still test it; the guidance is shown only for a permission failure, and only when
// the application supplied a log.
Status InputController::handle_permission_errors(Status status) const {
    if (status.ok) {
        return status;
    }
    const bool permission = status.kind == platform::ErrorKind::PermissionDenied;
    if (!has_app()) {
        // No log to write to, but a failed input must never pass unseen.
        std::cerr << "❌ 操作错误: " << status.error << '\n';
        return status;
    }
    if (permission) {
        log("❌ 辅助功能权限缺失，请授权后重试");
        if (hooks_.show_accessibility_guide) {
            hooks_.show_accessibility_guide();
        }
    } else {
        log("❌ 操作错误: " + status.error);
    }
    return status;
}

Status InputController::check_key(const std::string& key, const std::string& mapped) const {
    // The message gives both the caller's name and the mapped one, which shows whether the
    // spelling or the mapping is at fault.
    if (!synth_.has_key(mapped)) {
        return Status::failure("未知按键: " + key + " (映射: " + mapped + ")");
    }
    return Status::success();
}

Status InputController::press_key(const std::string& key, double delay, int priority) {
    const std::string mapped = map_key_name(key);
    Status result = [&] {
        // The lock is held through both waits, so a delay of 0.05 keeps other key operations out
        // for at least 0.1 s and spaces successive presses.
        auto scope = key_lock_.acquire(priority);
        if (delay > 0) {
            clock_.sleep_for(Clock::from_seconds(delay));
        }
        if (Status s = check_key(key, mapped); !s) {
            return s;
        }
        if (Status s = synth_.key_down(mapped); !s) {
            return s;
        }
        if (Status s = synth_.key_up(mapped); !s) {
            // One more release so that a passing failure does not leave the key held.
            if (Status again = synth_.key_up(mapped); !again) {
                // The first failure is the one reported. If the second release works, the press
                // counts as done and goes on to the log and the closing wait.
                return s;
            }
        }
        log("[" + os_name_ + "] 执行按键: " + key + " (映射: " + mapped + ")");
        if (delay > 0) {
            clock_.sleep_for(Clock::from_seconds(delay));
        }
        return Status::success();
    }();
    return handle_permission_errors(std::move(result));
}

Status InputController::key_down(const std::string& key, int priority) {
    const std::string mapped = map_key_name(key);
    Status result = [&] {
        // The lock covers only the press, not the time the key stays down, so other keys can be
        // used while this one is held.
        auto scope = key_lock_.acquire(priority);
        if (Status s = check_key(key, mapped); !s) {
            return s;
        }
        if (Status s = synth_.key_down(mapped); !s) {
            return s;
        }
        log("执行: 按下 " + key + " (映射: " + mapped + ")");
        return Status::success();
    }();
    return handle_permission_errors(std::move(result));
}

Status InputController::key_up(const std::string& key, int priority) {
    const std::string mapped = map_key_name(key);
    Status result = [&] {
        auto scope = key_lock_.acquire(priority);
        if (Status s = check_key(key, mapped); !s) {
            return s;
        }
        // A successful release also takes the name out of the held record; after a failed one it
        // remains there for release_all_held.
        if (Status s = synth_.key_up(mapped); !s) {
            return s;
        }
        log("执行: 抬起 " + key + " (映射: " + mapped + ")");
        return Status::success();
    }();
    return handle_permission_errors(std::move(result));
}

Status InputController::click(int x, int y, int priority) {
    Status result = [&] {
        // One lock covers move, press and release, so no other operation of this controller can
        // shift the pointer in the middle of the click.
        auto scope = mouse_lock_.acquire(priority);
        if (Status s = synth_.move_pointer(x, y); !s) {
            return s;
        }
        if (Status s = synth_.button_down("left"); !s) {
            return s;
        }
        // If this fails the button is still in the held record, and release_all_held can let go of
        // it.
        if (Status s = synth_.button_up("left"); !s) {
            return s;
        }
        log("[" + os_name_ + "] 执行鼠标点击: (" + std::to_string(x) + ", " + std::to_string(y) +
            ")");
        return Status::success();
    }();
    return handle_permission_errors(std::move(result));
}

Status InputController::button(std::optional<int> x, std::optional<int> y,
                               const std::string& button, bool down, int priority) {
    Status result = [&] {
        auto scope = mouse_lock_.acquire(priority);
        // With either coordinate absent the pointer is not moved, and the button acts where the
        // pointer already is.
        if (x && y) {
            if (Status s = synth_.move_pointer(*x, *y); !s) {
                return s;
            }
        }
        if (Status s = down ? synth_.button_down(button) : synth_.button_up(button); !s) {
            return s;
        }
        log(std::string(down ? "执行: 按下鼠标" : "执行: 抬起鼠标") + button + "键");
        return Status::success();
    }();
    return handle_permission_errors(std::move(result));
}

Status InputController::mouse_down(std::optional<int> x, std::optional<int> y,
                                   const std::string& button_name, int priority) {
    return button(x, y, button_name, true, priority);
}

Status InputController::mouse_up(std::optional<int> x, std::optional<int> y,
                                 const std::string& button_name, int priority) {
    return button(x, y, button_name, false, priority);
}

Status InputController::move_to(int x, int y, int priority) {
    Status result = [&] {
        // The lock ends with this call, so a caller that needs the pointer here for a later press
        // should pass the coordinates again.
        auto scope = mouse_lock_.acquire(priority);
        if (Status s = synth_.move_pointer(x, y); !s) {
            return s;
        }
        log("执行: 移动鼠标到 (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        return Status::success();
    }();
    return handle_permission_errors(std::move(result));
}

}  // namespace zerivo
