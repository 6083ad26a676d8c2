#pragma once
// Decides which Tesseract is used and whether it works: finds a shipped engine, points the
// engine at its language data, validates the configured path, tests the version and proves the
// engine on a small image. Everything here runs on the GUI thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/setting_var.h"
#include "core/log.h"
#include "platform/paths.h"
#include "recognition/ocr_engine.h"

namespace zerivo {

// What the manager reads and changes on the application, and the OS rules it follows.
struct TesseractManagerContext {
    // What a chosen engine must be named, and whether a missing execute bit is repaired.
    // Default: any name, no repair.
    platform::TesseractFileRules tesseract_rules;
    std::string resource_root;  // the program's resource folder
    std::string app_root;       // where a shipped engine is looked for

    // Rules of the platform adapter. Unset: no candidates, every regular file is a valid
    // engine, the test image is "test_tesseract.png" in the working folder.
    std::function<std::vector<std::string>(const std::string& resource_root,
                                           const std::string& app_root)>
        get_tesseract_paths;
    std::function<bool(const std::string& path)> is_valid_tesseract_path;
    std::function<std::string()> get_test_file_path;

    // The application's `tesseract_path`, `tesseract_available` and settings.
    std::function<std::string()> get_tesseract_path;
    std::function<void(const std::string&)> set_tesseract_path;
    std::function<void(bool)> set_tesseract_available;
    std::function<TextVarPtr()> tesseract_path_var;  // null until the settings page exists
    std::function<TextVarPtr()> status_var;
    std::function<void()> defer_save;
    // A modal box with one button: title ("警告", "成功", ...) and text.
    std::function<void(const std::string& title, const std::string& text)> message_box;

    // The engine every later read uses.
    std::shared_ptr<TesseractEngineConfig> engine;
    LogFn log;
};

class TesseractManager {
public:
    static constexpr double CHECK_TIME_LIMIT_SECONDS = 5.0;
    // The settings-page check waits this long for "--version" before giving up, so that an
    // engine that hangs cannot freeze the window.
    static constexpr double SET_PATH_TIME_LIMIT_SECONDS = 30.0;

    explicit TesseractManager(TesseractManagerContext context);

    // The first existing shipped candidate, or empty; exports its language-data folder.
    std::string get_default_tesseract_path();
    // True when the engine is ready; logs the first failing step.
    bool check_tesseract_availability();
    // Applies a path chosen on the settings page after a quick check; reports in boxes.
    void set_tesseract_path(const std::string& chosen_path);

private:
    void log(const std::string& line) const;
    void box(const std::string& title, const std::string& text) const;
    bool check_steps(const std::string& path);
    bool is_valid_path(const std::string& path) const;
    void use_engine(const std::string& path);

    TesseractManagerContext ctx_;
};

}  // namespace zerivo
