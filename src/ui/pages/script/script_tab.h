#pragma once
// The script page: command builders that insert ready-made script lines, recording and file
// controls on the left; on the right a tab view with the script editor and the
// colour-recognition settings with their own command box.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "config/setting_var.h"
#include "core/log.h"
#include "ui/pages/preview_window.h"
#include "ui/shell/ui_context.h"

class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

namespace zerivo::ui {

class AnimatedButton;
class NumericEntry;
class OptionMenu;
class ToggleSwitch;

// What the page needs from the application. Null variables are taken from a fresh settings
// record, with its start-up values (so the page can be shown on its own); empty hooks fall back
// to Qt's own dialogs or do nothing.
struct ScriptPageContext {
    Dispatcher* dispatcher = nullptr;  // required
    // Stored settings.
    TextVarPtr delay_var;          // "250"
    TextVarPtr combo_key_delay;    // "2500"
    TextVarPtr combo_after_delay;  // "300"
    TextVarPtr script_text;        // the editor's whole text
    TextVarPtr color_commands;     // the colour command box's whole text
    BoolVarPtr color_enabled;
    // Colour-recognition displays and numbers (global settings).
    TextVarPtr region_var;     // "未选择区域"
    TextVarPtr color_var;      // "未选择颜色"; "RGB(r, g, b)" fills the swatch
    TextVarPtr tolerance_var;  // "10"
    TextVarPtr interval_var;   // "5"

    KeyCaptureStarter key_capture;
    LogFn log;
    std::function<void()> start_recording;
    std::function<void()> stop_recording;
    std::function<void()> select_color_region;
    std::function<void()> select_color;
    // The colour setting's "测试": one look of the region for the colour, its outcome handed to
    // `show` on the GUI thread. Empty: the button does nothing.
    std::function<void(std::function<void(GroupPreviewResult)> show)> test_color;
    // Opens the point picker; `on_point` receives the click's absolute screen position and is
    // never called when the pick is cancelled.
    std::function<void(std::function<void(int x, int y)> on_point)> pick_point;

    // Boxes: (title, text).
    std::function<void(const std::string&, const std::string&)> show_warning;
    std::function<void(const std::string&, const std::string&)> show_info;
    std::function<void(const std::string&, const std::string&)> show_error;
    std::function<bool(const std::string&, const std::string&)> ask_yes_no;
    // File dialogs; nullopt when the user cancels.
    std::function<std::optional<std::string>()> choose_save_path;
    std::function<std::optional<std::string>()> choose_open_path;
};

// Dialog titles and filters of the script files.
inline constexpr const char* SCRIPT_SAVE_TITLE = "保存脚本";
inline constexpr const char* SCRIPT_LOAD_TITLE = "加载脚本";
inline constexpr const char* SCRIPT_FILE_FILTER = "文本文件 (*.txt);;所有文件 (*.*)";

class ScriptTab : public QWidget {
    Q_OBJECT
public:
    explicit ScriptTab(ScriptPageContext ctx, QWidget* parent = nullptr);

    // Command builders: each checks its inputs (a "警告" box on refusal) and inserts its lines
    // into the text box of the tab shown.
    void insert_key_command();
    void insert_delay_command();
    void insert_mouse_click_command();
    void insert_combo_command();
    // Coordinate pick: logs, opens the point picker; a click inserts "MoveTo x, y".
    void select_coordinate();
    void on_coordinate_select(int x, int y);

    // Editor operations (never on the colour command box).
    void clear_script();
    void save_script();
    void load_script();
    // The file halves of save and load, after the dialog; they show the result boxes.
    bool save_script_to(const std::string& path);
    bool load_script_from(const std::string& path);

    // Hooks for the script module: the record buttons' state, the editor's whole text, and
    // appending recorded lines at the end (scrolled into view).
    void set_record_buttons(bool recording);
    std::string script_text() const;
    void append_script_text(const std::string& text);

    // Widgets, for the window lock and tests.
    QTabWidget* script_tabview() const { return tabview_; }
    QPlainTextEdit* script_editor() const { return editor_; }
    QPlainTextEdit* color_commands_box() const { return color_box_; }
    QLineEdit* key_field() const { return key_field_; }
    QLineEdit* combo_key_field() const { return combo_key_field_; }
    OptionMenu* key_type_menu() const { return key_type_menu_; }
    OptionMenu* mouse_button_menu() const { return mouse_button_menu_; }
    OptionMenu* mouse_action_menu() const { return mouse_action_menu_; }
    NumericEntry* delay_entry() const { return delay_entry_; }
    NumericEntry* combo_key_delay_entry() const { return combo_delay_entry_; }
    NumericEntry* combo_after_delay_entry() const { return combo_after_entry_; }
    AnimatedButton* record_btn() const { return record_btn_; }
    AnimatedButton* stop_record_btn() const { return stop_record_btn_; }
    AnimatedButton* set_key_btn() const { return set_key_btn_; }
    AnimatedButton* set_combo_key_btn() const { return set_combo_key_btn_; }
    AnimatedButton* select_coordinate_btn() const { return select_coordinate_btn_; }
    AnimatedButton* select_region_btn() const { return select_region_btn_; }
    AnimatedButton* select_color_btn() const { return select_color_btn_; }
    AnimatedButton* test_color_btn() const { return test_color_btn_; }
    ToggleSwitch* color_switch() const { return color_switch_; }
    QLineEdit* color_region_field() const { return color_region_field_; }
    QFrame* color_display() const { return color_display_; }
    QWidget* left_column() const { return left_; }
    const ScriptPageContext& context() const { return ctx_; }

    // The builders' own values (never stored).
    const TextVarPtr& key_var() const { return key_var_; }
    const TextVarPtr& combo_key_var() const { return combo_key_var_; }
    const TextVarPtr& key_type() const { return key_type_; }
    const TextVarPtr& mouse_button_var() const { return mouse_button_var_; }
    const TextVarPtr& mouse_action_var() const { return mouse_action_var_; }

private:
    void _ensure_defaults();
    QWidget* _create_left_column();
    QWidget* _create_right_column();
    QWidget* create_color_recognition_tab(QWidget* parent);
    QPlainTextEdit* _target_box() const;
    void _insert(const std::string& text);
    void _warn(const std::string& text);
    void _show(const std::function<void(const std::string&, const std::string&)>& hook,
               const char* kind, const std::string& title, const std::string& text);
    void _log(const std::string& text) const;

    ScriptPageContext ctx_;
    TextVarPtr key_var_;
    TextVarPtr combo_key_var_;
    TextVarPtr key_type_;
    IntVarPtr key_count_;
    TextVarPtr mouse_button_var_;
    TextVarPtr mouse_action_var_;
    IntVarPtr mouse_count_var_;

    QWidget* left_ = nullptr;
    QTabWidget* tabview_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QPlainTextEdit* color_box_ = nullptr;
    QLineEdit* key_field_ = nullptr;
    QLineEdit* combo_key_field_ = nullptr;
    OptionMenu* key_type_menu_ = nullptr;
    OptionMenu* mouse_button_menu_ = nullptr;
    OptionMenu* mouse_action_menu_ = nullptr;
    NumericEntry* delay_entry_ = nullptr;
    NumericEntry* combo_delay_entry_ = nullptr;
    NumericEntry* combo_after_entry_ = nullptr;
    AnimatedButton* test_color_btn_ = nullptr;
    AnimatedButton* set_key_btn_ = nullptr;
    AnimatedButton* set_combo_key_btn_ = nullptr;
    AnimatedButton* record_btn_ = nullptr;
    AnimatedButton* stop_record_btn_ = nullptr;
    AnimatedButton* select_coordinate_btn_ = nullptr;
    AnimatedButton* select_region_btn_ = nullptr;
    AnimatedButton* select_color_btn_ = nullptr;
    ToggleSwitch* color_switch_ = nullptr;
    QLineEdit* color_region_field_ = nullptr;
    QFrame* color_display_ = nullptr;
};

}  // namespace zerivo::ui
