#pragma once
// The configuration file: reading it once at start-up into the settings model, writing the whole
// model back, the version stamp, the one-second coalescing deferred save, and the change
// listeners that ask for it. Everything here runs on the GUI thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/atomic_file.h"
#include "config/config_schema.h"
#include "config/settings_model.h"
#include "core/dispatcher.h"
#include "core/log.h"

namespace zerivo {

class Clock;

// The program version, written into the configuration file and shown in the title.
inline constexpr const char* VERSION = "2.3.0";

// Operations of higher layers that the listeners and the deferred save need. Unset hooks are
// skipped.
struct ConfigHooks {
    // Installs the global hot keys again (after a start or stop key changed).
    std::function<void()> setup_shortcuts;
    // False while the main window does not exist yet: deferred saves are not scheduled then.
    std::function<bool()> main_window_exists;
};

class ConfigManager {
public:
    using Json = ConfigJson;
    static constexpr int SAVE_DELAY_MS = 1000;
    static constexpr const char* FILE_NAME = "zerivo_config.json";

    ConfigManager(SettingsModel& model, std::string config_file_path, Dispatcher& dispatcher,
                  Clock& clock, LogFn log, ConfigHooks hooks = {});
    ~ConfigManager();
    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

    // The application wires its hooks once the operations they reach exist.
    void set_hooks(ConfigHooks hooks);
    const std::string& config_file_path() const { return path_; }

    // The parsed file, or nothing when it is missing or cannot be read or parsed (logged). A file
    // that could not be read or parsed is copied to "<file>.bak" by the first save that
    // replaces it.
    std::optional<Json> read_config();
    // Writes `config` (plus the file's `update` object) atomically. Logs, gives back success.
    bool save_config(const Json& config);
    // Walks a dotted path ("a.b.c") or a list of keys through nested objects; `fallback` as soon
    // as a step is not an object, the key is missing or its value is null.
    static Json get_config_value(const Json& config, std::string_view path, Json fallback);
    static Json get_config_value(const Json& config, const std::vector<std::string>& keys,
                                 Json fallback);
    // The whole file content from the model, now.
    Json get_full_config() const;
    // Start-up reading; true when the file was read and every section applied.
    bool load_config();
    // get_full_config then save_config; never throws (the application's save).
    bool save_full_config();

    // Schedules save_full_config SAVE_DELAY_MS from now, pushing back a pending one.
    void defer_save_config();
    bool save_pending() const;
    // Runs a pending deferred save at once (for shutdown, so the last second of changes is not
    // lost). Gives back whether a save ran.
    bool flush_pending_save();

    // Observes every stored setting; from now on groups added to the lists are observed too,
    // and adding or deleting a group asks for a deferred save.
    void setup_config_listeners();
    // The per-group installers (setup_config_listeners calls them for later groups itself).
    void setup_ocr_group_listeners(OcrGroup& g);
    void setup_group_listeners(TimedGroup& g);
    void setup_region_listeners(NumberRegion& g);
    void setup_image_group_listeners(ImageGroup& g);
    void setup_background_group_listeners(BackgroundGroup& g);

    // The text written to the file for `config` (two-space indent, UTF-8, no final line break).
    static std::string dump(const Json& config);

    // Runs after the temporary file is written and before it replaces the old file; a throw
    // there cuts the save short (for tests of an interrupted save).
    void set_before_replace(std::function<void(const std::filesystem::path&)> fn) {
        before_replace_ = std::move(fn);
    }
    // Stands in for the system's flush of the written file (for tests of a failed flush).
    void set_file_sync(FileSync fn) { file_sync_ = std::move(fn); }

private:
    std::string now_iso() const;
    // Applies the file's sections in their reading order; throws when one cannot be applied.
    void apply(const Json& config);
    void update_version_stamp(Json config, const std::string& old_version);
    // What the change listeners call.
    Observers observers();

    SettingsModel& model_;
    std::string path_;
    Dispatcher& dispatcher_;
    Clock& clock_;
    LogFn log_;
    ConfigHooks hooks_;
    std::function<void(const std::filesystem::path&)> before_replace_;
    FileSync file_sync_;
    Dispatcher::Handle pending_save_;
    bool listeners_installed_ = false;
    // The file was there but could not be read or parsed: the first save keeps a copy of it
    // beside the new one before replacing it.
    bool keep_broken_copy_ = false;
};

}  // namespace zerivo
