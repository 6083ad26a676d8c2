#pragma once
// The forwarding objects through which pages, configuration and the module controller reach a
// function's operations under one short name (app.ocr.start_monitoring(), ...).
//
// Each operation forwards to a target that the owning layer installs when it is built: the
// pages install the page operations, the modules their start and stop. An operation whose
// target is not installed does nothing, and a start gives back 0 workers, so the caller reports
// that nothing was started. A `parent` widget argument is not needed: page functions find their
// own place in the main window.

#include <functional>
#include <string>
#include <type_traits>

namespace zerivo {

// Calls `fn` with the arguments when it is installed; else gives back R{}.
template <class R, class... Args>
R forward(const std::function<R(Args...)>& fn, std::type_identity_t<Args>... args) {
    if (fn) {
        return fn(args...);
    }
    if constexpr (!std::is_void_v<R>) {
        return R{};
    }
}

// Page operations shared by the group pages (text, timed, number, image, background).
struct GroupPageTargets {
    std::function<void()> create_tab;
    std::function<void(int)> create_group;
    std::function<void()> add_group;
    std::function<void(int, bool)> delete_group;
    std::function<void()> renumber_groups;
    std::function<void(int)> start_region_selection;
};

// The page half of a group function's forwarding object, and its start and stop targets.
class GroupFunctionProxy {
public:
    GroupPageTargets page;
    std::function<int()> start_target;
    std::function<void()> stop_target;

    void create_tab() { forward(page.create_tab); }
    void create_group(int index) { forward(page.create_group, index); }
    void add_group() { forward(page.add_group); }
    void delete_group(int index, bool confirm = true) {
        forward(page.delete_group, index, confirm);
    }
    void renumber_groups() { forward(page.renumber_groups); }
    void start_region_selection(int index) { forward(page.start_region_selection, index); }
};

// start_target: OCRModule::start_monitoring; stop_target: OCRModule::stop_monitoring.
class OCRProxy : public GroupFunctionProxy {
public:
    int start_monitoring() { return forward(start_target); }
    void stop_monitoring() { forward(stop_target); }
};

// start_target: TimedModule::start_timed_tasks; stop_target: TimedModule::stop_timed_tasks.
// (Timed groups have positions, not regions: start_region_selection has no target.)
class TimedProxy : public GroupFunctionProxy {
public:
    int start_tasks() { return forward(start_target); }
    void stop_tasks() { forward(stop_target); }
};

// start_target: NumberModule::start_number_recognition; stop_target: its stop. The number
// page calls its groups regions.
class NumberProxy : public GroupFunctionProxy {
public:
    void create_region(int index) { create_group(index); }
    void add_region() { add_group(); }
    void delete_region(int index, bool confirm = true) { delete_group(index, confirm); }
    void renumber_regions() { renumber_groups(); }
    int start_recognition() { return forward(start_target); }
    void stop_recognition() { forward(stop_target); }
};

class ScriptProxy {
public:
    std::function<void()> create_tab_target;
    std::function<int(bool)> start_target;  // ScriptModule::start_script
    std::function<void(bool)> stop_target;  // ScriptModule::stop_script
    std::function<void()> start_recording_target;
    std::function<void()> stop_recording_target;
    std::function<bool()> is_recording_target;  // the main executor exists and records
    // The script page's record buttons: recording or idle (installed by the script page).
    std::function<void(bool)> record_buttons_target;
    // A one-pass run of a command text (image and colour finds).
    std::function<void(const std::string&)> run_once_target;

    void create_tab() { forward(create_tab_target); }
    int start(bool start_color_recognition = true) {
        return forward(start_target, start_color_recognition);
    }
    void stop(bool stop_color_recognition = true) { forward(stop_target, stop_color_recognition); }
    void start_recording() { forward(start_recording_target); }
    void stop_recording() { forward(stop_recording_target); }
    bool is_recording() { return forward(is_recording_target); }
    void set_record_buttons(bool recording) { forward(record_buttons_target, recording); }
    void run_once(const std::string& commands) { forward(run_once_target, commands); }
};

class ColorProxy {
public:
    std::function<void()> select_region_target;  // ColorRecognitionManager::select_color_region
    std::function<void()> select_color_target;   // ColorRecognitionManager::select_color
    std::function<int()> start_target;           // start_color_recognition
    std::function<void()> stop_target;           // stop_color_recognition
    // The global stop's step: stop a running recognizer, else end a lingering worker (at most
    // two seconds' wait).
    std::function<void()> stop_for_global_stop_target;

    void select_region() { forward(select_region_target); }
    void select_color() { forward(select_color_target); }
    int start_recognition() { return forward(start_target); }
    void stop_recognition() { forward(stop_target); }
    void stop_for_global_stop() { forward(stop_for_global_stop_target); }
};

// start_target: ImageDetectionManager::start_all_detection; stop_target: stop_all_detection.
class ImageDetectionProxy : public GroupFunctionProxy {
public:
    std::function<void(int)> select_reference_image_target;

    void select_reference_image(int index) { forward(select_reference_image_target, index); }
    int start_detection() { return forward(start_target); }
    void stop_detection() { forward(stop_target); }
};

class UIProxy {
public:
    std::function<void()> create_home_tab_target;
    std::function<void()> create_basic_tab_target;
    std::function<void(const std::string&, const std::string&)> show_message_target;
    std::function<void(const std::string&)> set_status_target;  // writes status_var
    std::function<void()> redraw_target;                        // lets the window redraw now

    void create_home_tab() { forward(create_home_tab_target); }
    void create_basic_tab() { forward(create_basic_tab_target); }
    void show_message(const std::string& title, const std::string& message) {
        forward(show_message_target, title, message);
    }
    void show_progress(const std::string& message) {
        forward(set_status_target, message);
        forward(redraw_target);
    }
    void hide_progress() {
        forward(set_status_target, std::string());
        forward(redraw_target);
    }
};

class BackgroundProxy {
public:
    std::function<void()> create_tab_target;
    std::function<void(int, const std::string&)> create_group_target;
    std::function<void(const std::string&)> add_group_target;
    std::function<void(int, bool)> delete_group_target;
    std::function<void(int)> start_region_selection_target;
    std::function<void(int)> select_template_image_target;
    std::function<void(int)> select_color_target;
    std::function<void()> find_window_target;
    std::function<int()> start_target;  // BackgroundManager::start_all_groups
    std::function<void()> stop_target;  // BackgroundManager::stop_all_groups

    void create_tab() { forward(create_tab_target); }
    void create_group(int index, const std::string& monitor_type = "ocr") {
        forward(create_group_target, index, monitor_type);
    }
    void add_group(const std::string& monitor_type = "ocr") {
        forward(add_group_target, monitor_type);
    }
    void delete_group(int index, bool confirm = true) {
        forward(delete_group_target, index, confirm);
    }
    void start_region_selection(int index) { forward(start_region_selection_target, index); }
    void select_template_image(int index) { forward(select_template_image_target, index); }
    void select_color(int index) { forward(select_color_target, index); }
    void find_window() { forward(find_window_target); }
    int start_monitoring() { return forward(start_target); }
    void stop_monitoring() { forward(stop_target); }
};

}  // namespace zerivo
