#pragma once
// The background manager: the one target window of background monitoring and a monitor per
// background group, created on demand and kept for the program's life. The global start and
// stop reach it as the module "background". GUI thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/module.h"
#include "modules/background_monitor.h"
#include "modules/module_context.h"
#include "platform/platform.h"
#include "vision/window_capture.h"

namespace zerivo {

// Shown where a system cannot capture a covered window: the page says so, and the home page's
// switch is disabled (its stored value kept) and passed over by a global start.
inline constexpr const char* BG_UNSUPPORTED_TEXT = "当前系统无法截取被遮挡的窗口，后台监控不可用";

class BackgroundManager final : public Module {
public:
    BackgroundManager(ModuleContext& ctx, platform::Platform& platform);
    ~BackgroundManager() override;
    BackgroundManager(const BackgroundManager&) = delete;
    BackgroundManager& operator=(const BackgroundManager&) = delete;

    // The system can watch a covered window (capture through it and take the foreground).
    bool supported() const;
    platform::Windows& windows() { return windows_; }

    // Binds the target window (absent: none) and remembers its title now. Running monitors
    // keep the window they were started with.
    void set_target_window(std::optional<WindowId> hwnd);
    std::optional<WindowId> target_hwnd() const { return target_hwnd_; }
    std::optional<std::string> target_title() const { return target_title_; }
    // (true, title) after binding the first visible window whose title contains the keyword;
    // (false, "请输入窗口标题关键字") or (false, "未找到匹配的窗口").
    std::pair<bool, std::string> find_target_window(const std::string& keyword);

    // A new monitor at the position (replacing any there).
    BackgroundMonitor& create_group(int position);
    bool start_group(int position);
    void stop_group(int position);
    // Starts every enabled group with a region; "警告" / "请先绑定目标窗口" without a target.
    // Gives back how many run.
    int start_all_groups();
    void stop_all_groups();

    // The monitor at a position, or nullptr.
    BackgroundMonitor* monitor(int position) const;

    // Module: start_all_groups, stop_all_groups, a monitor's worker runs.
    const ModuleEntry& info() const override { return BackgroundMonitor::ENTRY; }
    int start() override { return start_all_groups(); }
    void stop() override { stop_all_groups(); }
    bool running() const override;
    bool available() const override { return supported(); }

private:
    // The start step: each enabled group through its monitor.
    int start_enabled_groups();

    ModuleContext& ctx_;
    platform::Platform& platform_;
    platform::Windows& windows_;
    std::map<int, std::unique_ptr<BackgroundMonitor>> monitors_;
    std::optional<WindowId> target_hwnd_;
    std::optional<std::string> target_title_;
};

}  // namespace zerivo
