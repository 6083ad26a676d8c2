/*
 * Supplies the variables that the pages bind to. use_settings copies the settings model's shared
 * pointers into the context, and ensure_defaults then creates what is still null. Run them in that
 * order, since use_settings overwrites whatever the context held before.
 */
#include "ui/shell/ui_context.h"

#include "core/module_table.h"

#include "config/settings_model.h"
#include "core/dispatcher.h"
#include "ui/shell/key_capture_button.h"

namespace zerivo::ui {

void ensure_defaults(UiContext& ctx) {
    if (ctx.dispatcher == nullptr) {
        return;  // nothing can be created; the pages skip what is missing
    }
    auto& d = *ctx.dispatcher;
    if (!ctx.status_var) {
        ctx.status_var = TextVar::create(d, "就绪");
    }
    for (const ModuleEntry& m : MODULE_TABLE) {
        if (m.home_slot < 0) {
            continue;
        }
        // operator[] inserts a null entry for a name not yet in the map, and the check below fills
        // it.
        auto& var = ctx.home.module_check_vars[std::string(m.name)];
        if (!var) {
            var = BoolVar::create(d, false);
        }
    }
    // Comes after the status line is created, because the capture is handed that variable.
    if (!ctx.start_key_capture) {
        ctx.start_key_capture = input_key_capture(ctx.status_var);
    }
    auto& s = ctx.settings;
    auto text = [&d](TextVarPtr& var, const char* initial) {
        if (!var) {
            var = TextVar::create(d, initial);
        }
    };
    text(s.tesseract_path_var, "");
    text(s.alarm_sound_path, "");
    if (!s.alarm_volume) {
        s.alarm_volume = IntVar::create(d, 70);
    }
    // Derived from the volume, so it must follow it: a preset volume of 35 gives "35", a fresh one
    // "70".
    text(s.alarm_volume_str, std::to_string(s.alarm_volume->get()).c_str());
    text(s.start_shortcut_var, "F10");
    text(s.stop_shortcut_var, "F12");
    text(s.record_hotkey_var, "F11");
}

void use_settings(UiContext& ctx, Settings& s) {
    ctx.status_var = s.status_var;
    ctx.home.module_check_vars = s.module_check_vars;
    ctx.settings.tesseract_path_var = s.tesseract_path_var;
    ctx.settings.alarm_sound_path = s.alarm_sound_path;
    ctx.settings.alarm_volume = s.alarm_volume;
    ctx.settings.alarm_volume_str = s.alarm_volume_str;
    ctx.settings.start_shortcut_var = s.start_shortcut_var;
    ctx.settings.stop_shortcut_var = s.stop_shortcut_var;
    ctx.settings.record_hotkey_var = s.record_hotkey_var;
}

}  // namespace zerivo::ui
