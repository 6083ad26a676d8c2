/*
 * Moves settings between the JSON configuration file and the SettingsModel. At start-up
 * load_config reads and parses the file, hands the stored values to the schema's fields section by
 * section, and rewrites the file if its version stamp is old. Saving runs the other way:
 * get_full_config builds a document from the same schema and save_config replaces the file
 * atomically. Listeners on the model ask for a deferred save, and each new request replaces the
 * pending one. keep_broken_copy_ links both directions: a failed read sets it, and the save that
 * follows copies the unread file aside first.
 */
#include "config/config_manager.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "config/atomic_file.h"
#include "core/clock.h"
#include "platform/utf8_path.h"

namespace zerivo {

namespace fs = std::filesystem;
using Json = ConfigManager::Json;

// Model, dispatcher and clock are kept by reference and must outlive the manager. An empty log
// function is replaced by null_log(), so log_ is called without a test.
ConfigManager::ConfigManager(SettingsModel& model, std::string config_file_path,
                             Dispatcher& dispatcher, Clock& clock, LogFn log, ConfigHooks hooks)
    : model_(model),
      path_(std::move(config_file_path)),
      dispatcher_(dispatcher),
      clock_(clock),
      log_(log ? std::move(log) : null_log()),
      hooks_(std::move(hooks)) {}

ConfigManager::~ConfigManager() {
    // The scheduled callback holds `this`, so it must not run once the manager is gone.
    pending_save_.cancel();
}

void ConfigManager::set_hooks(ConfigHooks hooks) {
    hooks_ = std::move(hooks);
}

// ---- reading ----

std::optional<Json> ConfigManager::read_config() {
    const fs::path p = platform::path_from_utf8(path_);
    // With the error code form, a failing check counts as a missing file: nothing is logged and no
    // backup is asked for.
    std::error_code ec;
    if (!fs::exists(p, ec)) {
        return std::nullopt;
    }
    // Set ahead of the read, so the early return and both handlers below leave it standing.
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
        // On the last key `dot` is npos; the count is then larger than what is left, and substr
        // takes the rest. "a.b" gives "a" and "b", an empty path gives one empty key.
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
    const Json* value = member_at(config, keys);
    // The value is copied out, so the result does not depend on the life of `config`.
    return value ? *value : fallback;
}

bool ConfigManager::load_config() {
    bool complete = false;
    auto config = read_config();
    // A document that is not truthy is treated like a missing file: nothing is applied and the
    // result is false.
    if (config && truthy(*config)) {
        // Stands in for a file without a version; as it differs from VERSION, such a file gets a
        // new stamp below.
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
        // The file is stamped only after everything was applied. After an exception the fields
        // already loaded keep their values, but the file stays as it is.
        if (complete) {
            update_version_stamp(std::move(*config), version);
        }
    }
    // The schema's loader sets only tesseract_path; the observable twin follows here on every
    // path, also when there was no file.
    model_.settings.tesseract_path_var->set(model_.settings.tesseract_path.get());
    return complete;
}

// The outer loop fixes the order of sections, the inner one keeps the schema's order within a
// section.
void ConfigManager::apply(const Json& config) {
    static const Json absent;
    const FieldContext context{log_, config};
    for (const auto& section : section_load_order()) {
        for (const auto& field : settings_schema()) {
            if (field.path.front() != section || !field.load) {
                continue;
            }
            const Json* value = member_at(config, field.path);
            // A missing value leaves the model's current setting alone, except for read_absent
            // fields, whose loader gets a null and picks the default itself.
            if (value || field.read_absent) {
                field.load(model_, value ? *value : absent, context);
            }
        }
    }
}

// Rewrites the loaded document, not one built from the model, so keys the schema does not know
// survive. A failure is logged and does not change the result of load_config.
void ConfigManager::update_version_stamp(Json config, const std::string& old_version) {
    if (old_version == VERSION) {
        return;
    }
    log_("配置版本更新: " + old_version + " → " + VERSION);
    try {
        config["version"] = VERSION;
        config["last_save_time"] = now_iso();
        const FileResult r = write_file_atomically(platform::path_from_utf8(path_), dump(config),
                                                   before_replace_, file_sync_);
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
    // Rounding down keeps the remainder from going negative: 12.5 s gives 12 and 500000
    // microseconds, written as ".500000". A whole second gets no fraction.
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
        const fs::path p = platform::path_from_utf8(path_);
        if (p.has_parent_path()) {
            std::error_code ec;
            fs::create_directories(p.parent_path(), ec);
            if (ec) {
                // Thrown so that the handler below sorts it into a permission or an I/O message.
                throw fs::filesystem_error("create_directories", p.parent_path(), ec);
            }
        }
        Json out = config;
        std::string existing;
        std::error_code ec;
        if (fs::is_regular_file(p, ec) && read_file(p, existing)) {
            // Without exceptions, broken text parses to a discarded value, which is no object, so
            // the save goes on without the merge.
            const Json old = Json::parse(existing, nullptr, false);
            if (old.is_object()) {
                auto it = old.find("update");
                if (it != old.end() && it->is_object()) {
                    // The file's own `update` object wins over one in `config`, so a save from the
                    // model does not drop it.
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
        const FileResult r = write_file_atomically(p, dump(out), before_replace_, file_sync_);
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
        // Cleared only after the replacement: a later copy would put the new file over the backup
        // of the broken one.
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

// save_config handles its own exceptions; the handler here is for those thrown while the document
// is built.
bool ConfigManager::save_full_config() {
    try {
        return save_config(get_full_config());
    } catch (const std::exception& e) {
        log_(std::string("配置保存错误: ") + e.what());
        return false;
    }
}

Json ConfigManager::get_full_config() const {
    Json c;
    c["version"] = VERSION;
    c["last_save_time"] = now_iso();
    return save_record(model_, settings_schema(), std::move(c));
}

// ---- deferred save and listeners ----

void ConfigManager::defer_save_config() {
    // An unset hook counts as an existing window.
    if (hooks_.main_window_exists && !hooks_.main_window_exists()) {
        return;
    }
    try {
        // Each request restarts the delay: changes at 0 ms and 600 ms lead to one save at 1600 ms.
        pending_save_.cancel();
        pending_save_ = dispatcher_.post_after(SAVE_DELAY_MS, [this] {
            // The handle is cleared before saving, so save_pending is already false while the save
            // runs.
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

// Cancels the timer before saving, so the same changes are not written twice. True means that a
// save was run, not that it succeeded.
bool ConfigManager::flush_pending_save() {
    if (!save_pending()) {
        return false;
    }
    pending_save_.cancel();
    pending_save_ = {};
    save_full_config();
    return true;
}

Observers ConfigManager::observers() {
    return Observers{[this] { defer_save_config(); },
                     [this] {
                         // The hook is looked up at each call, so set_hooks also works after the
                         // listeners are installed.
                         if (!hooks_.setup_shortcuts) {
                             return;
                         }
                         try {
                             hooks_.setup_shortcuts();
                         } catch (const std::exception& e) {
                             log_(std::string("快捷键设置失败: ") + e.what());
                         }
                     }};
}

void ConfigManager::setup_ocr_group_listeners(OcrGroup& g) {
    observe_record(g, ocr_group_schema(), observers());
}

void ConfigManager::setup_group_listeners(TimedGroup& g) {
    observe_record(g, timed_group_schema(), observers());
}

void ConfigManager::setup_region_listeners(NumberRegion& g) {
    observe_record(g, number_region_schema(), observers());
}

void ConfigManager::setup_image_group_listeners(ImageGroup& g) {
    observe_record(g, image_group_schema(), observers());
}

// The type picks the schema, so it must be set before this call.
void ConfigManager::setup_background_group_listeners(BackgroundGroup& g) {
    observe_record(g, background_group_schema(g.type), observers());
}

void ConfigManager::setup_config_listeners() {
    // A second installation would double every listener and its save requests.
    if (listeners_installed_) {
        return;
    }
    listeners_installed_ = true;
    // The editors' texts included: loading has already put the stored text in, so only later
    // changes (typed or made by code) count.
    observe_record(model_, settings_schema(), observers());
}

}  // namespace zerivo
