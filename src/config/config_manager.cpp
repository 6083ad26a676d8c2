#include "config/config_manager.h"

#include <QDateTime>
#include <QString>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "config/atomic_file.h"
#include "config/template_file.h"
#include "core/clock.h"

namespace zerivo {

namespace fs = std::filesystem;
using Json = ConfigManager::Json;

namespace {

// A section that cannot be applied; stops the reading of the sections after it.
struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A key that is missing or null counts as absent.
const Json* member(const Json& obj, const std::string& key) {
    if (!obj.is_object()) {
        return nullptr;
    }
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

bool is_number(const Json& v) {
    return v.is_number();
}

std::string to_text(const Json& v) {
    if (v.is_string()) {
        return v.get<std::string>();
    }
    if (v.is_number() || v.is_boolean()) {
        return v.dump();
    }
    throw ConfigError("无法转换为文本: " + v.dump());
}

bool to_bool(const Json& v) {
    if (v.is_boolean()) {
        return v.get<bool>();
    }
    if (v.is_number()) {
        return v.get<double>() != 0.0;
    }
    if (v.is_string()) {
        const auto s = v.get<std::string>();
        if (s == "true" || s == "True" || s == "1") {
            return true;
        }
        if (s == "false" || s == "False" || s == "0" || s.empty()) {
            return false;
        }
    }
    throw ConfigError("无法转换为布尔值: " + v.dump());
}

// Python-like truth value of a stored value.
bool truthy(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return v.get<bool>();
        case Json::value_t::string:
            return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !v.empty();
        default:
            return v.is_number() && v.get<double>() != 0.0;
    }
}

// Decimal digits with an optional sign and surrounding white space.
std::optional<long long> whole_number(std::string_view s) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && space(s.back())) {
        s.remove_suffix(1);
    }
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        if (value > (std::numeric_limits<long long>::max() - (c - '0')) / 10) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// The integer a stored value stands for: a number cut to its integer part, or a string that is
// a whole number; nothing otherwise.
std::optional<long long> integer_value(const Json& v) {
    if (v.is_number_integer()) {
        return v.get<long long>();
    }
    if (v.is_number()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && std::fabs(d) < 9.2e18) {
            return static_cast<long long>(std::trunc(d));
        }
        return std::nullopt;
    }
    if (v.is_string()) {
        return whole_number(v.get_ref<const std::string&>());
    }
    return std::nullopt;
}

int to_int(const Json& v) {
    auto n = integer_value(v);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) {
        throw ConfigError("无法转换为整数: " + v.dump());
    }
    return static_cast<int>(*n);
}

int clamp_int(double d) {
    if (!std::isfinite(d)) {
        return 0;
    }
    d = std::trunc(d);
    if (d < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    if (d > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(d);
}

// Exactly n JSON numbers, or nothing.
std::optional<std::vector<double>> numbers(const Json& v, std::size_t n) {
    if (!v.is_array() || v.size() != n) {
        return std::nullopt;
    }
    std::vector<double> out;
    for (const auto& e : v) {
        if (!is_number(e)) {
            return std::nullopt;
        }
        out.push_back(e.get<double>());
    }
    return out;
}

std::optional<Region> region_of(const Json& v) {
    auto n = numbers(v, 4);
    if (!n) {
        return std::nullopt;
    }
    return Region{clamp_int((*n)[0]), clamp_int((*n)[1]), clamp_int((*n)[2]), clamp_int((*n)[3])};
}

std::optional<RgbColor> color_of(const Json& v) {
    auto n = numbers(v, 3);
    if (!n) {
        return std::nullopt;
    }
    return RgbColor{clamp_int((*n)[0]), clamp_int((*n)[1]), clamp_int((*n)[2])};
}

Json region_json(const std::optional<Region>& r) {
    if (!r) {
        return nullptr;
    }
    return Json::array({r->x1, r->y1, r->x2, r->y2});
}

Json color_json(const std::optional<RgbColor>& c) {
    if (!c) {
        return nullptr;
    }
    return Json::array({c->r, c->g, c->b});
}

// The whole number a text stands for, or `fallback`.
long long int_or(const std::string& text, long long fallback) {
    return whole_number(text).value_or(fallback);
}

std::string u8_to_string(const std::u8string& s) {
    return std::string(s.begin(), s.end());
}

template <class G>
using TextFields = std::vector<std::pair<const char*, TextVarPtr G::*>>;
template <class G>
using BoolFields = std::vector<std::pair<const char*, BoolVarPtr G::*>>;

// The stored SettingVar fields of each record kind; they are also the observed ones.
const TextFields<OcrGroup>& ocr_text() {
    static const TextFields<OcrGroup> f = {{"interval", &OcrGroup::interval},
                                           {"pause", &OcrGroup::pause},
                                           {"key", &OcrGroup::key},
                                           {"delay_min", &OcrGroup::delay_min},
                                           {"delay_max", &OcrGroup::delay_max},
                                           {"keywords", &OcrGroup::keywords},
                                           {"language", &OcrGroup::language}};
    return f;
}
const BoolFields<OcrGroup>& ocr_bool() {
    static const BoolFields<OcrGroup> f = {
        {"enabled", &OcrGroup::enabled}, {"alarm", &OcrGroup::alarm}, {"click", &OcrGroup::click}};
    return f;
}
const TextFields<TimedGroup>& timed_text() {
    static const TextFields<TimedGroup> f = {{"interval", &TimedGroup::interval},
                                             {"key", &TimedGroup::key},
                                             {"delay_min", &TimedGroup::delay_min},
                                             {"delay_max", &TimedGroup::delay_max}};
    return f;
}
const BoolFields<TimedGroup>& timed_bool() {
    static const BoolFields<TimedGroup> f = {{"enabled", &TimedGroup::enabled},
                                             {"alarm", &TimedGroup::alarm},
                                             {"click_enabled", &TimedGroup::click_enabled}};
    return f;
}
const TextFields<NumberRegion>& number_text() {
    static const TextFields<NumberRegion> f = {{"threshold", &NumberRegion::threshold},
                                               {"key", &NumberRegion::key},
                                               {"delay_min", &NumberRegion::delay_min},
                                               {"delay_max", &NumberRegion::delay_max}};
    return f;
}
const BoolFields<NumberRegion>& number_bool() {
    static const BoolFields<NumberRegion> f = {{"enabled", &NumberRegion::enabled},
                                               {"alarm", &NumberRegion::alarm}};
    return f;
}
const TextFields<ImageGroup>& image_text() {
    static const TextFields<ImageGroup> f = {
        {"threshold", &ImageGroup::threshold}, {"interval", &ImageGroup::interval},
        {"pause", &ImageGroup::pause},         {"key", &ImageGroup::key},
        {"delay_min", &ImageGroup::delay_min}, {"delay_max", &ImageGroup::delay_max}};
    return f;
}
const BoolFields<ImageGroup>& image_bool() {
    static const BoolFields<ImageGroup> f = {{"enabled", &ImageGroup::enabled},
                                             {"alarm", &ImageGroup::alarm},
                                             {"click", &ImageGroup::click}};
    return f;
}
// Common fields first, then those of the group's type.
TextFields<BackgroundGroup> background_text(const std::string& type) {
    TextFields<BackgroundGroup> f = {{"interval", &BackgroundGroup::interval},
                                     {"pause", &BackgroundGroup::pause},
                                     {"key", &BackgroundGroup::key},
                                     {"delay_min", &BackgroundGroup::delay_min},
                                     {"delay_max", &BackgroundGroup::delay_max}};
    if (type == "ocr") {
        f.push_back({"keywords", &BackgroundGroup::keywords});
        f.push_back({"language", &BackgroundGroup::language});
    } else if (type == "image") {
        f.push_back({"threshold", &BackgroundGroup::threshold});
    } else if (type == "color") {
        f.push_back({"tolerance", &BackgroundGroup::tolerance});
    }
    return f;
}
const BoolFields<BackgroundGroup>& background_bool() {
    static const BoolFields<BackgroundGroup> f = {
        {"enabled", &BackgroundGroup::enabled},
        {"click_enabled", &BackgroundGroup::click_enabled},
        {"alarm", &BackgroundGroup::alarm}};
    return f;
}

// Writes `value` into the matching SettingVar field of `g`; false when `key` names none.
template <class G>
bool apply_var(G& g, const std::string& key, const Json& value, const TextFields<G>& text,
               const BoolFields<G>& flags) {
    for (const auto& [name, field] : text) {
        if (key == name) {
            (g.*field)->set(to_text(value));
            return true;
        }
    }
    for (const auto& [name, field] : flags) {
        if (key == name) {
            (g.*field)->set(to_bool(value));
            return true;
        }
    }
    return false;
}

// A group list section: `section`.`array`. Gives back false when the array is present but not
// an array (the current groups stay). Otherwise the list is rebuilt from the object elements;
// an empty result gets one default group.
template <class T, class Add, class ApplyElement>
void rebuild_list(const Json& config, const char* section, const char* array, GroupList<T>& list,
                  Add add, ApplyElement apply_element) {
    const Json* sec = member(config, section);
    const Json* arr = sec ? member(*sec, array) : nullptr;
    if (arr && !arr->is_array()) {
        return;
    }
    list.clear();
    if (arr) {
        for (const auto& element : *arr) {
            if (!element.is_object()) {
                continue;
            }
            auto g = add();
            apply_element(*g, list.size() - 1, element);
        }
    }
    if (list.empty()) {
        add();
    }
}

}  // namespace

ConfigManager::ConfigManager(SettingsModel& model, std::string config_file_path,
                             Dispatcher& dispatcher, Clock& clock, LogFn log, ConfigHooks hooks)
    : model_(model),
      path_(std::move(config_file_path)),
      dispatcher_(dispatcher),
      clock_(clock),
      log_(log ? std::move(log) : null_log()),
      hooks_(std::move(hooks)) {}

ConfigManager::~ConfigManager() {
    pending_save_.cancel();
}

void ConfigManager::set_hooks(ConfigHooks hooks) {
    hooks_ = std::move(hooks);
}

// ---- reading ----

std::optional<Json> ConfigManager::read_config() {
    const fs::path p = utf8_path(path_);
    std::error_code ec;
    if (!fs::exists(p, ec)) {
        return std::nullopt;
    }
    keep_broken_copy_ = true;  // cleared below once the file is parsed
    try {
        std::string text;
        const FileResult r = read_file(p, text);
        if (!r) {
            if (r.error == FileError::permission) {
                log_("没有权限读取配置文件: " + path_);
            } else if (r.error == FileError::io) {
                log_("配置文件IO错误: " + r.message);
            } else {
                log_("配置加载错误: " + r.message);
            }
            return std::nullopt;
        }
        Json config = Json::parse(text);
        keep_broken_copy_ = false;
        log_("开始加载配置: " + path_);
        return config;
    } catch (const Json::parse_error& e) {
        log_("配置文件格式错误: " + path_ + "，错误详情: " + e.what());
    } catch (const std::exception& e) {
        log_(std::string("配置加载错误: ") + e.what());
    }
    return std::nullopt;
}

Json ConfigManager::get_config_value(const Json& config, std::string_view path, Json fallback) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (true) {
        const auto dot = path.find('.', start);
        keys.emplace_back(path.substr(start, dot - start));
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return get_config_value(config, keys, std::move(fallback));
}

Json ConfigManager::get_config_value(const Json& config, const std::vector<std::string>& keys,
                                     Json fallback) {
    const Json* cur = &config;
    for (const auto& key : keys) {
        cur = member(*cur, key);
        if (!cur) {
            return fallback;
        }
    }
    return *cur;
}

bool ConfigManager::load_config() {
    bool complete = false;
    auto config = read_config();
    if (config && truthy(*config)) {
        std::string version = "1.0.0";
        try {
            if (!config->is_object()) {
                throw ConfigError("配置内容不是JSON对象");
            }
            version = to_text(get_config_value(*config, "version", "1.0.0"));
            log_("配置版本: " + version);
            apply(*config);
            log_("配置加载成功");
            complete = true;
        } catch (const std::exception& e) {
            log_(std::string("处理配置时发生错误: ") + e.what());
        }
        if (complete) {
            update_version_stamp(std::move(*config), version);
        }
    }
    model_.settings.tesseract_path_var->set(model_.settings.tesseract_path.get());
    return complete;
}

void ConfigManager::apply(const Json& config) {
    apply_engine_path(config);
    apply_ocr_groups(config);
    apply_timed_groups(config);
    apply_number_regions(config);
    apply_image_groups(config);
    apply_background(config);
    apply_alarm(config);
    apply_shortcuts(config);
    apply_home(config);
    apply_script(config);
}

void ConfigManager::apply_engine_path(const Json& config) {
    Json value = get_config_value(config, "tesseract.path", "");
    if (!truthy(value)) {
        value = get_config_value(config, "tesseract_path", "");
    }
    std::string path = to_text(value);
    const auto first = path.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) {
        return;
    }
    path = path.substr(first, path.find_last_not_of(" \t\r\n\f\v") - first + 1);
    std::error_code ec;
    if (fs::exists(utf8_path(path), ec)) {
        model_.settings.tesseract_path.set(path);
        log_("从配置文件加载Tesseract路径: " + path);
    } else {
        log_("配置文件中的Tesseract路径不存在: " + path);
    }
}

void ConfigManager::load_region(Kind kind, Guarded<std::optional<Region>>& region, TextVar& display,
                                const Json& value) {
    if (auto r = region_of(value)) {
        region.set(*r);
        display.set(kind == Kind::number ? format_region_plain(*r) : format_region_dash(*r));
        return;
    }
    const char* what = kind == Kind::ocr      ? "配置文件中的OCR区域格式错误: "
                       : kind == Kind::number ? "配置文件中的数字识别区域格式错误: "
                                              : "配置文件中的图像检测区域格式错误: ";
    log_(what + value.dump());
}

void ConfigManager::apply_ocr_groups(const Json& config) {
    rebuild_list(
        config, "ocr", "groups", model_.ocr_groups, [this] { return model_.add_ocr_group(); },
        [this](OcrGroup& g, std::size_t, const Json& element) {
            for (const auto& [key, value] : element.items()) {
                if (value.is_null()) {
                    continue;
                }
                if (key == "region") {
                    load_region(Kind::ocr, g.region, *g.region_var, value);
                } else {
                    apply_var(g, key, value, ocr_text(), ocr_bool());
                }
            }
        });
}

void ConfigManager::apply_timed_groups(const Json& config) {
    rebuild_list(
        config, "timed_key_press", "groups", model_.timed_groups,
        [this] { return model_.add_timed_group(); },
        [](TimedGroup& g, std::size_t, const Json& element) {
            for (const auto& [key, value] : element.items()) {
                if (value.is_null()) {
                    continue;
                }
                if (key == "position_x") {
                    g.position_x->set(to_int(value));
                } else if (key == "position_y") {
                    g.position_y->set(to_int(value));
                } else {
                    apply_var(g, key, value, timed_text(), timed_bool());
                }
            }
            const int x = g.position_x->get();
            const int y = g.position_y->get();
            if (x != 0 || y != 0) {
                g.position_var->set(std::to_string(x) + "," + std::to_string(y));
            }
        });
}

void ConfigManager::apply_number_regions(const Json& config) {
    rebuild_list(
        config, "number_recognition", "regions", model_.number_regions,
        [this] { return model_.add_number_region(); },
        [this](NumberRegion& g, std::size_t, const Json& element) {
            for (const auto& [key, value] : element.items()) {
                if (value.is_null()) {
                    continue;
                }
                if (key == "region") {
                    load_region(Kind::number, g.region, *g.region_var, value);
                } else {
                    apply_var(g, key, value, number_text(), number_bool());
                }
            }
        });
}

void ConfigManager::apply_image_groups(const Json& config) {
    rebuild_list(
        config, "image_detection", "groups", model_.image_groups,
        [this] { return model_.add_image_group(); },
        [this](ImageGroup& g, std::size_t position, const Json& element) {
            for (const auto& [key, value] : element.items()) {
                if (value.is_null()) {
                    continue;
                }
                if (key == "region") {
                    load_region(Kind::image, g.region, *g.region_var, value);
                } else if (key == "reference_image") {
                    load_template(g, position, to_text(value));
                } else {
                    apply_var(g, key, value, image_text(), image_bool());
                }
            }
        });
}

void ConfigManager::apply_background(const Json& config) {
    static const Json empty = Json::object();
    const Json* found = member(config, "background_monitor");
    const Json& section = found ? *found : empty;
    model_.settings.bg_window_title_var->set(
        to_text(get_config_value(section, "target_window.title", "")));
    model_.bg_group_counter = 0;
    model_.background_groups.clear();

    const Json* groups = member(section, "groups");
    if (groups && groups->is_array()) {
        for (const auto& element : *groups) {
            if (!element.is_object()) {
                continue;
            }
            const Json* type_value = member(element, "type");
            const std::string type = type_value ? to_text(*type_value) : "ocr";
            auto g = model_.add_background_group(type);
            const auto text = background_text(type);
            for (const auto& [key, value] : element.items()) {
                if (value.is_null()) {
                    continue;
                }
                if (key == "region") {
                    auto r = region_of(value);
                    if (!r) {
                        throw ConfigError("后台监控组区域格式错误: " + value.dump());
                    }
                    g->region.set(*r);
                    g->region_var->set(format_region_paren(*r));
                } else if (key == "region_ratio") {
                    auto n = numbers(value, 4);
                    if (!n) {
                        throw ConfigError("后台监控组区域比例格式错误: " + value.dump());
                    }
                    g->region_ratio.set(RegionRatio{(*n)[0], (*n)[1], (*n)[2], (*n)[3]});
                } else if (key == "target_color" && type == "color") {
                    auto c = color_of(value);
                    if (!c) {
                        throw ConfigError("后台监控组颜色格式错误: " + value.dump());
                    }
                    g->target_color.set(*c);
                    g->color_var->set(format_rgb(*c));
                } else {
                    apply_var(*g, key, value, text, background_bool());
                }
            }
            if (type == "image") {
                const Json* ref = member(element, "reference_image");
                if (ref && ref->is_string() && !ref->get_ref<const std::string&>().empty()) {
                    load_background_template(*g, ref->get<std::string>());
                }
            }
        }
    }
    if (model_.background_groups.empty()) {
        for (const char* type : {"ocr", "image", "color"}) {
            model_.add_background_group(type);
        }
    }
}

void ConfigManager::apply_alarm(const Json& config) {
    auto& s = model_.settings;
    const Json alarm = get_config_value(config, "alarm", nullptr);
    if (const Json* sound = member(alarm, "sound")) {
        s.alarm_sound_path->set(to_text(*sound));
    }
    if (const Json* volume = member(alarm, "volume")) {
        const int v = to_int(*volume);
        s.alarm_volume->set(v);
        s.alarm_volume_str->set(std::to_string(v));
    }
    for (const auto& m : ALARM_MODULES) {
        const Json enabled = get_config_value(config, {"alarm", m, "enabled"}, nullptr);
        if (!enabled.is_null()) {
            s.alarm_enabled.at(m)->set(to_bool(enabled));
        }
    }
}

void ConfigManager::apply_shortcuts(const Json& config) {
    const Json start = get_config_value(config, "shortcuts.start", nullptr);
    if (!start.is_null()) {
        model_.settings.start_shortcut_var->set(to_text(start));
    }
    const Json stop = get_config_value(config, "shortcuts.stop", nullptr);
    if (!stop.is_null()) {
        model_.settings.stop_shortcut_var->set(to_text(stop));
    }
}

void ConfigManager::apply_home(const Json& config) {
    const Json* home = member(config, "home_checkboxes");
    if (!home || !home->is_object() || home->empty()) {
        return;
    }
    for (const auto& m : HOME_MODULES) {
        if (const Json* v = member(*home, m)) {
            model_.settings.module_check_vars.at(m)->set(to_bool(*v));
        }
    }
}

void ConfigManager::apply_script(const Json& config) {
    const Json* script = member(config, "script");
    if (!script) {
        return;
    }
    auto& s = model_.settings;
    if (const Json* v = member(*script, "script_content")) {
        s.script_text->set(to_text(*v));
    }
    if (const Json* v = member(*script, "color_commands")) {
        s.color_commands->set(to_text(*v));
    }
    if (const Json* v = member(*script, "color_recognition_region"); v && truthy(*v)) {
        if (auto r = region_of(*v)) {
            s.color_recognition_region.set(*r);
            s.region_var->set(format_region_paren(*r));
        } else {
            log_("配置文件中的颜色识别区域格式错误: " + v->dump());
        }
    }
    if (const Json* v = member(*script, "target_color"); v && truthy(*v)) {
        if (auto c = color_of(*v)) {
            s.target_color.set(*c);
            s.color_var->set(format_rgb(*c));
        } else {
            log_("配置文件中的目标颜色格式错误: " + v->dump());
        }
    }
    auto number_var = [&](const char* key, TextVar& var, long long fallback) {
        if (const Json* v = member(*script, key)) {
            var.set(std::to_string(integer_value(*v).value_or(fallback)));
        }
    };
    number_var("color_tolerance", *s.tolerance_var, 10);
    number_var("color_interval", *s.interval_var, 5);
    if (const Json* v = member(*script, "color_recognition_enabled")) {
        s.color_enabled->set(truthy(*v));
    }
    number_var("delay_var", *s.delay_var, 250);
    number_var("combo_key_delay", *s.combo_key_delay, 2500);
    number_var("combo_after_delay", *s.combo_after_delay, 300);
}

void ConfigManager::load_template(ImageGroup& g, std::size_t position, const std::string& path) {
    try {
        const fs::path p = utf8_path(path);
        std::error_code ec;
        if (!fs::exists(p, ec)) {
            return;
        }
        const TemplateFile file = read_template_file(p);
        if (file.too_large) {
            log_("[图像检测] " + template_too_large_text(*file.too_large, path));
            return;
        }
        const cv::Mat& image = file.image;
        if (image.empty()) {
            log_("[图像检测] 无法读取图像文件: " + path);
            return;
        }
        g.template_image.set(image);
        g.reference_image.set(path);
        g.image_path_var->set(u8_to_string(p.filename().u8string()));
        log_("[图像检测] 检测组" + std::to_string(position + 1) + "已加载模板: " + path);
        log_("[图像检测] 模板尺寸: " + std::to_string(image.cols) + "x" +
             std::to_string(image.rows));
    } catch (const std::exception& e) {
        log_(std::string("[图像检测] 加载参考图像失败: ") + e.what());
    }
}

void ConfigManager::load_background_template(BackgroundGroup& g, const std::string& path) {
    try {
        const fs::path p = utf8_path(path);
        std::error_code ec;
        if (!fs::exists(p, ec)) {
            return;
        }
        const cv::Mat image = read_template_file(p).image;
        if (image.empty()) {
            return;
        }
        g.template_image.set(image);
        g.reference_image.set(path);
        g.image_path_var->set(u8_to_string(p.filename().u8string()));
    } catch (const std::exception&) {
        // A background template that cannot be loaded is left out without a word.
    }
}

void ConfigManager::update_version_stamp(Json config, const std::string& old_version) {
    if (old_version == VERSION) {
        return;
    }
    log_("配置版本更新: " + old_version + " → " + VERSION);
    try {
        config["version"] = VERSION;
        config["last_save_time"] = now_iso();
        const FileResult r = write_file_atomically(utf8_path(path_), dump(config), before_replace_);
        if (!r) {
            log_("更新配置版本失败: " + r.message);
        }
    } catch (const std::exception& e) {
        log_(std::string("更新配置版本失败: ") + e.what());
    }
}

// ---- writing ----

std::string ConfigManager::dump(const Json& config) {
    // Invalid UTF-8 in a text is replaced rather than failing the whole save.
    return config.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string ConfigManager::now_iso() const {
    using namespace std::chrono;
    const auto since_epoch = clock_.wall_now().time_since_epoch();
    const auto secs = floor<seconds>(since_epoch);
    const auto micros = duration_cast<microseconds>(since_epoch - secs).count();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secs.count());
    std::string text = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toStdString();
    if (micros != 0) {
        char frac[32];
        std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(micros));
        text += frac;
    }
    return text;
}

bool ConfigManager::save_config(const Json& config) {
    try {
        const fs::path p = utf8_path(path_);
        if (p.has_parent_path()) {
            std::error_code ec;
            fs::create_directories(p.parent_path(), ec);
            if (ec) {
                throw fs::filesystem_error("create_directories", p.parent_path(), ec);
            }
        }
        Json out = config;
        std::string existing;
        std::error_code ec;
        if (fs::is_regular_file(p, ec) && read_file(p, existing)) {
            const Json old = Json::parse(existing, nullptr, false);
            if (old.is_object()) {
                auto it = old.find("update");
                if (it != old.end() && it->is_object()) {
                    out.erase("update");
                    out["update"] = *it;
                }
            }
        }
        if (keep_broken_copy_) {
            // Settings that only failed to parse (a hand edit, say) are not thrown away.
            fs::path backup = p;
            backup += ".bak";
            fs::copy_file(p, backup, fs::copy_options::overwrite_existing, ec);
        }
        const FileResult r = write_file_atomically(p, dump(out), before_replace_);
        if (!r) {
            if (r.error == FileError::permission) {
                log_("没有权限写入配置文件: " + path_);
            } else if (r.error == FileError::io) {
                log_("配置文件IO错误: " + r.message);
            } else {
                log_("配置保存错误: " + r.message);
            }
            return false;
        }
        keep_broken_copy_ = false;
        log_("配置已保存");
        return true;
    } catch (const fs::filesystem_error& e) {
        if (e.code() == std::errc::permission_denied ||
            e.code() == std::errc::operation_not_permitted ||
            e.code() == std::errc::read_only_file_system) {
            log_("没有权限写入配置文件: " + path_);
        } else {
            log_("配置文件IO错误: " + e.code().message());
        }
    } catch (const std::exception& e) {
        log_(std::string("配置保存错误: ") + e.what());
    }
    return false;
}

bool ConfigManager::save_full_config() {
    try {
        return save_config(get_full_config());
    } catch (const std::exception& e) {
        log_(std::string("配置保存错误: ") + e.what());
        return false;
    }
}

Json ConfigManager::get_full_config() const {
    const auto& s = model_.settings;
    Json c;
    c["version"] = VERSION;
    c["last_save_time"] = now_iso();

    Json ocr = Json::array();
    for (const auto& g : model_.ocr_groups.items()) {
        Json e;
        e["enabled"] = g->enabled->get();
        e["region"] = region_json(g->region.get());
        e["interval"] = g->interval->get();
        e["pause"] = g->pause->get();
        e["key"] = g->key->get();
        e["delay_min"] = g->delay_min->get();
        e["delay_max"] = g->delay_max->get();
        e["alarm"] = g->alarm->get();
        e["keywords"] = g->keywords->get();
        e["language"] = g->language->get();
        e["click"] = g->click->get();
        ocr.push_back(std::move(e));
    }
    c["ocr"] = {{"groups", std::move(ocr)}};
    c["tesseract"] = {{"path", s.tesseract_path.get()}};

    Json timed = Json::array();
    for (const auto& g : model_.timed_groups.items()) {
        Json e;
        e["enabled"] = g->enabled->get();
        e["interval"] = g->interval->get();
        e["key"] = g->key->get();
        e["delay_min"] = g->delay_min->get();
        e["delay_max"] = g->delay_max->get();
        e["alarm"] = g->alarm->get();
        e["click_enabled"] = g->click_enabled->get();
        e["position_x"] = g->position_x->get();
        e["position_y"] = g->position_y->get();
        e["position"] = g->position_var->get();
        timed.push_back(std::move(e));
    }
    c["timed_key_press"] = {{"groups", std::move(timed)}};

    Json numbers_ = Json::array();
    for (const auto& g : model_.number_regions.items()) {
        Json e;
        e["enabled"] = g->enabled->get();
        e["region"] = region_json(g->region.get());
        e["threshold"] = g->threshold->get();
        e["key"] = g->key->get();
        e["delay_min"] = g->delay_min->get();
        e["delay_max"] = g->delay_max->get();
        e["alarm"] = g->alarm->get();
        numbers_.push_back(std::move(e));
    }
    c["number_recognition"] = {{"regions", std::move(numbers_)}};

    Json images = Json::array();
    for (const auto& g : model_.image_groups.items()) {
        Json e;
        e["enabled"] = g->enabled->get();
        e["region"] = region_json(g->region.get());
        const auto ref = g->reference_image.get();
        e["reference_image"] = ref ? Json(*ref) : Json(nullptr);
        e["threshold"] = g->threshold->get();
        e["interval"] = g->interval->get();
        e["pause"] = g->pause->get();
        e["key"] = g->key->get();
        e["delay_min"] = g->delay_min->get();
        e["delay_max"] = g->delay_max->get();
        e["alarm"] = g->alarm->get();
        e["click"] = g->click->get();
        images.push_back(std::move(e));
    }
    c["image_detection"] = {{"groups", std::move(images)}};

    Json background;
    background["target_window"] = {{"title", s.bg_window_title_var->get()}};
    background["switch_delay"] = 0.05;
    background["restore_delay"] = 0.02;
    Json bg_groups = Json::array();
    for (const auto& g : model_.background_groups.items()) {
        Json e;
        e["index"] = g->index.load();
        e["type"] = g->type;
        e["enabled"] = g->enabled->get();
        e["region"] = region_json(g->region.get());
        const auto ratio = g->region_ratio.get();
        e["region_ratio"] =
            ratio ? Json::array({(*ratio)[0], (*ratio)[1], (*ratio)[2], (*ratio)[3]}) : Json();
        e["interval"] = g->interval->get();
        e["pause"] = g->pause->get();
        e["key"] = g->key->get();
        e["delay_min"] = g->delay_min->get();
        e["delay_max"] = g->delay_max->get();
        e["click_enabled"] = g->click_enabled->get();
        e["alarm"] = g->alarm->get();
        if (g->type == "ocr") {
            e["keywords"] = g->keywords->get();
            e["language"] = g->language->get();
        } else if (g->type == "image") {
            e["reference_image"] = g->reference_image.get();
            e["threshold"] = g->threshold->get();
        } else if (g->type == "color") {
            e["target_color"] = color_json(g->target_color.get());
            e["tolerance"] = g->tolerance->get();
        }
        bg_groups.push_back(std::move(e));
    }
    background["groups"] = std::move(bg_groups);
    c["background_monitor"] = std::move(background);

    c["shortcuts"] = {{"start", s.start_shortcut_var->get()}, {"stop", s.stop_shortcut_var->get()}};

    Json alarm;
    alarm["sound"] = s.alarm_sound_path->get();
    alarm["volume"] = s.alarm_volume->get();
    for (const auto& m : ALARM_MODULES) {
        alarm[m] = {{"enabled", s.alarm_enabled.at(m)->get()}};
    }
    c["alarm"] = std::move(alarm);

    Json home;
    for (const auto& m : HOME_MODULES) {
        home[m] = s.module_check_vars.at(m)->get();
    }
    c["home_checkboxes"] = std::move(home);

    Json script;
    script["script_content"] = s.script_text->get();
    script["color_commands"] = s.color_commands->get();
    script["color_recognition_region"] = region_json(s.color_recognition_region.get());
    script["target_color"] = color_json(s.target_color.get());
    script["color_tolerance"] = int_or(s.tolerance_var->get(), 10);
    script["color_interval"] = int_or(s.interval_var->get(), 5);
    script["color_recognition_enabled"] = s.color_enabled->get();
    script["delay_var"] = std::to_string(int_or(s.delay_var->get(), 250));
    script["combo_key_delay"] = std::to_string(int_or(s.combo_key_delay->get(), 2500));
    script["combo_after_delay"] = std::to_string(int_or(s.combo_after_delay->get(), 300));
    c["script"] = std::move(script);
    return c;
}

// ---- deferred save and listeners ----

void ConfigManager::defer_save_config() {
    if (hooks_.main_window_exists && !hooks_.main_window_exists()) {
        return;
    }
    try {
        pending_save_.cancel();
        pending_save_ = dispatcher_.post_after(SAVE_DELAY_MS, [this] {
            pending_save_ = {};
            save_full_config();
        });
    } catch (const std::exception&) {
        // Scheduling never reports; the next change asks again.
    }
}

bool ConfigManager::save_pending() const {
    return pending_save_.valid() && !pending_save_.cancelled();
}

bool ConfigManager::flush_pending_save() {
    if (!save_pending()) {
        return false;
    }
    pending_save_.cancel();
    pending_save_ = {};
    save_full_config();
    return true;
}

void ConfigManager::watch(TextVar& v) {
    v.add_listener([this](const std::string&) { defer_save_config(); });
}

void ConfigManager::watch(BoolVar& v) {
    v.add_listener([this](const bool&) { defer_save_config(); });
}

template <class Record, class Bools, class Texts>
void ConfigManager::watch_fields(Record& g, const Bools& bools, const Texts& texts) {
    for (const auto& [name, field] : bools) {
        watch(*(g.*field));
    }
    for (const auto& [name, field] : texts) {
        watch(*(g.*field));
    }
}

void ConfigManager::setup_ocr_group_listeners(OcrGroup& g) {
    watch_fields(g, ocr_bool(), ocr_text());
}

void ConfigManager::setup_group_listeners(TimedGroup& g) {
    watch_fields(g, timed_bool(), timed_text());
}

void ConfigManager::setup_region_listeners(NumberRegion& g) {
    watch_fields(g, number_bool(), number_text());
}

void ConfigManager::setup_image_group_listeners(ImageGroup& g) {
    watch_fields(g, image_bool(), image_text());
}

void ConfigManager::setup_background_group_listeners(BackgroundGroup& g) {
    watch_fields(g, background_bool(), background_text(g.type));
}

namespace {

// Observes the groups that exist now and every group added later; a later addition or
// deletion also asks for a save.
template <class T, class Install>
void observe_list(GroupList<T>& list, ConfigManager& cm, Install install) {
    for (const auto& g : list.items()) {
        install(*g);
    }
    list.on_added([&cm, install](std::size_t, const std::shared_ptr<T>& g) {
        install(*g);
        cm.defer_save_config();
    });
    list.on_removed([&cm](std::size_t, const std::shared_ptr<T>&) { cm.defer_save_config(); });
}

}  // namespace

void ConfigManager::setup_config_listeners() {
    if (listeners_installed_) {
        return;
    }
    listeners_installed_ = true;

    observe_list(model_.timed_groups, *this, [this](TimedGroup& g) { setup_group_listeners(g); });
    observe_list(model_.number_regions, *this,
                 [this](NumberRegion& g) { setup_region_listeners(g); });
    observe_list(model_.ocr_groups, *this, [this](OcrGroup& g) { setup_ocr_group_listeners(g); });
    observe_list(model_.image_groups, *this,
                 [this](ImageGroup& g) { setup_image_group_listeners(g); });
    observe_list(model_.background_groups, *this,
                 [this](BackgroundGroup& g) { setup_background_group_listeners(g); });

    auto& s = model_.settings;
    for (const auto& m : HOME_MODULES) {
        watch(*s.module_check_vars.at(m));
    }
    for (auto* var : {s.start_shortcut_var.get(), s.stop_shortcut_var.get()}) {
        var->add_listener([this](const std::string&) {
            defer_save_config();
            if (hooks_.setup_shortcuts) {
                try {
                    hooks_.setup_shortcuts();
                } catch (const std::exception& e) {
                    log_(std::string("快捷键设置失败: ") + e.what());
                }
            }
        });
    }
    // The editors' texts: loading has already put the stored text in, so only later changes
    // (typed or made by code) count.
    watch(*s.script_text);
    watch(*s.color_commands);
    watch(*s.color_enabled);
    for (auto* var : {s.tolerance_var.get(), s.interval_var.get(), s.delay_var.get(),
                      s.combo_key_delay.get(), s.combo_after_delay.get()}) {
        watch(*var);
    }
}

}  // namespace zerivo
