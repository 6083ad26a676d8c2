#pragma once
// The in-memory settings: global settings and five ordered lists of group records. Pages bind
// their controls to the SettingVars, ConfigManager reads and writes the same values, and
// workers read them while they run. Records are shared_ptrs so that a worker holding one keeps
// it alive after the group is deleted.
//
// Widgets are not part of a record: the UI keeps its own map from record to card and learns of
// additions and deletions through the lists' listeners.

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "core/geometry.h"
#include "config/setting_var.h"
#include "core/module_table.h"

namespace zerivo {

class Dispatcher;


// "{x1},{y1},{x2},{y2}"
std::string format_region_plain(const Region& r);
// "{x1},{y1} - {x2},{y2}"
std::string format_region_dash(const Region& r);
// "({x1}, {y1}) - ({x2}, {y2})"
std::string format_region_paren(const Region& r);
std::string format_region_paren(const WindowRegion& r);
// "RGB({r}, {g}, {b})"
std::string format_rgb(const RgbColor& c);
// "#rrggbb", lower case
std::string color_hex(const RgbColor& c);

// A plain (unobserved) field that the GUI thread writes and workers read.
template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// Text shown for a region, position, image or colour that has not been chosen yet.
inline constexpr const char* NO_REGION_TEXT = "未选择区域";
inline constexpr const char* NO_POSITION_TEXT = "未选择位置";
inline constexpr const char* NO_IMAGE_TEXT = "未选择图像";
inline constexpr const char* NO_COLOR_TEXT = "未选择颜色";
inline constexpr const char* BG_NOT_CHOSEN_TEXT = "未选择";

struct OcrGroup {
    explicit OcrGroup(Dispatcher& d);

    // A new group's interval and rest period, which are also what an unreadable one is read as.
    static constexpr long long DEFAULT_INTERVAL_S = 5;
    static constexpr long long DEFAULT_PAUSE_S = 180;

    BoolVarPtr enabled;
    Guarded<std::optional<Region>> region;
    TextVarPtr region_var;
    TextVarPtr interval;
    TextVarPtr pause;
    TextVarPtr key;
    TextVarPtr delay_min;
    TextVarPtr delay_max;
    BoolVarPtr alarm;
    TextVarPtr keywords;
    TextVarPtr language;
    BoolVarPtr click;
};

struct TimedGroup {
    // Interval and key depend on the position the group is created at.
    TimedGroup(Dispatcher& d, std::size_t position);

    // The first group's interval; the group at position p starts with (p + 1) times it. An
    // unreadable interval is read as this.
    static constexpr long long FIRST_INTERVAL_S = 10;

    BoolVarPtr enabled;
    TextVarPtr interval;
    TextVarPtr key;
    TextVarPtr delay_min;
    TextVarPtr delay_max;
    BoolVarPtr alarm;
    BoolVarPtr click_enabled;
    IntVarPtr position_x;  // 0, 0 means no position chosen
    IntVarPtr position_y;
    TextVarPtr position_var;
};

struct NumberRegion {
    // Threshold and key depend on the position the region is created at.
    NumberRegion(Dispatcher& d, std::size_t position);

    // The first region's threshold and every later one's; an unreadable threshold is read as
    // the first.
    static constexpr long long FIRST_THRESHOLD = 500;
    static constexpr long long LATER_THRESHOLD = 1000;

    BoolVarPtr enabled;
    Guarded<std::optional<Region>> region;
    TextVarPtr region_var;
    TextVarPtr threshold;
    TextVarPtr key;
    TextVarPtr delay_min;
    TextVarPtr delay_max;
    BoolVarPtr alarm;
};

struct ImageGroup {
    explicit ImageGroup(Dispatcher& d);

    BoolVarPtr enabled;
    Guarded<std::optional<Region>> region;
    TextVarPtr region_var;
    // Full path of the template file; set only together with template_image.
    Guarded<std::optional<std::string>> reference_image;
    // BGR CV_8UC3 as decoded from reference_image; empty when none.
    Guarded<cv::Mat> template_image;
    TextVarPtr image_path_var;
    TextVarPtr threshold;
    TextVarPtr interval;
    TextVarPtr pause;
    TextVarPtr key;
    TextVarPtr delay_min;
    TextVarPtr delay_max;
    BoolVarPtr alarm;
    BoolVarPtr click;
};

// One record type for the three kinds of watching; the fields of the other types exist too
// (with their defaults) but are neither stored nor observed.
struct BackgroundGroup {
    BackgroundGroup(Dispatcher& d, int index, std::string type);

    // A new group's values, which are also what an unreadable field is read as (the interval
    // with the rest, the shortest hold with the longest).
    static constexpr long long DEFAULT_INTERVAL_S = 5;
    static constexpr long long DEFAULT_PAUSE_S = 180;
    static constexpr long long DEFAULT_DELAY_MIN_MS = 100;
    static constexpr long long DEFAULT_DELAY_MAX_MS = 200;
    static constexpr long long DEFAULT_THRESHOLD_PERCENT = 80;
    static constexpr long long DEFAULT_TOLERANCE = 10;
    static constexpr const char* DEFAULT_LANGUAGE = "eng";

    // Display number, 1-based; the model renumbers after a deletion.
    std::atomic<int> index;
    const std::string type;  // "ocr", "image" or "color", fixed at creation

    BoolVarPtr enabled;
    Guarded<std::optional<WindowRegion>> region;
    TextVarPtr region_var;
    Guarded<std::optional<RatioRegion>> region_ratio;
    TextVarPtr interval;
    TextVarPtr pause;
    TextVarPtr key;
    TextVarPtr delay_min;
    TextVarPtr delay_max;
    BoolVarPtr click_enabled;
    BoolVarPtr alarm;
    // "ocr"
    TextVarPtr keywords;
    TextVarPtr language;
    // "image"
    Guarded<std::string> reference_image;  // "" when none
    Guarded<cv::Mat> template_image;
    TextVarPtr image_path_var;
    TextVarPtr threshold;
    // "color"
    Guarded<std::optional<RgbColor>> target_color;
    TextVarPtr color_var;
    TextVarPtr tolerance;

    // "监控组{index} - {type name}"
    std::string title() const;
};

// An ordered list of shared records. Any thread may read it; it is changed on the GUI thread.
// Listeners run on the thread that changed the list, after the change, outside the lock.
template <class T>
class GroupList {
public:
    using Ptr = std::shared_ptr<T>;
    // (position, record): the position the record was added at or removed from.
    using Listener = std::function<void(std::size_t, const Ptr&)>;
    using ListenerId = int;

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    bool empty() const { return size() == 0; }
    // nullptr when out of range.
    Ptr at(std::size_t i) const {
        std::lock_guard lock(mutex_);
        return i < items_.size() ? items_[i] : nullptr;
    }
    std::vector<Ptr> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

    void append(Ptr item) {
        std::size_t pos;
        {
            std::lock_guard lock(mutex_);
            items_.push_back(item);
            pos = items_.size() - 1;
        }
        notify(added_, pos, item);
    }

    // The removed record, or nullptr when out of range.
    Ptr remove(std::size_t i) {
        Ptr item;
        {
            std::lock_guard lock(mutex_);
            if (i >= items_.size()) {
                return nullptr;
            }
            item = items_[i];
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        notify(removed_, i, item);
        return item;
    }

    // Removes from the back, so every removal notice names a valid position.
    void clear() {
        while (!empty()) {
            remove(size() - 1);
        }
    }

    ListenerId on_added(Listener fn) { return add(added_, std::move(fn)); }
    ListenerId on_removed(Listener fn) { return add(removed_, std::move(fn)); }
    void remove_listener(ListenerId id) {
        std::lock_guard lock(mutex_);
        std::erase_if(added_, [id](const auto& p) { return p.first == id; });
        std::erase_if(removed_, [id](const auto& p) { return p.first == id; });
    }

private:
    using Listeners = std::vector<std::pair<ListenerId, Listener>>;

    ListenerId add(Listeners& list, Listener fn) {
        std::lock_guard lock(mutex_);
        list.emplace_back(++next_id_, std::move(fn));
        return next_id_;
    }
    void notify(const Listeners& list, std::size_t pos, const Ptr& item) {
        Listeners copy;
        {
            std::lock_guard lock(mutex_);
            copy = list;
        }
        for (auto& [id, fn] : copy) {
            if (fn) {
                fn(pos, item);
            }
        }
    }

    mutable std::mutex mutex_;
    std::vector<Ptr> items_;
    Listeners added_;
    Listeners removed_;
    ListenerId next_id_ = 0;
};

// The modules with a switch of their own in the alarm section, in the module table's order (the
// file's order too).
inline const std::vector<std::string> ALARM_MODULES = [] {
    std::vector<std::string> names;
    for (const ModuleEntry& m : MODULE_TABLE) {
        if (m.alarm_switch) {
            names.emplace_back(m.name);
        }
    }
    return names;
}();
// The modules with a home-page switch, in the module table's order (the file's order too).
inline const std::vector<std::string> HOME_MODULES = [] {
    std::vector<std::string> names;
    for (const ModuleEntry& m : MODULE_TABLE) {
        if (m.home_slot >= 0) {
            names.emplace_back(m.name);
        }
    }
    return names;
}();

// The global settings, application-owned and page-owned, with their start-up defaults.
struct Settings {
    explicit Settings(Dispatcher& d);

    // Application-owned.
    TextVarPtr alarm_sound_path;
    IntVarPtr alarm_volume;
    TextVarPtr alarm_volume_str;
    std::map<std::string, BoolVarPtr> alarm_enabled;  // keys: ALARM_MODULES
    TextVarPtr status_var;
    TextVarPtr region_var;  // colour-recognition region display
    TextVarPtr color_var;   // colour-recognition colour display
    TextVarPtr tolerance_var;
    TextVarPtr interval_var;

    // Plain fields; nothing observes them.
    Guarded<std::string> tesseract_path;
    Guarded<std::optional<Region>> color_recognition_region;
    Guarded<std::optional<RgbColor>> target_color;

    // Page-owned.
    std::map<std::string, BoolVarPtr> module_check_vars;  // keys: HOME_MODULES
    TextVarPtr tesseract_path_var;
    TextVarPtr start_shortcut_var;
    TextVarPtr stop_shortcut_var;
    TextVarPtr record_hotkey_var;
    TextVarPtr bg_window_title_var;
    TextVarPtr bg_window_status_var;
    TextVarPtr delay_var;
    TextVarPtr combo_key_delay;
    TextVarPtr combo_after_delay;
    BoolVarPtr color_enabled;
    TextVarPtr script_text;     // the script editor's whole text
    TextVarPtr color_commands;  // the colour-command editor's whole text
};

class SettingsModel {
public:
    // Groups a user may add to one list; loading the configuration ignores it.
    static constexpr std::size_t MAX_GROUPS = 15;

    explicit SettingsModel(Dispatcher& dispatcher);
    SettingsModel(const SettingsModel&) = delete;
    SettingsModel& operator=(const SettingsModel&) = delete;

    Dispatcher& dispatcher() const { return dispatcher_; }

    // Each appends a new record with the new-group defaults of its position.
    std::shared_ptr<OcrGroup> add_ocr_group();
    std::shared_ptr<TimedGroup> add_timed_group();
    std::shared_ptr<NumberRegion> add_number_region();
    std::shared_ptr<ImageGroup> add_image_group();
    // Numbered list length + 1; raises bg_group_counter.
    std::shared_ptr<BackgroundGroup> add_background_group(const std::string& type = "ocr");

    // Each removes the record at `index`; false when out of range.
    bool delete_ocr_group(std::size_t index);
    bool delete_timed_group(std::size_t index);
    bool delete_number_region(std::size_t index);
    bool delete_image_group(std::size_t index);
    // Also lowers bg_group_counter and renumbers the rest 1, 2, 3, ...
    bool delete_background_group(std::size_t index);

    // A new installation: two text, three timed, two number, two image, no background groups.
    void create_default_groups();

    Settings settings;
    GroupList<OcrGroup> ocr_groups;
    GroupList<TimedGroup> timed_groups;
    GroupList<NumberRegion> number_regions;
    GroupList<ImageGroup> image_groups;
    GroupList<BackgroundGroup> background_groups;
    // Always the number of background groups.
    std::atomic<int> bg_group_counter{0};

private:
    Dispatcher& dispatcher_;
};

}  // namespace zerivo
