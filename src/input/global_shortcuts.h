#pragma once
// Global hot keys: start everything, stop everything, start or stop script recording. The
// platform's system-wide keyboard listener reports every press on its own thread; the
// matching action is posted to the GUI thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/setting_var.h"
#include "core/dispatcher.h"
#include "core/log.h"
#include "core/priority_lock.h"
#include "platform/platform.h"

namespace zerivo {

// What the hot keys need from the application. It must outlive the listener it holds.
struct ShortcutContext {
    platform::Platform& platform;
    Dispatcher& dispatcher;
    LogFn log;
    const AppState& state;
    TextVarPtr start_shortcut_var;  // "F10" by default
    TextVarPtr stop_shortcut_var;   // "F12"
    TextVarPtr record_hotkey_var;   // "F11"
    // GUI-thread actions.
    std::function<void()> start_all;
    std::function<void()> stop_all;
    std::function<void()> start_recording;
    std::function<void()> stop_recording;
    // True when a script executor exists and is recording; read on the GUI thread.
    std::function<bool()> is_recording;
    // The running listener, or null. A stopped one stays until a new one replaces it.
    std::unique_ptr<platform::GlobalListener> global_listener;
};

// (Re)starts hot-key listening: stops an old listener, starts a new one, logs the outcome.
void setup_shortcuts(ShortcutContext& ctx);
void stop_old_listener(ShortcutContext& ctx);
// True when a listener was started.
bool setup_global_shortcuts(ShortcutContext& ctx);

// Upper-case name of a key seen by the global listener ("F10", "A", "SPACE", "PAGEUP", ...).
// Special keys are named as key capture writes them, so any captured key can be a hot key.
std::string get_key_name(const platform::KeyEvent& event);

// The listener's key-press handler (listener thread): reads the hot keys and the run state
// now and posts the matching actions. One key may trigger several.
void handle_global_key_press(ShortcutContext& ctx, const platform::KeyEvent& event);

// The key names offered to users, in display order: a-z, 0-9, the named keys, f1-f12.
const std::vector<std::string>& get_available_keys();

}  // namespace zerivo
