#pragma once
// The application's services as the pages reach them (boxes, log, region overlay, screen,
// saves), and their one instance for the running program, which the pages' wiring hands to
// every page.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "config/settings_model.h"
#include "core/clock.h"
#include "core/log.h"
#include "platform/platform.h"
#include "ui/pages/preview_window.h"
#include "ui/shell/ui_context.h"

class QWidget;

namespace zerivo {
class ZerivoOCR;
}

namespace zerivo::ui {

class MainLayout;
class RegionSelector;

// The application's services as plain functions, so a page can be built in a test. Empty
// functions do nothing (a question left empty answers yes).
struct PageEnv {
    SettingsModel* model = nullptr;
    Dispatcher* dispatcher = nullptr;
    Clock* clock = nullptr;  // wall time of file names, short waits
    LogFn log;
    // A modal box; the title chooses its look ("警告", "错误", "成功", "提示").
    std::function<void(const std::string& title, const std::string& text)> message;
    // A yes/no question; true for yes.
    std::function<bool(const std::string& title, const std::string& text)> ask;
    std::function<void()> defer_save;
    std::function<void()> save_now;
    KeyCaptureStarter key_capture;
    // The one region overlay of the window (one selection at a time across every page).
    RegionSelector* selector = nullptr;
    // The script page's coordinate pick (a point picker of its own that logs nothing on a cancel).
    RegionSelector* point_picker = nullptr;
    // The monitors; an empty list means they could not be read.
    std::function<std::vector<platform::Monitor>()> monitors;
    // RGB CV_8UC3 of the whole virtual screen, and of a region in absolute screen coordinates.
    std::function<std::optional<cv::Mat>()> capture_screen;
    std::function<std::optional<cv::Mat>(const Region&)> capture_region;
    // Waits until a just-closed overlay has left the screen (the program: 0.1 s on its clock);
    // empty: no wait.
    std::function<void()> settle;
    // The file-open dialog: (title, Qt filter) -> the chosen path, "" when cancelled.
    std::function<std::string(const std::string& title, const std::string& filter)> open_file;
    // The folder that holds the program's executable.
    std::filesystem::path app_dir;
    // The per-user data folder: cut templates go there when app_dir cannot be written.
    std::filesystem::path data_dir;
    // Runs a group's "测试" look off the GUI thread and hands its outcome to `show` on the GUI
    // thread; empty: the test buttons do nothing.
    std::function<void(PreviewLook look, std::function<void(GroupPreviewResult)> show)> preview;

    void log_line(const std::string& text) const {
        if (log) {
            log(text);
        }
    }
    void show(const std::string& title, const std::string& text) const {
        if (message) {
            message(title, text);
        }
    }
    bool confirm(const std::string& title, const std::string& text) const {
        return ask ? ask(title, text) : true;
    }
    void request_save() const {
        if (defer_save) {
            defer_save();
        }
    }
};

// The services of the running application, made once per window and shared by every page
// (the first call creates them; the region overlay among them is shared too).
PageEnv& app_page_env(ZerivoOCR& app, MainLayout& layout);

// A modal box whose icon follows the title.
void show_message_box(QWidget* parent, const std::string& title, const std::string& text);
// A yes/no question with the buttons "是" and "否"; true for "是".
bool ask_yes_no_box(QWidget* parent, const std::string& title, const std::string& text);

}  // namespace zerivo::ui
