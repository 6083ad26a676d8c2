/*
 * Builds the settings and group records with their start-up values, turns regions and colours into
 * display text, and adds and removes groups. Each constructor wraps its defaults in SettingVars
 * tied to one Dispatcher, which SettingsModel keeps and hands to the records it makes. Adding
 * finishes a record before appending it to its GroupList, so listeners receive it with its
 * defaults in place. Deleting goes through GroupList::remove, which notifies in the same way.
 * Background groups also carry display numbers and a counter, both brought up to date before the
 * list notifies.
 */
#include "config/settings_model.h"

#include <cstdio>

#include "core/dispatcher.h"

namespace zerivo {

namespace {

// Indexed by creation position modulo 15, so position 15 starts again at "space".
const std::array<const char*, 15> TIMED_KEYS = {"space", "enter", "tab", "f1",  "f2",
                                                "f3",    "f4",    "f5",  "f6",  "f7",
                                                "f8",    "f9",    "f10", "f11", "f12"};
// The same keys in another order, so the default timed groups (space, enter, tab) and number
// regions (f1, f2) don't share one.
const std::array<const char*, 15> NUMBER_KEYS = {"f1",  "f2",  "f3",    "f4",    "f5",
                                                 "f6",  "f7",  "f8",    "f9",    "f10",
                                                 "f11", "f12", "space", "enter", "tab"};

// A shared_ptr owner is required: SettingVar::set reaches the variable through weak_from_this when
// called from a worker thread.
TextVarPtr text(Dispatcher& d, std::string v) {
    return TextVar::create(d, std::move(v));
}
BoolVarPtr flag(Dispatcher& d, bool v) {
    return BoolVar::create(d, v);
}

}  // namespace

std::string format_region_plain(const Region& r) {
    return std::to_string(r.x1) + "," + std::to_string(r.y1) + "," + std::to_string(r.x2) + "," +
           std::to_string(r.y2);
}

std::string format_region_dash(const Region& r) {
    return std::to_string(r.x1) + "," + std::to_string(r.y1) + " - " + std::to_string(r.x2) + "," +
           std::to_string(r.y2);
}

namespace {

// A template because Region and WindowRegion are separate types; both overloads below keep one
// format through it.
template <class Box>
std::string paren_text(const Box& r) {
    return "(" + std::to_string(r.x1) + ", " + std::to_string(r.y1) + ") - (" +
           std::to_string(r.x2) + ", " + std::to_string(r.y2) + ")";
}

}  // namespace

std::string format_region_paren(const Region& r) {
    return paren_text(r);
}

std::string format_region_paren(const WindowRegion& r) {
    return paren_text(r);
}

std::string format_rgb(const RgbColor& c) {
    return "RGB(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

// Expects channels in 0..255: 255, 128, 0 gives "#ff8000". A larger value would take more than two
// digits, and snprintf bounds the result to buf.
std::string color_hex(const RgbColor& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

// The region field isn't listed and so starts empty, which matches NO_REGION_TEXT in region_var.
OcrGroup::OcrGroup(Dispatcher& d)
    : enabled(flag(d, false)),
      region_var(text(d, NO_REGION_TEXT)),
      interval(text(d, std::to_string(DEFAULT_INTERVAL_S))),
      pause(text(d, std::to_string(DEFAULT_PAUSE_S))),
      key(text(d, "equal")),
      delay_min(text(d, "300")),
      delay_max(text(d, "500")),
      alarm(flag(d, false)),
      keywords(text(d, "men,door")),
      language(text(d, "eng")),
      click(flag(d, true)) {}

// Position 2 gives an interval of 10 * 3 = 30 and the key "tab". The position isn't stored, so
// deleting another group later changes neither value.
TimedGroup::TimedGroup(Dispatcher& d, std::size_t position)
    : enabled(flag(d, false)),
      interval(text(d, std::to_string(FIRST_INTERVAL_S * static_cast<long long>(position + 1)))),
      key(text(d, TIMED_KEYS[position % TIMED_KEYS.size()])),
      delay_min(text(d, "300")),
      delay_max(text(d, "500")),
      alarm(flag(d, false)),
      click_enabled(flag(d, false)),
      position_x(IntVar::create(d, 0)),
      position_y(IntVar::create(d, 0)),
      position_var(text(d, NO_POSITION_TEXT)) {}

NumberRegion::NumberRegion(Dispatcher& d, std::size_t position)
    : enabled(flag(d, false)),
      region_var(text(d, NO_REGION_TEXT)),
      threshold(text(d, std::to_string(position == 0 ? FIRST_THRESHOLD : LATER_THRESHOLD))),
      key(text(d, NUMBER_KEYS[position % NUMBER_KEYS.size()])),
      delay_min(text(d, "100")),
      delay_max(text(d, "200")),
      alarm(flag(d, false)) {}

ImageGroup::ImageGroup(Dispatcher& d)
    : enabled(flag(d, false)),
      region_var(text(d, NO_REGION_TEXT)),
      image_path_var(text(d, NO_IMAGE_TEXT)),
      threshold(text(d, "5")),
      interval(text(d, "5")),
      pause(text(d, "180")),
      key(text(d, "equal")),
      delay_min(text(d, "300")),
      delay_max(text(d, "500")),
      alarm(flag(d, false)),
      click(flag(d, true)) {}

// Variables for all three types are created whatever the type is, so none of these pointers is
// null.
BackgroundGroup::BackgroundGroup(Dispatcher& d, int index_, std::string type_)
    : index(index_),
      type(std::move(type_)),
      enabled(flag(d, false)),
      region_var(text(d, NO_REGION_TEXT)),
      interval(text(d, std::to_string(DEFAULT_INTERVAL_S))),
      pause(text(d, std::to_string(DEFAULT_PAUSE_S))),
      key(text(d, "")),
      delay_min(text(d, std::to_string(DEFAULT_DELAY_MIN_MS))),
      delay_max(text(d, std::to_string(DEFAULT_DELAY_MAX_MS))),
      click_enabled(flag(d, false)),
      alarm(flag(d, false)),
      keywords(text(d, "")),
      language(text(d, DEFAULT_LANGUAGE)),
      image_path_var(text(d, BG_NOT_CHOSEN_TEXT)),
      threshold(text(d, std::to_string(DEFAULT_THRESHOLD_PERCENT))),
      color_var(text(d, BG_NOT_CHOSEN_TEXT)),
      tolerance(text(d, std::to_string(DEFAULT_TOLERANCE))) {}

// Any type other than "image" or "color" is titled as text. Index 2 with "color" gives "监控组2 -
// 颜色".
std::string BackgroundGroup::title() const {
    const char* name = type == "image" ? "图像" : type == "color" ? "颜色" : "文字";
    return "监控组" + std::to_string(index.load()) + " - " + name;
}

Settings::Settings(Dispatcher& d)
    : alarm_sound_path(text(d, "")),
      alarm_volume(IntVar::create(d, 70)),
      alarm_volume_str(text(d, "70")),
      status_var(text(d, "就绪")),
      region_var(text(d, NO_REGION_TEXT)),
      color_var(text(d, NO_COLOR_TEXT)),
      tolerance_var(text(d, "10")),
      interval_var(text(d, "5")),
      tesseract_path_var(text(d, "")),
      start_shortcut_var(text(d, "F10")),
      stop_shortcut_var(text(d, "F12")),
      record_hotkey_var(text(d, "F11")),
      bg_window_title_var(text(d, "")),
      bg_window_status_var(text(d, "未绑定")),
      delay_var(text(d, "250")),
      combo_key_delay(text(d, "2500")),
      combo_after_delay(text(d, "300")),
      color_enabled(flag(d, false)),
      script_text(text(d, "")),
      color_commands(text(d, "")) {
    // Only the listed names get an entry; operator[] with another name would insert a null
    // pointer.
    for (const auto& m : ALARM_MODULES) {
        alarm_enabled[m] = flag(d, false);
    }
    for (const auto& m : HOME_MODULES) {
        module_check_vars[m] = flag(d, false);
    }
}

SettingsModel::SettingsModel(Dispatcher& dispatcher)
    : settings(dispatcher), dispatcher_(dispatcher) {}

std::shared_ptr<OcrGroup> SettingsModel::add_ocr_group() {
    auto g = std::make_shared<OcrGroup>(dispatcher_);
    ocr_groups.append(g);
    return g;
}

std::shared_ptr<TimedGroup> SettingsModel::add_timed_group() {
    // The size before appending is the new record's position. With three groups, deleting one and
    // adding another uses position 2 again, repeating its defaults.
    auto g = std::make_shared<TimedGroup>(dispatcher_, timed_groups.size());
    timed_groups.append(g);
    return g;
}

std::shared_ptr<NumberRegion> SettingsModel::add_number_region() {
    auto g = std::make_shared<NumberRegion>(dispatcher_, number_regions.size());
    number_regions.append(g);
    return g;
}

std::shared_ptr<ImageGroup> SettingsModel::add_image_group() {
    auto g = std::make_shared<ImageGroup>(dispatcher_);
    image_groups.append(g);
    return g;
}

std::shared_ptr<BackgroundGroup> SettingsModel::add_background_group(const std::string& type) {
    const int number = static_cast<int>(background_groups.size()) + 1;
    auto g = std::make_shared<BackgroundGroup>(dispatcher_, number, type);
    // The counter is raised before the listeners hear of the group.
    bg_group_counter = number;
    background_groups.append(g);
    return g;
}

bool SettingsModel::delete_ocr_group(std::size_t index) {
    return ocr_groups.remove(index) != nullptr;
}

bool SettingsModel::delete_timed_group(std::size_t index) {
    return timed_groups.remove(index) != nullptr;
}

bool SettingsModel::delete_number_region(std::size_t index) {
    return number_regions.remove(index) != nullptr;
}

bool SettingsModel::delete_image_group(std::size_t index) {
    return image_groups.remove(index) != nullptr;
}

bool SettingsModel::delete_background_group(std::size_t index) {
    // Checked before anything changes: a bad index must not renumber groups or lower the counter,
    // which would reach -1 on an empty list.
    if (index >= background_groups.size()) {
        return false;
    }
    // Renumber before the removal notice so a page redrawing titles sees the final numbers.
    auto items = background_groups.items();
    int number = 1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Deleting index 1 of four numbers the others 1, 2, 3; the removed record keeps its old
        // number.
        if (i != index) {
            items[i]->index = number++;
        }
    }
    // The copied list still holds the record being deleted, hence the minus one.
    bg_group_counter = static_cast<int>(items.size()) - 1;
    background_groups.remove(index);
    return true;
}

// Appends without clearing, so the first-position defaults are given only when the lists start
// empty: timed intervals 10, 20, 30 and thresholds 500, 1000.
void SettingsModel::create_default_groups() {
    for (int i = 0; i < 2; ++i) {
        add_ocr_group();
    }
    for (int i = 0; i < 3; ++i) {
        add_timed_group();
    }
    for (int i = 0; i < 2; ++i) {
        add_number_region();
    }
    for (int i = 0; i < 2; ++i) {
        add_image_group();
    }
}

}  // namespace zerivo
