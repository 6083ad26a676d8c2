#include "vision/window_capture.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>

#include "vision/screenshot_manager.h"

namespace zerivo {
namespace {

// Where the window is and whether it is minimised: never its title, which may have to be asked
// of the window's owner (a workers' question must not wait on another program).
std::optional<platform::WindowPlace> place_of(platform::Windows& windows, WindowId hwnd) {
    if (hwnd == 0) {
        return std::nullopt;
    }
    try {
        return windows.place(hwnd);
    } catch (...) {
        return std::nullopt;
    }
}

constexpr const char* HIDDEN_TITLE_NOTE = "（无屏幕录制权限，显示程序名）";

// Visible windows of other programs whose title contains the keyword; stops after the first
// when `first_only`. The program's own windows are never a target: a keyword such as "ocr"
// would bind the main window, whose captures and title reads then wait on the GUI thread, the
// very thread that joins the monitors at a stop.
std::vector<std::pair<WindowId, std::string>> matching_windows(platform::Windows& windows,
                                                               const std::string& keyword,
                                                               bool first_only) {
    std::vector<std::pair<WindowId, std::string>> found;
    if (keyword.empty()) {
        return found;
    }
    try {
        const std::string needle = lower_utf8(keyword);
        const std::int64_t own_pid = QCoreApplication::applicationPid();
        for (const auto& w : windows.list()) {
            if (w.pid == own_pid || lower_utf8(w.title).find(needle) == std::string::npos) {
                continue;
            }
            // A title the system withholds (macOS without screen recording) is the program's
            // name: matched as it is, shown with a word on why.
            found.emplace_back(w.id, w.title_hidden ? w.title + HIDDEN_TITLE_NOTE : w.title);
            if (first_only) {
                break;
            }
        }
    } catch (...) {
        found.clear();
    }
    return found;
}

}  // namespace

std::string lower_utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toLower()
        .toStdString();
}

std::optional<WindowId> find_window_by_title(platform::Windows& windows,
                                             const std::string& keyword) {
    auto found = matching_windows(windows, keyword, true);
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front().first;
}

std::vector<std::pair<WindowId, std::string>> find_all_windows_by_title(
    platform::Windows& windows, const std::string& keyword) {
    return matching_windows(windows, keyword, false);
}

std::optional<Region> get_window_rect(platform::Windows& windows, WindowId hwnd) {
    auto info = place_of(windows, hwnd);
    if (!info) {
        return std::nullopt;
    }
    const auto& r = info->outer;
    return Region{r.x, r.y, r.x + r.width, r.y + r.height};
}

std::optional<std::string> get_window_title(platform::Windows& windows, WindowId hwnd) {
    if (hwnd == 0) {
        return std::nullopt;
    }
    try {
        auto info = windows.info(hwnd);
        if (!info) {
            return std::nullopt;
        }
        return info->title;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<WindowSize> get_window_size(platform::Windows& windows, WindowId hwnd) {
    auto rect = get_window_rect(windows, hwnd);
    if (!rect) {
        return std::nullopt;
    }
    return WindowSize{rect->x2 - rect->x1, rect->y2 - rect->y1};
}

bool is_window_minimized(platform::Windows& windows, WindowId hwnd) {
    auto info = place_of(windows, hwnd);
    return !info || info->minimized;
}

bool restore_window(platform::Windows& windows, WindowId hwnd) {
    auto info = place_of(windows, hwnd);
    if (!info) {
        return false;
    }
    if (!info->minimized) {
        return true;
    }
    try {
        return windows.restore(hwnd).ok;
    } catch (...) {
        return false;
    }
}

std::optional<cv::Mat> capture_window(platform::Windows& windows, WindowId hwnd) {
    auto size = get_window_size(windows, hwnd);
    if (!size || size->width <= 0 || size->height <= 0) {
        return std::nullopt;
    }
    try {
        platform::RgbImage buffer;
        if (!windows.capture(hwnd, buffer)) {
            return std::nullopt;
        }
        const cv::Mat native = wrap_capture(buffer);
        if (native.empty()) {
            return std::nullopt;
        }
        // The buffer dies here, so the image takes its own copy (in RGB whatever the layout).
        cv::Mat rgb;
        capture_to_rgb(native, rgb);
        return rgb;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<cv::Mat> capture_window_region(platform::Windows& windows, WindowId hwnd,
                                             const std::optional<WindowRegion>& region) {
    if (hwnd == 0 || !region) {
        return std::nullopt;
    }
    auto image = capture_window(windows, hwnd);
    if (!image) {
        return std::nullopt;
    }
    const int x1 = std::max(0, region->x1);
    const int y1 = std::max(0, region->y1);
    const int x2 = std::min(image->cols, region->x2);
    const int y2 = std::min(image->rows, region->y2);
    if (x2 <= x1 || y2 <= y1) {
        return std::nullopt;
    }
    try {
        return (*image)(cv::Rect(x1, y1, x2 - x1, y2 - y1)).clone();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace zerivo
