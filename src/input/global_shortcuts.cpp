/*
 * Turns system-wide key presses into start, stop and record actions. setup_shortcuts stops the old
 * listener and starts a new one, whose callback names each key and compares it with the configured
 * hot keys. Matching actions are posted through the dispatcher and never run on the listener's
 * thread. The listener's callback keeps a pointer to the context, so the context must stay at the
 * same address while it listens.
 */
#include "input/global_shortcuts.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "platform/keys.h"

namespace zerivo {

namespace {

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, so the bytes of non-ASCII text are
    // passed as unsigned char.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// A key with neither a character nor a name: its native code, shown but never read as a key
// (on X11 the media keys' codes would otherwise pass for Windows' F10 to F12).
std::string event_text(const platform::KeyEvent& event) {
    // Code 121 becomes "<121>"; code 0 gives an empty name, which matches no hot key.
    return event.native_code != 0 ? "<" + std::to_string(event.native_code) + ">" : std::string();
}

}  // namespace

std::string get_key_name(const platform::KeyEvent& event) {
    if (!event.special.empty()) {
        // The name key capture writes for the same key, so any captured key can be a hot key.
        const auto& view = platform::listener_to_stored_view();
        auto it = view.find(event.special);
        // A special key without an entry in the table keeps the listener's own name.
        return upper(it == view.end() ? event.special : it->second);
    }
    if (!event.character.empty()) {
        return upper(event.character);
    }
    return event_text(event);
}

void handle_global_key_press(ShortcutContext& ctx, const platform::KeyEvent& event) {
    if (event.injected) {
        return;  // the program's own key presses never trigger its hot keys
    }
    try {
        const std::string name = get_key_name(event);
        // Read once for both tests: if start and stop share a key, one press posts start when idle
        // or stop when running, not both.
        const bool running = ctx.state.is_running();
        auto matches = [&](const TextVarPtr& var) {
            // Both sides are upper-cased, so a setting of "f10" matches "F10". The test for an
            // empty name keeps a nameless key from matching a hot key left blank.
            return var && !name.empty() && name == upper(var->get());
        };
        if (matches(ctx.start_shortcut_var) && !running && ctx.start_all) {
            ctx.dispatcher.post(ctx.start_all);
        }
        if (matches(ctx.stop_shortcut_var) && running && ctx.stop_all) {
            ctx.dispatcher.post(ctx.stop_all);
        }
        if (matches(ctx.record_hotkey_var)) {
            // By value: the context may be replaced before the GUI thread runs this.
            ctx.dispatcher.post([is_recording = ctx.is_recording, start = ctx.start_recording,
                                 stop = ctx.stop_recording] {
                // Asked when the action runs, not when the key was pressed, so two quick presses
                // see the state the first one left.
                if (is_recording && is_recording()) {
                    if (stop) {
                        stop();
                    }
                } else if (start) {
                    start();
                }
            });
        }
    } catch (const std::exception& e) {
        if (ctx.log) {
            ctx.log(std::string("全局快捷键处理错误: ") + e.what());
        }
    }
}

void stop_old_listener(ShortcutContext& ctx) {
    if (!ctx.global_listener) {
        return;
    }
    try {
        // The object is kept after stopping; setup_global_shortcuts replaces it once a new
        // listener has been made.
        ctx.global_listener->stop();
        if (ctx.log) {
            ctx.log("旧的全局键盘监听器已停止");
        }
    } catch (const std::exception& e) {
        if (ctx.log) {
            ctx.log(std::string("停止旧的全局键盘监听器时出错: ") + e.what());
        }
    }
}

bool setup_global_shortcuts(ShortcutContext& ctx) {
    try {
        ShortcutContext* c = &ctx;
        auto listener = ctx.platform.make_keyboard_listener(
            [c](const platform::KeyEvent& ev) { handle_global_key_press(*c, ev); }, nullptr);
        if (!listener) {
            return false;
        }
        // Stored before it is started, so a listener that fails to start also stays in the context
        // until the next setup stops and replaces it.
        ctx.global_listener = std::move(listener);
        if (platform::Status s = ctx.global_listener->start(); !s) {
            if (ctx.log) {
                ctx.log("设置全局快捷键失败: " + s.error);
            }
            return false;
        }
        if (ctx.log) {
            ctx.log("全局快捷键监听已启动");
        }
        return true;
    } catch (const std::exception& e) {
        if (ctx.log) {
            ctx.log(std::string("设置全局快捷键失败: ") + e.what());
        }
        return false;
    }
}

void setup_shortcuts(ShortcutContext& ctx) {
    // Stopping comes first because two running listeners would both post an action for the same
    // press.
    stop_old_listener(ctx);
    const bool ok = setup_global_shortcuts(ctx);
    if (ctx.log) {
        ctx.log(ok ? "全局快捷键设置成功" : "全局快捷键设置失败，快捷键功能将不可用");
    }
}

const std::vector<std::string>& get_available_keys() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (char c = 'a'; c <= 'z'; ++c) {
            k.emplace_back(1, c);
        }
        for (char c = '0'; c <= '9'; ++c) {
            k.emplace_back(1, c);
        }
        for (const char* n :
             {"space",  "enter",     "tab",        "escape",   "backspace", "delete",    "insert",
              "equal",  "plus",      "minus",      "asterisk", "slash",     "backslash", "comma",
              "period", "semicolon", "apostrophe", "quote",    "left",      "right",     "up",
              "down",   "home",      "end",        "pageup",   "pagedown"}) {
            k.emplace_back(n);
        }
        for (int i = 1; i <= 12; ++i) {
            k.push_back("f" + std::to_string(i));
        }
        return k;
    }();
    return keys;
}

}  // namespace zerivo
