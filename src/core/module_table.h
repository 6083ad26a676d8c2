#pragma once
// The one table of the program's functions. Its name column keys every per-module table (the
// home page's switches, the priority of each module at the screen and input locks, the log
// labels, the configuration's sections, the application's module factories, the window's
// pages); its order is the order of a global start and stop. A new kind of function is a row
// here, and a row in each layer's registration keyed by its name (app/module_factories.cpp,
// ui/pages/pages.h); the rest is derived.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace zerivo {

struct ModuleEntry {
    std::string_view name;   // "ocr", "timed", ...
    std::string_view label;  // in log lines: "开始文字识别", "没有启用任何文字识别"
    int priority;            // at the screen and input locks; larger is more urgent
    // The home page: the switch's and light's text and place (-1: the module has no switch and
    // is started by another module, as colour recognition is by the script).
    std::string_view home_label;
    int home_slot;
    // The configuration file's top-level section that holds the module's settings (colour
    // recognition shares the script's).
    std::string_view config_section;
    // The file's alarm section has a switch for the module ("alarm"."{name}"."enabled").
    bool alarm_switch;
};

inline constexpr std::array<ModuleEntry, 7> MODULE_TABLE{{
    {"ocr", "文字识别", 3, "文字识别", 0, "ocr", true},
    {"timed", "定时功能", 5, "定时功能", 1, "timed_key_press", true},
    {"number", "数字识别", 6, "数字识别", 2, "number_recognition", true},
    {"image", "图像检测", 4, "图像检测", 3, "image_detection", true},
    {"script", "脚本运行", 1, "脚本运行", 5, "script", false},
    {"background", "后台监控", 1, "后台监控", 4, "background_monitor", false},
    {"color", "颜色识别", 2, "", -1, "script", false},
}};

// The position of `name`'s row in the table; MODULE_TABLE.size() for any other name.
constexpr std::size_t module_row(std::string_view name) {
    for (std::size_t i = 0; i < MODULE_TABLE.size(); ++i) {
        if (MODULE_TABLE[i].name == name) {
            return i;
        }
    }
    return MODULE_TABLE.size();
}

// The table's row for `name`; absent for any other name.
constexpr const ModuleEntry* find_module(std::string_view name) {
    const std::size_t row = module_row(name);
    return row < MODULE_TABLE.size() ? &MODULE_TABLE[row] : nullptr;
}

}  // namespace zerivo
