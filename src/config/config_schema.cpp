/*
 * Describes the configuration file as tables of fields, one for the whole settings model and one
 * for each kind of group. A Field ties a path in the JSON to functions that save, load and observe
 * one setting, so reading, writing and change tracking use the same table. Small builders make the
 * common kinds, and special cases replace single functions of a built field. List fields use the
 * group schemas for their elements. The tables are built at first use and shared from then on.
 * section_load_order derives from them the order in which the sections are read.
 */
#include "config/config_schema.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "config/atomic_file.h"
#include "config/template_file.h"
#include "core/text.h"
#include "platform/utf8_path.h"

namespace zerivo {

namespace fs = std::filesystem;
using Json = ConfigJson;

namespace {

using Path = std::vector<std::string>;

// The section of the file that the module table's row `module` names (a name that is no row
// does not compile).
consteval std::string_view section_of(std::string_view module) {
    return find_module(module)->config_section;
}
// Namespace-scope strings that the schemas copy into their paths. A schema must not be requested
// from another file's static initialiser, where these may not be set up yet.
const std::string OCR_SECTION{section_of("ocr")};
const std::string TIMED_SECTION{section_of("timed")};
const std::string NUMBER_SECTION{section_of("number")};
const std::string IMAGE_SECTION{section_of("image")};
const std::string BACKGROUND_SECTION{section_of("background")};
const std::string SCRIPT_SECTION{section_of("script")};

// ---- accessors ----

template <class T>
T& deref(std::shared_ptr<T>& p) {
    // The pointer must be set; every accessor built by `of` or `setting` on a shared pointer
    // member goes through here.
    return *p;
}
// For members held by value. The overload above is more specialised and takes the shared pointers,
// so the accessors can treat both kinds of member alike.
template <class T>
T& deref(T& v) {
    return v;
}

// A member of a group record.
template <class R, class M>
auto of(M R::*m) {
    // The explicit reference return matters: a copy would take the writes and leave the group's
    // own setting unchanged.
    return [m](R & r) -> auto& {
        return deref(r.*m);
    };
}

// A global setting.
template <class M>
auto setting(M Settings::*m) {
    // Same as `of`, but starts from the whole model, so global settings and group members can
    // share the field builders.
    return [m](SettingsModel & model) -> auto& {
        return deref(model.settings.*m);
    };
}

// ---- field builders ----

// Calls `observers.save` on every write to the SettingVar that `get` reaches.
template <class R, class T, class Get>
auto save_on_change(Get get) {
    // The listener keeps its own copy of `o.save`, because it runs long after the Observers object
    // passed in is gone.
    return [get](R& r, const Observers& o) {
        get(r).add_listener([save = o.save](const T&) { save(); });
    };
}

// Drops the observer: a change no longer asks for a save, but the value is still written by
// whichever save comes next.
template <class R>
Field<R> quiet(Field<R> f) {
    f.observe = nullptr;
    return f;
}

// The three functions reach the variable anew through `get` on each call. The field therefore
// holds no pointer into a record, and one field serves all groups of its kind.
template <class R, class Get>
Field<R> boolean_at(Path path, Get get) {
    Field<R> f{std::move(path), FieldType::boolean};
    f.save = [get](R& r) -> Json { return get(r).get(); };
    f.load = [get](R& r, const Json& v, const FieldContext&) { get(r).set(to_bool(v)); };
    f.observe = save_on_change<R, bool>(get);
    return f;
}

// Built like boolean_at; only the conversion and the listener's value type differ. hot_key and
// window_title start from this field and replace parts of it.
template <class R, class Get>
Field<R> text_at(Path path, Get get) {
    Field<R> f{std::move(path), FieldType::text};
    f.save = [get](R& r) -> Json { return get(r).get(); };
    f.load = [get](R& r, const Json& v, const FieldContext&) { get(r).set(to_text(v)); };
    f.observe = save_on_change<R, std::string>(get);
    return f;
}

// Short form for group records, where the key sits directly in the group's own JSON object.
template <class R>
Field<R> boolean(const char* key, BoolVarPtr R::*m) {
    return boolean_at<R>({key}, of(m));
}

template <class R>
Field<R> text(const char* key, TextVarPtr R::*m) {
    return text_at<R>({key}, of(m));
}

// Sets no observe function, so a change of such a number does not ask for a save. Whoever uses it
// has to cause the save in another way.
template <class R>
Field<R> integer(const char* key, IntVarPtr R::*m) {
    Field<R> f{{key}, FieldType::integer};
    f.save = [m](R& r) -> Json { return (r.*m)->get(); };
    f.load = [m](R& r, const Json& v, const FieldContext&) { (r.*m)->set(to_int(v)); };
    return f;
}

// Has no load function, and reading skips such fields. What the file holds under this path has no
// effect on the model.
template <class R, class Save>
Field<R> written_only(Path path, Save save) {
    Field<R> f{std::move(path), FieldType::written_only};
    f.save = std::move(save);
    return f;
}

// What a region or colour that is not one becomes.
struct Rule {
    const char* bad_text;  // followed by the stored value
    bool bad_fails;        // fails the section instead of being logged and skipped
    bool skip_falsy;       // an empty value counts as absent
};

// On return the caller has set nothing, so the setting keeps its earlier value. When the rule says
// bad_fails, the exception leaves the field's loader instead.
void reject(const Rule& rule, const Json& v, const FieldContext& context) {
    const std::string message = rule.bad_text + v.dump();
    if (rule.bad_fails) {
        throw ConfigError(message);
    }
    context.log(message);
}

// `Box` is the region's space: screen pixels (Region) or window pixels (WindowRegion).
template <class R, class Box = Region, class GetRegion, class GetDisplay>
Field<R> region_at(Path path, GetRegion region, GetDisplay display,
                   std::string (*format)(const Box&), Rule rule) {
    Field<R> f{std::move(path), FieldType::region};
    f.save = [region](R& r) -> Json { return region_json(region(r).get()); };
    f.load = [=](R& r, const Json& v, const FieldContext& context) {
        // Tested before parsing, so an empty value such as null or [] passes silently instead of
        // being reported as a bad format.
        if (rule.skip_falsy && !truthy(v)) {
            return;
        }
        std::optional<Box> value;
        // Decided at compile time because the two parsers serve different box types and only the
        // matching one is compiled for `Box`.
        if constexpr (std::is_same_v<Box, WindowRegion>) {
            value = window_region_of(v);
        } else {
            value = region_of(v);
        }
        if (value) {
            // The region and its display text are set together. The save function writes only the
            // region, so the text has to be rebuilt here or the window would show an old one.
            region(r).set(*value);
            display(r).set(format(*value));
        } else {
            reject(rule, v, context);
        }
    };
    return f;
}

// The colour counterpart of region_at: the stored value is the colour, and the display text is
// derived from it with format_rgb. A falsy value is skipped silently only if the rule allows it.
template <class R, class GetColor, class GetDisplay>
Field<R> color_at(Path path, GetColor color, GetDisplay display, Rule rule) {
    Field<R> f{std::move(path), FieldType::color};
    f.save = [color](R& r) -> Json { return color_json(color(r).get()); };
    f.load = [=](R& r, const Json& v, const FieldContext& context) {
        if (rule.skip_falsy && !truthy(v)) {
            return;
        }
        if (auto value = color_of(v)) {
            color(r).set(*value);
            display(r).set(format_rgb(*value));
        } else {
            reject(rule, v, context);
        }
    };
    return f;
}

// Needs a member called `region` in the record. `Box` must be named by the caller when the region
// is in window pixels, since the default is screen pixels.
template <class R, class Box = Region>
Field<R> group_region(TextVarPtr R::*display, std::string (*format)(const Box&), Rule rule) {
    return region_at<R, Box>({"region"}, of(&R::region), of(display), format, rule);
}

// A text setting that holds a whole number: written as a number or as normalised text, read
// from either; `fallback` when it holds none.
Field<SettingsModel> whole_number_at(Path path, TextVarPtr Settings::*m, long long fallback,
                                     bool written_as_number) {
    Field<SettingsModel> f{std::move(path),
                           written_as_number ? FieldType::integer : FieldType::whole_text};
    f.save = [=](SettingsModel& s) -> Json {
        // The setting is free text, so it is checked on the way out: a tolerance that is no whole
        // number is written as its fallback, 10. With written_as_number the text "25" becomes 25,
        // otherwise "25".
        const long long n = int_or((s.settings.*m)->get(), fallback);
        return written_as_number ? Json(n) : Json(std::to_string(n));
    };
    // A stored value that holds no whole number is replaced by the fallback rather than skipped,
    // so the setting ends up with a number in its text either way.
    f.load = [=](SettingsModel& s, const Json& v, const FieldContext&) {
        (s.settings.*m)->set(std::to_string(integer_value(v).value_or(fallback)));
    };
    f.observe = save_on_change<SettingsModel, std::string>(setting(m));
    return f;
}

// ---- templates ----

void load_template(ImageGroup& g, std::size_t position, const std::string& path, const LogFn& log) {
    try {
        const fs::path p = platform::path_from_utf8(path);
        std::error_code ec;
        // A template file that is gone is no error: the group is loaded without a picture and
        // nothing is logged.
        if (!fs::exists(p, ec)) {
            return;
        }
        const TemplateFile file = read_template_file(p);
        // Asked before the test for an empty image, so a file that is too large gets its own
        // message.
        if (file.too_large) {
            log("[图像检测] " + template_too_large_text(*file.too_large, path));
            return;
        }
        const cv::Mat& image = file.image;
        if (image.empty()) {
            log("[图像检测] 无法读取图像文件: " + path);
            return;
        }
        // Set only once the image is known to be readable, so picture, path and shown file name
        // belong together. After an early return all three stay as they were.
        g.template_image.set(image);
        g.reference_image.set(path);
        g.image_path_var->set(platform::path_to_utf8(p.filename()));
        // Positions count from 0 and the log from 1: the group at position 0 is reported as 检测组1.
        log("[图像检测] 检测组" + std::to_string(position + 1) + "已加载模板: " + path);
        log("[图像检测] 模板尺寸: " + std::to_string(image.cols) + "x" +
            std::to_string(image.rows));
    } catch (const std::exception& e) {
        // The exception ends here, so a template that fails to load does not stop the group's
        // other fields from being read.
        log(std::string("[图像检测] 加载参考图像失败: ") + e.what());
    }
}

// Takes the same steps as load_template, but without messages. The three settings are again
// changed together, after the image has proved readable.
void load_background_template(BackgroundGroup& g, const std::string& path) {
    try {
        const fs::path p = platform::path_from_utf8(path);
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
        g.image_path_var->set(platform::path_to_utf8(p.filename()));
    } catch (const std::exception&) {
        // A background template that cannot be loaded is left out without a word.
    }
}

// ---- group lists ----

template <class T, class SchemaOf>
void observe_list(GroupList<T>& list, SchemaOf schema_of, const Observers& o) {
    // Holds copies of the schema function and the observers, because it is called again for groups
    // added long after this function has returned.
    auto install = [schema_of, o](T& g) { observe_record(g, schema_of(g), o); };
    for (const auto& g : list.items()) {
        install(*g);
    }
    // Groups added later are observed too; adding or deleting one is itself a change.
    list.on_added([install, save = o.save](std::size_t, const std::shared_ptr<T>& g) {
        // The listeners go on first, so changes to the new group are already tracked when the save
        // for its addition is requested.
        install(*g);
        save();
    });
    list.on_removed([save = o.save](std::size_t, const std::shared_ptr<T>&) { save(); });
}

// Asks for the schema group by group, which a list of mixed types needs. It starts as an array, so
// that a list without groups is written as [] and not as null.
template <class T>
Json save_list(GroupList<T>& list, const Schema<T>& (*schema_of)(T&)) {
    Json out = Json::array();
    for (const auto& g : list.items()) {
        out.push_back(save_record(*g, schema_of(*g)));
    }
    return out;
}

// A list of the four plain kinds. An array that is present but not an array leaves the current
// groups; otherwise the list is rebuilt from the object elements, and an empty result gets one
// default group.
template <class T>
Field<SettingsModel> group_list(Path path, GroupList<T> SettingsModel::*list,
                                std::shared_ptr<T> (SettingsModel::*add)(),
                                const Schema<T>& (*schema)(), void (*after_load)(T&) = nullptr) {
    Field<SettingsModel> f{std::move(path), FieldType::group_list};
    // A missing list must still reach the loader, as that is where the default group is made.
    f.read_absent = true;
    f.save = [list, schema](SettingsModel& m) -> Json {
        Json out = Json::array();
        for (const auto& g : (m.*list).items()) {
            out.push_back(save_record(*g, schema()));
        }
        return out;
    };
    f.load = [=](SettingsModel& m, const Json& v, const FieldContext& context) {
        // Only a value of the wrong kind, such as a text or an object, leaves the groups alone.
        // Null stands for a missing list and goes on to the rebuild.
        if (!v.is_null() && !v.is_array()) {
            return;
        }
        auto& groups = m.*list;
        groups.clear();
        if (v.is_array()) {
            for (const auto& element : v) {
                // Skipped elements take no position: an array of an object, the number 5 and
                // another object gives groups at positions 0 and 1.
                if (!element.is_object()) {
                    continue;
                }
                auto g = (m.*add)();
                // The group is already in the list, so size() - 1 is its own position, which the
                // template loader uses in its messages.
                load_record(*g, schema(), element,
                            FieldContext{context.log, context.file, groups.size() - 1});
                // Runs after all fields of the group are read, because it may combine several of
                // them, as show_timed_position does.
                if (after_load) {
                    after_load(*g);
                }
            }
        }
        if (groups.empty()) {
            (m.*add)();
        }
    };
    // The schema functions of the plain kinds take no group, so the lambda wraps them into the
    // form that observe_list expects.
    f.observe = [list, schema](SettingsModel& m, const Observers& o) {
        observe_list(
            m.*list, [schema](T&) -> const Schema<T>& { return schema(); }, o);
    };
    return f;
}

void show_timed_position(TimedGroup& g) {
    const int x = g.position_x->get();
    const int y = g.position_y->get();
    // Both coordinates at 0 count as no position and leave the text alone; 0 and 300 is a position
    // and gives "0,300". The file's own `position` text is not read back.
    if (x != 0 || y != 0) {
        g.position_var->set(std::to_string(x) + "," + std::to_string(y));
    }
}

// Gives save_list and observe_list the schema that fits the single group, since background groups
// of different types share one list.
const Schema<BackgroundGroup>& schema_of_type(BackgroundGroup& g) {
    return background_group_schema(g.type);
}

// Background groups: always rebuilt; a missing list gives one group of each type.
Field<SettingsModel> background_list() {
    Field<SettingsModel> f{{BACKGROUND_SECTION, "groups"}, FieldType::group_list};
    f.read_absent = true;
    f.save = [](SettingsModel& m) { return save_list(m.background_groups, &schema_of_type); };
    f.load = [](SettingsModel& m, const Json& v, const FieldContext& context) {
        // Reset along with the list, so the numbering starts afresh instead of going on from the
        // groups that were just removed.
        m.bg_group_counter = 0;
        m.background_groups.clear();
        // Unlike group_list, a value of the wrong kind does not keep the current groups: they are
        // already cleared, and the defaults below take their place.
        if (v.is_array()) {
            for (const auto& element : v) {
                if (!element.is_object()) {
                    continue;
                }
                const Json* type_value = member(element, "type");
                // The type has to be known before the group is made, since it decides which schema
                // reads the rest. An element without one is taken as "ocr".
                const std::string type = type_value ? to_text(*type_value) : "ocr";
                auto g = m.add_background_group(type);
                load_record(
                    *g, background_group_schema(type), element,
                    FieldContext{context.log, context.file, m.background_groups.size() - 1});
            }
        }
        // Also reached when the array is empty or holds no objects, so the list does not stay
        // empty.
        if (m.background_groups.empty()) {
            for (const char* type : {"ocr", "image", "color"}) {
                m.add_background_group(type);
            }
        }
    };
    f.observe = [](SettingsModel& m, const Observers& o) {
        observe_list(m.background_groups, &schema_of_type, o);
    };
    return f;
}

// ---- global settings with rules of their own ----

Field<SettingsModel> engine_path() {
    Field<SettingsModel> f{{"tesseract", "path"}, FieldType::engine_path};
    // With nothing stored under tesseract.path the loader must still run, or the top-level key
    // would not be looked at.
    f.read_absent = true;
    f.save = [](SettingsModel& m) -> Json { return m.settings.tesseract_path.get(); };
    f.load = [](SettingsModel& m, const Json& stored, const FieldContext& context) {
        // Earlier layouts kept the path at the top level.
        const Json* value = truthy(stored) ? &stored : member(context.file, "tesseract_path");
        const std::string path(trim(value ? to_text(*value) : ""));
        // A path of blanks only is the same as none; the model keeps the path it has.
        if (path.empty()) {
            return;
        }
        std::error_code ec;
        // A path that does not exist on this machine is reported and not taken over, so the
        // current one stays in use.
        if (fs::exists(platform::path_from_utf8(path), ec)) {
            m.settings.tesseract_path.set(path);
            context.log("从配置文件加载Tesseract路径: " + path);
        } else {
            context.log("配置文件中的Tesseract路径不存在: " + path);
        }
    };
    return f;
}

Field<SettingsModel> window_title() {
    // Made quiet, so editing the title does not schedule a save of its own.
    auto f = quiet(text_at<SettingsModel>({BACKGROUND_SECTION, "target_window", "title"},
                                          setting(&Settings::bg_window_title_var)));
    // A missing title empties the field.
    f.read_absent = true;
    // Replaces the loader of text_at, because a missing title arrives here as null and has to
    // become an empty text.
    f.load = [](SettingsModel& m, const Json& v, const FieldContext&) {
        m.settings.bg_window_title_var->set(v.is_null() ? std::string() : to_text(v));
    };
    return f;
}

Field<SettingsModel> hot_key(const char* name, TextVarPtr Settings::*m) {
    auto f = text_at<SettingsModel>({"shortcuts", name}, setting(m));
    // Takes the place of the plain save listener. `o` is copied whole, as the listener needs both
    // functions after this call has ended.
    f.observe = [m](SettingsModel& s, const Observers& o) {
        (s.settings.*m)->add_listener([o](const std::string&) {
            // The save is requested first, so it is already scheduled when the keys are installed
            // again.
            o.save();
            if (o.hot_keys) {
                o.hot_keys();
            }
        });
    };
    return f;
}

Field<SettingsModel> alarm_volume() {
    Field<SettingsModel> f{{"alarm", "volume"}, FieldType::integer};
    f.save = [](SettingsModel& m) -> Json { return m.settings.alarm_volume->get(); };
    f.load = [](SettingsModel& m, const Json& v, const FieldContext&) {
        const int volume = to_int(v);
        // The number and its text are separate variables; setting only one would let them
        // disagree. Only the number is written to the file.
        m.settings.alarm_volume->set(volume);
        m.settings.alarm_volume_str->set(std::to_string(volume));
    };
    return f;
}

Field<SettingsModel> color_enabled() {
    auto f = boolean_at<SettingsModel>({SCRIPT_SECTION, "color_recognition_enabled"},
                                       setting(&Settings::color_enabled));
    // Any stored value counts by its truth.
    f.load = [](SettingsModel& m, const Json& v, const FieldContext&) {
        // Differs from boolean_at in this one conversion: truthy instead of to_bool. Saving and
        // observing stay the same.
        m.settings.color_enabled->set(truthy(v));
    };
    return f;
}

// The order of the entries matters within a section, because loading follows it there. The order
// of the sections comes from section_load_order instead.
Schema<SettingsModel> make_settings_schema() {
    Schema<SettingsModel> s;
    s.push_back(group_list({OCR_SECTION, "groups"}, &SettingsModel::ocr_groups,
                           &SettingsModel::add_ocr_group, &ocr_group_schema));
    s.push_back(engine_path());
    // The position text is not read from the file, so the extra function derives it from the two
    // coordinates once a group is loaded.
    s.push_back(group_list({TIMED_SECTION, "groups"}, &SettingsModel::timed_groups,
                           &SettingsModel::add_timed_group, &timed_group_schema,
                           &show_timed_position));
    s.push_back(group_list({NUMBER_SECTION, "regions"}, &SettingsModel::number_regions,
                           &SettingsModel::add_number_region, &number_region_schema));
    s.push_back(group_list({IMAGE_SECTION, "groups"}, &SettingsModel::image_groups,
                           &SettingsModel::add_image_group, &image_group_schema));

    // Title, the two delays and the groups share one section but are separate fields, each with
    // its own path below it.
    s.push_back(window_title());
    // Kept for older readers of the file.
    s.push_back(written_only<SettingsModel>({BACKGROUND_SECTION, "switch_delay"},
                                            [](SettingsModel&) { return Json(0.05); }));
    s.push_back(written_only<SettingsModel>({BACKGROUND_SECTION, "restore_delay"},
                                            [](SettingsModel&) { return Json(0.02); }));
    s.push_back(background_list());

    s.push_back(hot_key("start", &Settings::start_shortcut_var));
    s.push_back(hot_key("stop", &Settings::stop_shortcut_var));

    // The alarm's own choices are written with the next save something else causes.
    s.push_back(
        quiet(text_at<SettingsModel>({"alarm", "sound"}, setting(&Settings::alarm_sound_path))));
    s.push_back(alarm_volume());
    // `module` is captured by value because the accessor outlives the loop. alarm_enabled needs an
    // entry for each name in ALARM_MODULES, since at() throws for a missing one.
    for (const auto& module : ALARM_MODULES) {
        s.push_back(quiet(boolean_at<SettingsModel>({"alarm", module, "enabled"},
                                                    [module](SettingsModel& m) -> BoolVar& {
                                                        return *m.settings.alarm_enabled.at(module);
                                                    })));
    }

    // Built like the alarm switches but not quiet: ticking a module on the home page asks for a
    // deferred save.
    for (const auto& module : HOME_MODULES) {
        s.push_back(boolean_at<SettingsModel>({"home_checkboxes", module},
                                              [module](SettingsModel& m) -> BoolVar& {
                                                  return *m.settings.module_check_vars.at(module);
                                              }));
    }

    s.push_back(text_at<SettingsModel>({SCRIPT_SECTION, "script_content"},
                                       setting(&Settings::script_text)));
    s.push_back(text_at<SettingsModel>({SCRIPT_SECTION, "color_commands"},
                                       setting(&Settings::color_commands)));
    // The rule logs a malformed region and goes on with the next field; an empty value is skipped
    // without a message.
    s.push_back(region_at<SettingsModel>({SCRIPT_SECTION, "color_recognition_region"},
                                         setting(&Settings::color_recognition_region),
                                         setting(&Settings::region_var), &format_region_paren,
                                         Rule{"配置文件中的颜色识别区域格式错误: ", false, true}));
    s.push_back(color_at<SettingsModel>(
        {SCRIPT_SECTION, "target_color"}, setting(&Settings::target_color),
        setting(&Settings::color_var), Rule{"配置文件中的目标颜色格式错误: ", false, true}));
    // The last argument picks the stored form. Tolerance and interval are written as numbers, such
    // as 10, the three delays further down as texts, such as "250".
    s.push_back(
        whole_number_at({SCRIPT_SECTION, "color_tolerance"}, &Settings::tolerance_var, 10, true));
    s.push_back(
        whole_number_at({SCRIPT_SECTION, "color_interval"}, &Settings::interval_var, 5, true));
    s.push_back(color_enabled());
    s.push_back(whole_number_at({SCRIPT_SECTION, "delay_var"}, &Settings::delay_var, 250, false));
    s.push_back(whole_number_at({SCRIPT_SECTION, "combo_key_delay"}, &Settings::combo_key_delay,
                                2500, false));
    s.push_back(whole_number_at({SCRIPT_SECTION, "combo_after_delay"}, &Settings::combo_after_delay,
                                300, false));
    return s;
}

// For these three kinds of group a bad region is logged and the group keeps the region it had.
const Rule BAD_OCR_REGION{"配置文件中的OCR区域格式错误: ", false, false};
const Rule BAD_NUMBER_REGION{"配置文件中的数字识别区域格式错误: ", false, false};
const Rule BAD_IMAGE_REGION{"配置文件中的图像检测区域格式错误: ", false, false};
// For background groups a bad region or colour throws a ConfigError instead, so the fields after
// it are not read in the normal way.
const Rule BAD_BACKGROUND_REGION{"后台监控组区域格式错误: ", true, false};
const Rule BAD_BACKGROUND_COLOR{"后台监控组颜色格式错误: ", true, false};

}  // namespace

// One table serves all OCR groups. It holds member pointers and no values, so sharing it between
// groups mixes nothing up.
const Schema<OcrGroup>& ocr_group_schema() {
    using G = OcrGroup;
    static const Schema<G> s = {
        boolean("enabled", &G::enabled),
        group_region(&G::region_var, &format_region_dash, BAD_OCR_REGION),
        text("interval", &G::interval),
        text("pause", &G::pause),
        text("key", &G::key),
        text("delay_min", &G::delay_min),
        text("delay_max", &G::delay_max),
        boolean("alarm", &G::alarm),
        text("keywords", &G::keywords),
        text("language", &G::language),
        boolean("click", &G::click),
    };
    return s;
}

// Everything but the coordinates and the position text is observed. The coordinates are read back,
// the position text is only written.
const Schema<TimedGroup>& timed_group_schema() {
    using G = TimedGroup;
    static const Schema<G> s = {
        boolean("enabled", &G::enabled),
        text("interval", &G::interval),
        text("key", &G::key),
        text("delay_min", &G::delay_min),
        text("delay_max", &G::delay_max),
        boolean("alarm", &G::alarm),
        boolean("click_enabled", &G::click_enabled),
        // Picking a position saves at once; nothing needs to observe these.
        integer("position_x", &G::position_x),
        integer("position_y", &G::position_y),
        // The display text; rebuilt from the two numbers when read.
        written_only<G>({"position"}, [](G& g) -> Json { return g.position_var->get(); }),
    };
    return s;
}

// The threshold and the delays are kept as the text typed by the user and are not checked for
// being numbers here.
const Schema<NumberRegion>& number_region_schema() {
    using G = NumberRegion;
    static const Schema<G> s = {
        boolean("enabled", &G::enabled),
        group_region(&G::region_var, &format_region_plain, BAD_NUMBER_REGION),
        text("threshold", &G::threshold),
        text("key", &G::key),
        text("delay_min", &G::delay_min),
        text("delay_max", &G::delay_max),
        boolean("alarm", &G::alarm),
    };
    return s;
}

namespace {

Field<ImageGroup> image_template() {
    Field<ImageGroup> f{{"reference_image"}, FieldType::template_path};
    f.save = [](ImageGroup& g) -> Json {
        const auto path = g.reference_image.get();
        // A group without a template is written with an explicit null, so the key is present in
        // the file either way.
        return path ? Json(*path) : Json(nullptr);
    };
    f.load = [](ImageGroup& g, const Json& v, const FieldContext& context) {
        // Needs the position from the context only for the log messages, where it tells the user
        // which group is meant.
        load_template(g, context.position, to_text(v), context.log);
    };
    return f;
}

Field<BackgroundGroup> background_template() {
    Field<BackgroundGroup> f{{"reference_image"}, FieldType::template_path};
    f.read_last = true;
    f.save = [](BackgroundGroup& g) -> Json { return g.reference_image.get(); };
    f.load = [](BackgroundGroup& g, const Json& v, const FieldContext&) {
        // Anything but a non-empty text means that no template was chosen. The file system is then
        // not touched and the group keeps its defaults.
        if (v.is_string() && !v.get_ref<const std::string&>().empty()) {
            load_background_template(g, v.get<std::string>());
        }
    };
    return f;
}

Field<BackgroundGroup> region_ratio() {
    Field<BackgroundGroup> f{{"region_ratio"}, FieldType::ratio};
    f.save = [](BackgroundGroup& g) -> Json {
        const auto r = g.region_ratio.get();
        // Written as an array in the order left, top, right, bottom as the members name them (rx1,
        // ry1, rx2, ry2), or as null when no ratio is set. The loader reads the same order.
        return r ? Json::array({r->rx1, r->ry1, r->rx2, r->ry2}) : Json();
    };
    f.load = [](BackgroundGroup& g, const Json& v, const FieldContext&) {
        // Anything but four numbers is refused with an exception, the same strict handling that
        // the group's pixel region gets.
        auto n = numbers(v, 4);
        if (!n) {
            throw ConfigError("后台监控组区域比例格式错误: " + v.dump());
        }
        g.region_ratio.set(RatioRegion{(*n)[0], (*n)[1], (*n)[2], (*n)[3]});
    };
    return f;
}

// Starts with the fields common to all types and appends those of the given type. An unknown or
// empty type adds nothing.
Schema<BackgroundGroup> make_background_schema(const std::string& type) {
    using G = BackgroundGroup;
    Schema<G> s = {
        // Numbers are given anew when read.
        written_only<G>({"index"}, [](G& g) -> Json { return g.index.load(); }),
        // Read before the group is made: it picks the group's fields.
        Field<G>{{"type"}, FieldType::group_type, [](G& g) -> Json { return g.type; }},
        boolean("enabled", &G::enabled),
        group_region<G, WindowRegion>(&G::region_var, &format_region_paren, BAD_BACKGROUND_REGION),
        region_ratio(),
        text("interval", &G::interval),
        text("pause", &G::pause),
        text("key", &G::key),
        text("delay_min", &G::delay_min),
        text("delay_max", &G::delay_max),
        boolean("click_enabled", &G::click_enabled),
        boolean("alarm", &G::alarm),
    };
    if (type == "ocr") {
        s.push_back(text("keywords", &G::keywords));
        s.push_back(text("language", &G::language));
    } else if (type == "image") {
        // Image groups compare with a threshold and colour groups with a tolerance, so each type
        // stores only the one it has.
        s.push_back(background_template());
        s.push_back(text("threshold", &G::threshold));
    } else if (type == "color") {
        s.push_back(color_at<G>({"target_color"}, of(&G::target_color), of(&G::color_var),
                                BAD_BACKGROUND_COLOR));
        s.push_back(text("tolerance", &G::tolerance));
    }
    return s;
}

}  // namespace

// The template field does more than set a value: loading it reads the picture file and fills the
// image, the path and the shown name.
const Schema<ImageGroup>& image_group_schema() {
    using G = ImageGroup;
    static const Schema<G> s = {
        boolean("enabled", &G::enabled),
        group_region(&G::region_var, &format_region_dash, BAD_IMAGE_REGION),
        image_template(),
        text("threshold", &G::threshold),
        text("interval", &G::interval),
        text("pause", &G::pause),
        text("key", &G::key),
        text("delay_min", &G::delay_min),
        text("delay_max", &G::delay_max),
        boolean("alarm", &G::alarm),
        boolean("click", &G::click),
    };
    return s;
}

// All four tables are built at the first call, whatever type is asked for. The reference stays
// valid until the program ends, so callers may keep it.
const Schema<BackgroundGroup>& background_group_schema(const std::string& type) {
    static const Schema<BackgroundGroup> ocr = make_background_schema("ocr");
    static const Schema<BackgroundGroup> image = make_background_schema("image");
    static const Schema<BackgroundGroup> color = make_background_schema("color");
    // A type of an unknown name has only the common fields.
    static const Schema<BackgroundGroup> other = make_background_schema("");
    return type == "ocr" ? ocr : type == "image" ? image : type == "color" ? color : other;
}

// The first call builds the table, and it also takes the addresses of the group schema functions;
// those build their own tables when first used.
const Schema<SettingsModel>& settings_schema() {
    static const Schema<SettingsModel> s = make_settings_schema();
    return s;
}

// Each section appears once, at the place where it was first added. Later steps can therefore name
// whole tables without checking what is already in the list.
const std::vector<std::string>& section_load_order() {
    static const std::vector<std::string> order = [] {
        std::vector<std::string> out;
        auto add = [&out](std::string_view section) {
            if (std::find(out.begin(), out.end(), section) == out.end()) {
                out.emplace_back(section);
            }
        };
        // Looks into the schema rather than at a fixed list, so a module whose section gains a
        // group list moves forward in the order by itself.
        auto holds_groups = [](std::string_view section) {
            const auto& fields = settings_schema();
            return std::any_of(fields.begin(), fields.end(), [section](const auto& field) {
                return field.type == FieldType::group_list && field.path.front() == section;
            });
        };
        // The engine path comes first, then the sections with group lists in the order of the
        // module table.
        add("tesseract");
        for (const ModuleEntry& m : MODULE_TABLE) {
            if (holds_groups(m.config_section)) {
                add(m.config_section);
            }
        }
        for (const char* section : {"alarm", "shortcuts", "home_checkboxes"}) {
            add(section);
        }
        // Adds the sections passed over above because they hold no group list, such as the script
        // section; those already present are ignored.
        for (const ModuleEntry& m : MODULE_TABLE) {
            add(m.config_section);
        }
        // Whatever else is written is read last, so nothing written goes unread.
        for (const auto& field : settings_schema()) {
            add(field.path.front());
        }
        return out;
    }();
    return order;
}

}  // namespace zerivo
