// Every field of every table survives a load and a save: a field that one side forgets comes
// back with its default (or goes missing) and fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "config/config_schema.h"
#include "config_env.h"

using namespace zerivo;
using namespace zerivo::test;

namespace {

using Json = ConfigManager::Json;
using Pointer = Json::json_pointer;

// Appends one key per step, so a key that holds a '/' stays one key and is escaped only when the
// pointer is printed. {"ocr", "groups"} gives /ocr/groups, and an empty path gives the root.
Pointer pointer_of(const std::vector<std::string>& path) {
    Pointer p;
    for (const auto& key : path) {
        p /= key;
    }
    return p;
}

// A file with a non-default value in every field that is read back, and the values expected
// after a load and a save.
struct SampleFile {
    Json file;
    // Pointers here start at the root of the document, for fields inside list elements too, so
    // each can be looked up in the whole saved config.
    std::vector<std::pair<Pointer, Json>> expected;
    // Both paths must be set before the first fill(), because sample() hands them out as they are
    // at that moment.
    std::string template_path;
    std::string engine_path;

    // Gives the value to store for a field of this type, or nothing for types that fill() has to
    // pass over.
    std::optional<Json> sample(FieldType type, const Json& default_value, const Pointer& where) {
        switch (type) {
            case FieldType::boolean:
                // The opposite of the default differs from it whichever way the default is set;
                // the other types rely on fixed, unlikely values.
                return !default_value.get<bool>();
            case FieldType::text:
                // The field's own pointer is part of the text, so two text fields that swap their
                // values on the way are caught as well.
                return "样本 " + where.to_string();
            case FieldType::integer:
                return 4321;
            case FieldType::whole_text:
                return "4321";
            case FieldType::region:
                return Json::array({11, -22, 333, 444});
            case FieldType::ratio:
                // Sums of powers of two, exact in binary, so the comparison after a trip through
                // text needs no tolerance.
                return Json::array({0.125, 0.25, 0.5, 0.75});
            case FieldType::color:
                return Json::array({12, 34, 56});
            case FieldType::template_path:
                return template_path;
            case FieldType::engine_path:
                return engine_path;
            case FieldType::group_type:
            case FieldType::group_list:
            case FieldType::written_only:
                break;
        }
        return std::nullopt;
    }

    // Writes relative to `object` but records under `at`: with `at` = /ocr/groups/0, a field
    // "interval" is set at /interval in the element and expected at /ocr/groups/0/interval.
    template <class Record>
    void fill(const Schema<Record>& schema, Json& object, const Pointer& at) {
        for (const auto& field : schema) {
            const Pointer where = at / pointer_of(field.path);
            // This operator[] inserts null for a key that is absent, so a boolean field missing
            // from the defaults makes get<bool>() throw in sample().
            if (auto value = sample(field.type, object[pointer_of(field.path)], where)) {
                object[pointer_of(field.path)] = *value;
                expected.emplace_back(where, *value);
            }
        }
    }
};

}  // namespace

TEST(ConfigSchema, EveryFieldOfEveryKindRoundTrips) {
    FixedClock fixed;
    // All the environments share this fixed time, so a time stamp such as last_save_time cannot
    // make the two files compared at the end differ.
    fixed.wall = std::chrono::system_clock::from_time_t(1765800000);
    ConfigEnv env(&fixed);

    SampleFile s;
    s.template_path = (env.dir / "模板.png").string();
    ASSERT_TRUE(cv::imwrite(s.template_path, cv::Mat(6, 9, CV_8UC3, cv::Scalar(1, 2, 3))));
    s.engine_path = (env.dir / "tesseract").string();
    write_text(s.engine_path, "");

    const Json defaults = env.cm->get_full_config();
    s.file = defaults;
    s.fill(settings_schema(), s.file, Pointer());

    // One element per list, with every field of its kind set.
    auto one_group = [&](const char* list, const auto& schema, Json element) {
        // The list is cut down to one element below, so index 0 is the only one its expected
        // values can refer to.
        const Pointer at = Pointer(list) / 0;
        s.fill(schema, element, at);
        // Has to follow fill(), since the array takes a copy of the element.
        s.file[Pointer(list)] = Json::array({element});
    };
    one_group("/ocr/groups", ocr_group_schema(), defaults["ocr"]["groups"][0]);
    one_group("/timed_key_press/groups", timed_group_schema(),
              defaults["timed_key_press"]["groups"][0]);
    one_group("/number_recognition/regions", number_region_schema(),
              defaults["number_recognition"]["regions"][0]);
    one_group("/image_detection/groups", image_group_schema(),
              defaults["image_detection"]["groups"][0]);
    Json backgrounds = Json::array();
    // The fields depend on the group's type, so each type gets an element of its own, built from a
    // fresh record instead of the default config.
    for (const std::string type : {"ocr", "image", "color"}) {
        auto g = env.model.add_background_group(type);
        Json element = save_record(*g, background_group_schema(type));
        // backgrounds.size() is read before the push_back, so it is the index this element is
        // about to get: 0, 1, then 2.
        s.fill(background_group_schema(type), element,
               Pointer("/background_monitor/groups") / backgrounds.size());
        backgrounds.push_back(std::move(element));
    }
    s.file["background_monitor"]["groups"] = backgrounds;

    // A list this test does not fill would go unchecked.
    const std::vector<std::string> filled = {
        "/ocr/groups", "/timed_key_press/groups", "/number_recognition/regions",
        "/image_detection/groups", "/background_monitor/groups"};
    // A list added to the schema fails here until it is filled above and named in `filled`.
    for (const auto& field : settings_schema()) {
        if (field.type == FieldType::group_list) {
            EXPECT_NE(std::find(filled.begin(), filled.end(), pointer_of(field.path).to_string()),
                      filled.end())
                << pointer_of(field.path).to_string();
        }
    }

    ConfigEnv loaded(&fixed);
    loaded.write(ConfigManager::dump(s.file));
    ASSERT_TRUE(loaded.cm->load_config());
    const Json saved = loaded.cm->get_full_config();
    for (const auto& [where, value] : s.expected) {
        // Stops at a missing pointer, because the const operator[] on the next line may only be
        // used on one that exists.
        ASSERT_TRUE(saved.contains(where)) << where.to_string();
        EXPECT_EQ(saved[where], value) << where.to_string();
    }
    // Both halves are the integer sample 4321, so the text must come from the filled values and
    // not from a default.
    EXPECT_EQ(saved["timed_key_press"]["groups"][0]["position"], "4321,4321");
    ASSERT_TRUE(loaded.cm->save_full_config());

    // The written file reads back to the same file.
    ConfigEnv again(&fixed);
    again.write(loaded.read());
    ASSERT_TRUE(again.cm->load_config());
    ASSERT_TRUE(again.cm->save_full_config());
    // Compares the raw text, which also catches a change in key order or number format that
    // comparing values would miss.
    EXPECT_EQ(again.read(), loaded.read());
}

// The reading order is derived from the module table; it must stay the file's fixed order (a
// failing section leaves the later ones at their defaults), and every section written, each
// module's among them, must be read back.
TEST(ConfigSchema, EverySectionWrittenIsReadBackInTheFixedOrder) {
    ConfigEnv env;
    const Json file = env.cm->get_full_config();
    std::vector<std::string> written;
    for (const auto& [key, value] : file.items()) {
        // These two keys stand beside the sections and have no entry in the reading order.
        if (key != "version" && key != "last_save_time") {
            written.push_back(key);
        }
    }
    const std::vector<std::string>& order = section_load_order();
    EXPECT_EQ(order,
              (std::vector<std::string>{"tesseract", "ocr", "timed_key_press", "number_recognition",
                                        "image_detection", "background_monitor", "alarm",
                                        "shortcuts", "home_checkboxes", "script"}));
    // Sorted copies compare membership only; the order itself was checked just above. A section
    // listed twice would still fail.
    std::vector<std::string> read = order;
    std::sort(read.begin(), read.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(read, written);

    for (const ModuleEntry& m : MODULE_TABLE) {
        const std::string name(m.name);
        EXPECT_TRUE(file.contains(std::string(m.config_section))) << name;
        // The switch must be there exactly when the table says so: a module without one must not
        // leave a stray key. A negative home_slot means no home checkbox.
        EXPECT_EQ(file.at("alarm").contains(name), m.alarm_switch) << name;
        EXPECT_EQ(file.at("home_checkboxes").contains(name), m.home_slot >= 0) << name;
    }
}
