#pragma once
// The window's page of each row of the module table that has one, in sidebar order (also the
// order the pages are built in). The sidebar, the content area's pages and their wiring into
// the application all come from this table: a new kind's page is a folder under pages/ and a
// row here.

#include <array>
#include <string_view>

namespace zerivo {
class ZerivoOCR;
}

namespace zerivo::ui {

class MainLayout;
class QtUiShell;

// Replaces the page's placeholder in the layout with the page once and does nothing when the
// layout has no such page. Defined beside the page.
using WirePage = void (*)(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell);

struct ModulePage {
    std::string_view id;     // the module table's row; also the page's id
    std::string_view icon;   // in the sidebar
    std::string_view label;  // the sidebar's text and the placeholder's title
    WirePage wire;
};

void wire_ocr_page(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell);
void wire_timed_page(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell);
void wire_number_page(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell);
void wire_image_page(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell);
// The background page (target window, preview, background groups); where the system cannot
// watch a covered window, the home page's "background" switch is disabled (its value kept).
void wire_background_page(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell);
// The script page with its colour-recognition tab, and the colour front's overlay and picker.
void wire_script_page(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell);

inline constexpr std::array<ModulePage, 6> MODULE_PAGES{{
    {"ocr", "📝", "文字识别", &wire_ocr_page},
    {"timed", "⏱", "定时功能", &wire_timed_page},
    {"number", "🔢", "数字识别", &wire_number_page},
    {"image", "🖼", "图像检测", &wire_image_page},
    {"background", "🖥", "后台监控", &wire_background_page},
    {"script", "📜", "脚本运行", &wire_script_page},
}};

// Every page of the table, in its order.
void wire_pages(ZerivoOCR& app, MainLayout& layout, QtUiShell& shell);

}  // namespace zerivo::ui
