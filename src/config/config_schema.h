#pragma once
// Where each stored setting lives in the configuration file, and how it is read, written and
// observed. There is one table per record kind and one for the file as a whole; loading, saving
// and the change listeners all walk these tables, so a field is on every side or on none.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "config/config_values.h"
#include "config/settings_model.h"
#include "core/log.h"

namespace zerivo {

// What a field holds in the file.
enum class FieldType {
    boolean,        // true or false
    text,           // a string, held as typed
    integer,        // an integer
    whole_text,     // a string holding a whole number, normalised when written
    region,         // four integers, or null
    ratio,          // four numbers, or null
    color,          // three integers, or null
    template_path,  // the path of a template image file
    engine_path,    // the path of the OCR engine
    group_type,     // a background group's type; it picks the group's fields before they are read
    group_list,     // an array of records, each read and written by its own table
    written_only,   // derived or constant: written, ignored when read
};

// What reading a value may need besides the value.
struct FieldContext {
    const LogFn& log;
    const ConfigJson& file;    // the whole file
    std::size_t position = 0;  // the record's list position
};

// Called on every write to an observed field.
struct Observers {
    std::function<void()> save;      // asks for a deferred save
    std::function<void()> hot_keys;  // installs the global hot keys again
};

template <class Record>
struct Field {
    // Keys from the record's object: one for a group field, a path for a global setting.
    std::vector<std::string> path;
    FieldType type;
    std::function<ConfigJson(Record&)> save;
    // Applies a stored value (never null unless read_absent). Empty: ignored when read.
    std::function<void(Record&, const ConfigJson&, const FieldContext&)> load;
    // Puts a change listener on the field. Empty: nothing observes it (it is written with the
    // next save that something else causes).
    std::function<void(Record&, const Observers&)> observe;
    // Also read when missing or null (with null).
    bool read_absent = false;
    // Read after the element's other keys, whatever its place in the element.
    bool read_last = false;
};

template <class Record>
using Schema = std::vector<Field<Record>>;

const Schema<OcrGroup>& ocr_group_schema();
const Schema<TimedGroup>& timed_group_schema();
const Schema<NumberRegion>& number_region_schema();
const Schema<ImageGroup>& image_group_schema();
// The common fields first, then those of `type` ("ocr", "image" or "color").
const Schema<BackgroundGroup>& background_group_schema(const std::string& type);
// The whole file after its version stamp, in written order: global settings and group lists.
const Schema<SettingsModel>& settings_schema();
// The top-level sections in the order they are applied when the file is read: one that fails
// leaves the later ones at their defaults. Derived from the module table's sections: the engine
// path, the modules' group lists, the alarm, hot keys and home switches, the modules' other
// sections, then anything else written (so every section written is read back).
const std::vector<std::string>& section_load_order();

// An element of a group list: each key that names a field is applied in the element's order,
// null values skipped; read_last fields after them.
template <class Record>
void load_record(Record& record, const Schema<Record>& schema, const ConfigJson& element,
                 const FieldContext& context) {
    for (const auto& [key, value] : element.items()) {
        if (value.is_null()) {
            continue;
        }
        for (const auto& field : schema) {
            if (field.path.front() == key && field.load && !field.read_last) {
                field.load(record, value, context);
                break;
            }
        }
    }
    for (const auto& field : schema) {
        if (field.read_last && field.load) {
            if (const ConfigJson* value = member(element, field.path.front())) {
                field.load(record, *value, context);
            }
        }
    }
}

// Writes each field at its path under `out`, in the table's order.
template <class Record>
ConfigJson save_record(Record& record, const Schema<Record>& schema,
                       ConfigJson out = ConfigJson::object()) {
    for (const auto& field : schema) {
        ConfigJson* at = &out;
        for (const auto& key : field.path) {
            at = &(*at)[key];
        }
        *at = field.save(record);
    }
    return out;
}

template <class Record>
void observe_record(Record& record, const Schema<Record>& schema, const Observers& observers) {
    for (const auto& field : schema) {
        if (field.observe) {
            field.observe(record, observers);
        }
    }
}

}  // namespace zerivo
