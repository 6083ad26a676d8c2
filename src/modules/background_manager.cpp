#include "modules/background_manager.h"

#include <algorithm>
#include <limits>

#include "core/text.h"

namespace zerivo {

namespace {

int clamp_to_int(long long v) {
    return static_cast<int>(
        std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

BackgroundManager::BackgroundManager(ModuleContext& ctx, platform::Platform& platform)
    : ctx_(ctx), platform_(platform), windows_(platform.windows()) {}

BackgroundManager::~BackgroundManager() {
    stop_all_groups();
}

bool BackgroundManager::supported() const {
    const auto caps = platform_.capabilities();
    return caps.capture_covered_windows && caps.activate_windows;
}

void BackgroundManager::set_target_window(std::optional<WindowId> hwnd) {
    if (hwnd && *hwnd == 0) {
        hwnd.reset();
    }
    target_hwnd_ = hwnd;
    target_title_ = hwnd ? get_window_title(windows_, *hwnd) : std::nullopt;
}

std::pair<bool, std::string> BackgroundManager::find_target_window(const std::string& keyword) {
    if (keyword.empty()) {
        return {false, "请输入窗口标题关键字"};
    }
    const auto found = find_window_by_title(windows_, keyword);
    if (!found) {
        return {false, "未找到匹配的窗口"};
    }
    set_target_window(found);
    return {true, target_title_.value_or(std::string())};
}

std::optional<BackgroundWindowInfo> BackgroundManager::get_window_info() {
    if (!target_hwnd_) {
        return std::nullopt;
    }
    return BackgroundWindowInfo{*target_hwnd_, get_window_title(windows_, *target_hwnd_),
                                get_window_rect(windows_, *target_hwnd_),
                                get_window_size(windows_, *target_hwnd_)};
}

BackgroundMonitor& BackgroundManager::create_group(int position, const std::string& kind) {
    auto& slot = monitors_[position];
    if (slot) {
        slot->stop_monitoring();
    }
    slot = std::make_unique<BackgroundMonitor>(ctx_, windows_, position, kind);
    if (target_hwnd_) {
        slot->set_window(target_hwnd_);
    }
    return *slot;
}

BackgroundMonitor* BackgroundManager::monitor(int position) const {
    const auto it = monitors_.find(position);
    return it == monitors_.end() ? nullptr : it->second.get();
}

bool BackgroundManager::start_group(int position) {
    BackgroundMonitor* m = monitor(position);
    if (m == nullptr || !target_hwnd_) {
        return false;
    }
    m->set_window(target_hwnd_);
    return m->start_monitoring();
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
    if (!supported()) {
        if (ctx_.show_message) {
            ctx_.show_message("警告", BG_UNSUPPORTED_TEXT);
        }
        return 0;
    }
    if (!target_hwnd_) {
        if (ctx_.show_message) {
            ctx_.show_message("警告", "请先绑定目标窗口");
        }
        return 0;
    }
    int started = 0;
    const auto groups = ctx_.model.background_groups.items();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& g = groups[i];
        if (!g || !g->enabled || !g->enabled->get()) {
            continue;
        }
        const int position = static_cast<int>(i);
        BackgroundMonitor* m = monitor(position);
        if (m == nullptr) {
            m = &create_group(position, g->type);
        }
        // A kept monitor may have served a group of another kind at this place.
        m->set_recognition_type(g->type);
        m->set_window(target_hwnd_);
        // The group's own region and ratio, never what an earlier group left on the monitor.
        const auto region = g->region.get();
        const auto ratio = g->region_ratio.get();
        m->set_region_ratio(std::nullopt);
        m->set_region(region ? std::optional<WindowRegion>(
                                   WindowRegion{region->x1, region->y1, region->x2, region->y2})
                             : std::nullopt);
        if (ratio) {
            m->set_region_ratio(RatioRegion{(*ratio)[0], (*ratio)[1], (*ratio)[2], (*ratio)[3]});
        }
        if (!m->region() && !m->region_ratio()) {
            continue;
        }

        auto interval = parse_real(g->interval->get());
        auto pause = parse_whole_number(g->pause->get());
        if (!interval || !pause) {
            interval = 5.0;
            pause = 180;
        }
        m->set_timing(*interval, clamp_to_int(*pause));

        if (g->type == "ocr") {
            m->configure_ocr(g->keywords->get(), g->language->get());
        } else if (g->type == "image") {
            const auto threshold = parse_real(g->threshold->get());
            m->configure_image(g->template_image.get(), threshold ? *threshold / 100.0 : 0.8);
        } else if (g->type == "color") {
            const auto color = g->target_color.get();
            const auto tolerance = parse_whole_number(g->tolerance->get());
            m->configure_color(color
                                   ? std::optional<PixelRgb>(PixelRgb{color->r, color->g, color->b})
                                   : std::nullopt,
                               tolerance ? clamp_to_int(*tolerance) : 10);
        }

        auto delay_min = parse_whole_number(g->delay_min->get());
        auto delay_max = parse_whole_number(g->delay_max->get());
        if (!delay_min || !delay_max) {
            delay_min = 100;
            delay_max = 200;
        }
        m->configure_trigger(g->key->get(), clamp_to_int(*delay_min), clamp_to_int(*delay_max),
                             g->click_enabled->get(), g->alarm->get());
        if (m->start_monitoring()) {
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
