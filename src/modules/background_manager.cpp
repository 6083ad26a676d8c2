/*
 * Keeps one background monitor per group position, together with the window they are started on. A
 * target is bound first, directly or by a title search; starting then hands it to the monitors
 * along with the group's record. Monitors are created on demand and stay in the map after a stop,
 * so a later start reuses them.
 */
#include "modules/background_manager.h"

#include <algorithm>

namespace zerivo {

BackgroundManager::BackgroundManager(ModuleContext& ctx, platform::Platform& platform)
    : ctx_(ctx), platform_(platform), windows_(platform.windows()) {}

// Stops the workers while the members they may use still exist.
BackgroundManager::~BackgroundManager() {
    stop_all_groups();
}

bool BackgroundManager::supported() const {
    const auto caps = platform_.capabilities();
    return caps.capture_covered_windows && caps.activate_windows;
}

void BackgroundManager::set_target_window(std::optional<WindowId> hwnd) {
    // Handle 0 means no window, so it unbinds the target just as an empty optional does.
    if (hwnd && *hwnd == 0) {
        hwnd.reset();
    }
    target_hwnd_ = hwnd;
    // The title is read once, at binding, and does not follow later changes of the window.
    target_title_ = hwnd ? get_window_title(windows_, *hwnd) : std::nullopt;
}

std::pair<bool, std::string> BackgroundManager::find_target_window(const std::string& keyword) {
    QuickSwitchBackend finder(windows_);
    const auto [found, text] = finder.find_window(keyword);
    if (!found) {
        // A failed search returns the finder's text and leaves the previous target bound.
        return {false, text};
    }
    set_target_window(finder.hwnd());
    return {true, target_title_.value_or(std::string())};
}

BackgroundMonitor& BackgroundManager::create_group(int position) {
    auto& slot = monitors_[position];
    if (slot) {
        // The old monitor is stopped before it is replaced, so references to it from earlier calls
        // end here.
        slot->stop_monitoring();
    }
    slot = std::make_unique<BackgroundMonitor>(ctx_, windows_, position);
    return *slot;
}

BackgroundMonitor* BackgroundManager::monitor(int position) const {
    const auto it = monitors_.find(position);
    return it == monitors_.end() ? nullptr : it->second.get();
}

bool BackgroundManager::start_group(int position) {
    BackgroundMonitor* m = monitor(position);
    // Unlike start_enabled_groups, this does not create a missing monitor. The test for a negative
    // position must come before the cast below, which would turn -1 into a huge index.
    if (m == nullptr || !target_hwnd_ || position < 0) {
        return false;
    }
    return m->start_monitoring(ctx_.model.background_groups.at(static_cast<std::size_t>(position)),
                               target_hwnd_);
}

void BackgroundManager::stop_group(int position) {
    if (BackgroundMonitor* m = monitor(position)) {
        m->stop_monitoring();
    }
}

bool BackgroundManager::running() const {
    return std::any_of(monitors_.begin(), monitors_.end(),
                       [](const auto& entry) { return entry.second->is_alive(); });
}

int BackgroundManager::start_all_groups() {
    std::optional<StartRefusal> refusal;
    // Support is tested first, so a user is not told to bind a window on a system where binding
    // would not help.
    if (!supported()) {
        refusal = {"警告", BG_UNSUPPORTED_TEXT};
    } else if (!target_hwnd_) {
        refusal = {"警告", "请先绑定目标窗口"};
    }
    // Monitors already running keep running and count again.
    return start_group_kind(
        ctx_, BackgroundMonitor::ENTRY.name, refusal, [this] { return start_enabled_groups(); },
        [this] { stop_all_groups(); }, StartLog::silent);
}

int BackgroundManager::start_enabled_groups() {
    int started = 0;
    const auto groups = ctx_.model.background_groups.items();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& g = groups[i];
        if (!g || !g->enabled || !g->enabled->get()) {
            continue;
        }
        // The position is the index in the full list, skipped groups included: with groups 0 and 2
        // enabled, monitors 0 and 2 are used.
        const int position = static_cast<int>(i);
        BackgroundMonitor* m = monitor(position);
        if (m == nullptr) {
            m = &create_group(position);
        }
        // The monitor reads the group's record from here on; a group without a region or a
        // ratio does not start.
        if (m->start_monitoring(g, target_hwnd_)) {
            ++started;
        }
    }
    return started;
}

void BackgroundManager::stop_all_groups() {
    // Every worker hears the stop first, so their last steps overlap instead of adding up.
    for (auto& [position, m] : monitors_) {
        m->request_stop();
    }
    for (auto& [position, m] : monitors_) {
        m->stop_monitoring();
    }
}

}  // namespace zerivo
