#pragma once
// The module registry: for each module its stop operation (named as "<forwarding object>.<op>")
// and its display label. The script module has no row: it is never started through it.

#include <map>
#include <string>

namespace zerivo {

struct ModuleRow {
    std::string stop_func;
    std::string label;
};

inline const std::map<std::string, ModuleRow> MODULES{
    {"ocr", {"ocr.stop_monitoring", "文字识别"}},
    {"timed", {"timed.stop_tasks", "定时功能"}},
    {"number", {"number.stop_recognition", "数字识别"}},
    {"image", {"image.stop_detection", "图像检测"}},
    {"color", {"color.stop_recognition", "颜色识别"}},
    {"background", {"background.stop_monitoring", "后台监控"}},
};

}  // namespace zerivo
