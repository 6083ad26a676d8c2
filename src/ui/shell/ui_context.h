#pragma once
// What the window and its pages need from the application: the settings they show, bound both
// ways, and the commands their buttons run. The application fills it before the layout is
// built; a SettingVar left null is created by the page with its start-up default (so a page
// can be shown on its own), and written back here so the application sees the same object.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "config/setting_var.h"

class QKeyEvent;

namespace zerivo {
class Dispatcher;
class LogView;
struct Settings;
}  // namespace zerivo

namespace zerivo::ui {

// What one key press means to a key capture in progress (the input layer's rules).
struct KeyCaptureStep {
    bool finished = false;  // false: the key is swallowed and capture goes on
    std::string value;      // when finished: the text to write ("" clears the field)
};
// Judges the main window's key presses for one capture.
using KeyCaptureJudge = std::function<KeyCaptureStep(const QKeyEvent&)>;
// Starts one capture (the prompt in the status line) and returns its judge.
using KeyCaptureStarter = std::function<KeyCaptureJudge()>;

struct HomePageContext {
    // Keys: ocr, timed, number, image, script, background.
    std::map<std::string, BoolVarPtr> module_check_vars;
    std::function<void()> start_all;
    std::function<void()> stop_all;
    std::function<void()> clear_log;
};

struct SettingsPageContext {
    TextVarPtr tesseract_path_var;
    TextVarPtr alarm_sound_path;
    IntVarPtr alarm_volume;
    TextVarPtr alarm_volume_str;
    TextVarPtr start_shortcut_var;
    TextVarPtr stop_shortcut_var;
    TextVarPtr record_hotkey_var;
    // "浏览" beside the engine path: checks and applies the path held in tesseract_path_var.
    std::function<void()> set_tesseract_path;
    // "浏览" beside the alarm sound.
    std::function<void()> select_alarm_sound;
};

struct UiContext {
    Dispatcher* dispatcher = nullptr;  // required: the variables created by pages use it
    std::string version = "2.3.0";
    TextVarPtr status_var;                    // header status line; "就绪" when created here
    std::function<void()> check_for_updates;  // "检查更新"
    std::function<void()> open_introduction;  // "工具介绍"
    std::function<void()> open_maker_page;    // the footer's credit link
    std::string footer_notice = "仅供学习交流使用，请勿用于商业用途";
    std::string credit_prefix = "作者: ";
    std::string maker_name = "Zerivo";
    HomePageContext home;
    SettingsPageContext settings;
    // Empty: the input layer's rules (input_key_capture) with the status line above.
    KeyCaptureStarter start_key_capture;
};

// Creates every null variable above with its start-up default.
void ensure_defaults(UiContext& ctx);

// Points the context's variables at the settings model's, so the window shows and edits the
// very values the configuration and the modules use.
void use_settings(UiContext& ctx, Settings& settings);

}  // namespace zerivo::ui
