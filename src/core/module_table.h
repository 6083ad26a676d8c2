#pragma once
// The one table of the program's functions. Its name column keys every per-module table (the
// home page's switches, the priority of each module at the screen and input locks, the log
// labels); its order is the order of a global start and stop.

#include <array>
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
};

inline constexpr std::array<ModuleEntry, 7> MODULE_TABLE{{
    {"ocr", "文字识别", 3, "文字识别", 0},
    {"timed", "定时功能", 5, "定时功能", 1},
    {"number", "数字识别", 6, "数字识别", 2},
    {"image", "图像检测", 4, "图像检测", 3},
    {"script", "脚本运行", 1, "脚本运行", 5},
    {"background", "后台监控", 1, "后台监控", 4},
    {"color", "颜色识别", 2, "", -1},
}};

// The table's row for `name`; absent for any other name.
constexpr const ModuleEntry* find_module(std::string_view name) {
    for (const ModuleEntry& m : MODULE_TABLE) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

}  // namespace zerivo
