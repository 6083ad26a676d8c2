/*
 * Checks what ConfigManager::load_config makes of a stored file: the values that reach the
 * settings model, the lines it logs, the result it returns and, in some tests, what is on disk
 * afterwards. Most tests follow one order: build a ConfigEnv, write text to its file, load, then
 * inspect. Differences in file content go through a table of cases, while tests that need a second
 * load, a save, real image files or a child process stand on their own. Log lines are compared by
 * exact text or prefix, so rewording a message in the loader breaks tests here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "config_env.h"
#include "platform/utf8_path.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace zerivo;
using namespace zerivo::test;

namespace {

// One row of the table: a file's text, the expected result and the checks to run after the load.
// The checks return void so that the ASSERT macros can be used in them; a failed ASSERT leaves
// that function alone, and the table goes on to the next row.
struct LoadCase {
    const char* name;
    std::string file;  // written as is
    // False does not mean an untouched model: a load that applied some sections and then stopped
    // also gives false.
    bool complete;     // what load_config gives back
    std::function<void(const ConfigEnv&)> check;
};

// How a stored file (or broken text) ends up in the model. Each case starts from the pages'
// default groups (two text, three timed, two number, two image).
const std::vector<LoadCase>& load_cases() {
    static const std::vector<LoadCase> cases = {
        {"no ocr key: one default text group, and likewise for the other absent lists",
         R"({"version": "2.3.0"})", true,
         [](const ConfigEnv& e) {
             // An absent list does not keep the page's groups: the two default text groups shrink
             // to one, and the three timed ones to one. The ASSERT on the size guards the at(0)
             // that follows.
             ASSERT_EQ(e.model.ocr_groups.size(), 1u);
             EXPECT_EQ(e.model.ocr_groups.at(0)->keywords->get(), "men,door");
             EXPECT_EQ(e.model.timed_groups.size(), 1u);
             EXPECT_EQ(e.model.number_regions.size(), 1u);
             EXPECT_EQ(e.model.image_groups.size(), 1u);
             // No background section is the same as an empty one.
             EXPECT_EQ(e.model.background_groups.size(), 3u);
             EXPECT_TRUE(e.logged("配置版本: 2.3.0"));
             EXPECT_TRUE(e.logged("配置加载成功"));
         }},
        {"ocr groups that are a number keep the page's groups",
         R"({"ocr": {"groups": 5}, "timed_key_press": "nonsense"})", true,
         [](const ConfigEnv& e) {
             // The section is an object here and just its "groups" is unusable, so both default
             // text groups stay. Compare the timed section below, which is a string and ends with
             // one group.
             EXPECT_EQ(e.model.ocr_groups.size(), 2u);
             // A section that is not an object counts as absent.
             EXPECT_EQ(e.model.timed_groups.size(), 1u);
         }},
        {"timed interval given as a number",
         R"({"timed_key_press": {"groups": [{"enabled": true, "interval": 7}]}})", true,
         [](const ConfigEnv& e) {
             ASSERT_EQ(e.model.timed_groups.size(), 1u);
             auto g = e.model.timed_groups.at(0);
             EXPECT_TRUE(g->enabled->get());
             // The model holds the interval as text, so the JSON number 7 arrives as "7". The key
             // is missing from the stored group and comes out as "space".
             EXPECT_EQ(g->interval->get(), "7");
             EXPECT_EQ(g->key->get(), "space");
         }},
        {"non-object array elements are skipped without a gap",
         R"({"ocr": {"groups": [{"keywords": "a"}, 5, null, {"keywords": "c", "click": false}]}})",
         true,
         [](const ConfigEnv& e) {
             // Four array elements give two groups: 5 and null are dropped, and the element stored
             // at position 3 becomes group 1 of the model.
             ASSERT_EQ(e.model.ocr_groups.size(), 2u);
             EXPECT_EQ(e.model.ocr_groups.at(0)->keywords->get(), "a");
             EXPECT_EQ(e.model.ocr_groups.at(1)->keywords->get(), "c");
             EXPECT_FALSE(e.model.ocr_groups.at(1)->click->get());
         }},
        {"one stored region, shown per kind",
         R"({"ocr": {"groups": [{"region": [10, 20, 110, 80]}]},
             "number_recognition": {"regions": [{"region": [10, 20, 110, 80]}]},
             "image_detection": {"groups": [{"region": [10, 20, 110, 80]}]}})",
         true,
         [](const ConfigEnv& e) {
             EXPECT_EQ(e.model.ocr_groups.at(0)->region.get(), (Region{10, 20, 110, 80}));
             // The stored value is the same for all three kinds, but the label differs: text and
             // image groups put a dash between the corners, number regions list four plain
             // numbers.
             EXPECT_EQ(e.model.ocr_groups.at(0)->region_var->get(), "10,20 - 110,80");
             EXPECT_EQ(e.model.number_regions.at(0)->region_var->get(), "10,20,110,80");
             EXPECT_EQ(e.model.image_groups.at(0)->region_var->get(), "10,20 - 110,80");
         }},
        {"a region of three numbers is logged and skipped; the rest of the group applies",
         R"({"ocr": {"groups": [{"region": [1, 2, 3], "keywords": "boss"}]},
             "number_recognition": {"regions": [{"region": "x", "threshold": "42"}]},
             "image_detection": {"groups": [{"region": [1, 2, 3, "4"]}]}})",
         true,
         [](const ConfigEnv& e) {
             // The message shows the rejected value as JSON, which is why the string x appears
             // with its quotes.
             EXPECT_TRUE(e.logged("配置文件中的OCR区域格式错误: [1,2,3]"));
             EXPECT_TRUE(e.logged("配置文件中的数字识别区域格式错误: \"x\""));
             // Having four elements is not enough: the last one is the string "4", so the whole
             // region is refused.
             EXPECT_TRUE(e.logged("配置文件中的图像检测区域格式错误: [1,2,3,\"4\"]"));
             auto g = e.model.ocr_groups.at(0);
             // The bad region leaves the group without one and its label at the "nothing selected"
             // text, yet the keywords stored beside it still arrive and the load counts as
             // complete.
             EXPECT_FALSE(g->region.get().has_value());
             EXPECT_EQ(g->region_var->get(), "未选择区域");
             EXPECT_EQ(g->keywords->get(), "boss");
             EXPECT_EQ(e.model.number_regions.at(0)->threshold->get(), "42");
         }},
        {"an empty background section gives text, image and colour groups 1 to 3",
         R"({"background_monitor": {}})", true,
         [](const ConfigEnv& e) {
             ASSERT_EQ(e.model.background_groups.size(), 3u);
             const std::vector<std::string> types = {"ocr", "image", "color"};
             for (std::size_t i = 0; i < 3; ++i) {
                 EXPECT_EQ(e.model.background_groups.at(i)->type, types[i]);
                 // Group numbers start at 1, so the group at position 0 has index 1. The counter
                 // checked below ends at the last number given out, 3.
                 EXPECT_EQ(e.model.background_groups.at(i)->index, static_cast<int>(i) + 1);
             }
             EXPECT_EQ(e.model.bg_group_counter, 3);
         }},
        {"background groups: stored numbers are ignored, fields of the type applied",
         R"({"background_monitor": {"target_window": {"title": "游戏窗口"}, "groups": [
               {"index": 9, "type": "color", "region": [1, 2, 30, 40],
                "region_ratio": [0.1, 0.2, 0.5, 1.0], "target_color": [255, 0, 16],
                "tolerance": "12", "keywords": "ignored"},
               {"type": "image", "reference_image": "/no/such/file.png", "threshold": "90"}]}})",
         true,
         [](const ConfigEnv& e) {
             EXPECT_EQ(e.model.settings.bg_window_title_var->get(), "游戏窗口");
             ASSERT_EQ(e.model.background_groups.size(), 2u);
             auto c = e.model.background_groups.at(0);
             // The stored index 9 is dropped in favour of the position in the list, which makes
             // this group 1 and leaves the counter at 2 after both groups.
             EXPECT_EQ(c->index, 1);
             EXPECT_EQ(c->region_var->get(), "(1, 2) - (30, 40)");
             EXPECT_EQ(c->region_ratio.get(), (RatioRegion{0.1, 0.2, 0.5, 1.0}));
             EXPECT_EQ(c->target_color.get(), (RgbColor{255, 0, 16}));
             EXPECT_EQ(c->color_var->get(), "RGB(255, 0, 16)");
             EXPECT_EQ(c->tolerance->get(), "12");
             // Keywords do not belong to a colour group, so the stored "ignored" does not reach
             // the model.
             EXPECT_EQ(c->keywords->get(), "");
             auto i = e.model.background_groups.at(1);
             // The reference image names a file that does not exist. That costs the group its path
             // but not its threshold, and the load still succeeds.
             EXPECT_EQ(i->threshold->get(), "90");
             EXPECT_EQ(i->reference_image.get(), "");
             EXPECT_EQ(e.model.bg_group_counter, 2);
         }},
        {"a broken background region stops the later sections",
         R"({"ocr": {"groups": [{"keywords": "kept"}]},
             "background_monitor": {"groups": [{"type": "ocr", "region": [1, 2, 3]}]},
             "alarm": {"volume": 15}, "shortcuts": {"start": "F5"}})",
         false,
         [](const ConfigEnv& e) {
             // A malformed region in a background group ends the load, unlike one in a text group,
             // which is skipped. Sections handled earlier keep what they got ("kept"); the alarm
             // volume stays at 70 instead of 15 and the start key at F10 instead of F5.
             EXPECT_TRUE(e.logged_prefix("处理配置时发生错误: "));
             EXPECT_FALSE(e.logged("配置加载成功"));
             EXPECT_EQ(e.model.ocr_groups.at(0)->keywords->get(), "kept");
             EXPECT_EQ(e.model.settings.alarm_volume->get(), 70);
             EXPECT_EQ(e.model.settings.start_shortcut_var->get(), "F10");
         }},
        {"a value of the wrong type fails its section only from there on",
         R"({"alarm": {"sound": "a.mp3", "volume": "loud"}, "shortcuts": {"start": "F5"}})", false,
         [](const ConfigEnv& e) {
             EXPECT_TRUE(e.logged_prefix("处理配置时发生错误: "));
             // The sound is applied before the volume fails, so it stays. The shortcuts come after
             // the alarm section and are not reached, so F5 is not taken over.
             EXPECT_EQ(e.model.settings.alarm_sound_path->get(), "a.mp3");
             EXPECT_EQ(e.model.settings.start_shortcut_var->get(), "F10");
         }},
        {"alarm, hot keys and home switches", R"({
             "alarm": {"sound": "/s/警报.mp3", "volume": 35, "timed": {"enabled": true},
                       "image": "not an object"},
             "shortcuts": {"stop": "F9"},
             "home_checkboxes": {"number": true, "script": true}})",
         true,
         [](const ConfigEnv& e) {
             const auto& s = e.model.settings;
             EXPECT_EQ(s.alarm_sound_path->get(), "/s/警报.mp3");
             EXPECT_EQ(s.alarm_volume->get(), 35);
             // The volume is held twice, as a number and as text, and a load has to set both.
             EXPECT_EQ(s.alarm_volume_str->get(), "35");
             EXPECT_TRUE(s.alarm_enabled.at("timed")->get());
             // A module entry that is not an object reads as switched off and does not fail the
             // section, whereas a volume of the wrong type does.
             EXPECT_FALSE(s.alarm_enabled.at("image")->get());
             EXPECT_EQ(s.start_shortcut_var->get(), "F10");
             EXPECT_EQ(s.stop_shortcut_var->get(), "F9");
             EXPECT_TRUE(s.module_check_vars.at("number")->get());
             EXPECT_TRUE(s.module_check_vars.at("script")->get());
             EXPECT_FALSE(s.module_check_vars.at("ocr")->get());
         }},
        {"script section conversions", R"({"script": {
             "script_content": "按键 a\n", "color_tolerance": "abc", "color_interval": 2.9,
             "color_recognition_enabled": 1, "delay_var": " +0042 ", "combo_key_delay": [],
             "color_recognition_region": [5, 6, 7, 8], "target_color": [1, 2]}})",
         true,
         [](const ConfigEnv& e) {
             const auto& s = e.model.settings;
             EXPECT_EQ(s.script_text->get(), "按键 a\n");
             // Script fields are converted leniently, and the load stays complete: "abc" falls
             // back to 10, 2.9 is cut to 2, the number 1 switches the colour watch on, " +0042 "
             // loses its spaces, sign and zeros to become 42, and an empty list falls back to
             // 2500.
             EXPECT_EQ(s.tolerance_var->get(), "10");
             EXPECT_EQ(s.interval_var->get(), "2");
             EXPECT_TRUE(s.color_enabled->get());
             EXPECT_EQ(s.delay_var->get(), "42");
             EXPECT_EQ(s.combo_key_delay->get(), "2500");
             EXPECT_EQ(s.color_recognition_region.get(), (Region{5, 6, 7, 8}));
             EXPECT_EQ(s.region_var->get(), "(5, 6) - (7, 8)");
             EXPECT_TRUE(e.logged("配置文件中的目标颜色格式错误: [1,2]"));
             // A colour needs three numbers. With two it is logged and left unset, and the later
             // checks of this section are not affected.
             EXPECT_FALSE(s.target_color.get().has_value());
             EXPECT_EQ(s.color_var->get(), "未选择颜色");
         }},
        {"not JSON", "{\"ocr\": {\"groups\": [", false,
         [](const ConfigEnv& e) {
             EXPECT_TRUE(e.logged_prefix("配置文件格式错误: " + e.file.string() + "，错误详情: "));
             // Text that does not parse changes nothing in the model: two text groups, three timed
             // ones and no background groups, where a parsed file without a background section
             // would give three.
             EXPECT_EQ(e.model.ocr_groups.size(), 2u);
             EXPECT_EQ(e.model.timed_groups.size(), 3u);
             EXPECT_EQ(e.model.background_groups.size(), 0u);
         }},
        {"empty file", "", false,
         [](const ConfigEnv& e) {
             // An existing but empty file is a format error, unlike a missing file, which is
             // passed over without a log line.
             EXPECT_TRUE(e.logged_prefix("配置文件格式错误: "));
             EXPECT_EQ(e.model.ocr_groups.size(), 2u);
         }},
        {"an empty object keeps every default", "{}", false,
         [](const ConfigEnv& e) {
             // Comparing the whole log shows that the load stops right after its first line: no
             // version line, no success line. The defaults stay as they were, while a file with
             // just a version key would already reduce the lists to one group.
             EXPECT_EQ(e.logs, std::vector<std::string>{"开始加载配置: " + e.file.string()});
             EXPECT_EQ(e.model.timed_groups.size(), 3u);
             EXPECT_EQ(e.model.background_groups.size(), 0u);
         }},
        {"a top-level value that is not an object", "[1, 2]", false,
         [](const ConfigEnv& e) {
             // An array is valid JSON, so this is reported as a processing error and not as a
             // format error.
             EXPECT_TRUE(e.logged_prefix("处理配置时发生错误: "));
             EXPECT_EQ(e.model.ocr_groups.size(), 2u);
         }},
    };
    return cases;
}

}  // namespace

TEST(ConfigLoad, Table) {
    for (const auto& c : load_cases()) {
        SCOPED_TRACE(c.name);
        // A fresh environment per row keeps the groups, log and file of one case out of the next.
        ConfigEnv env;
        env.write(c.file);
        // EXPECT and not ASSERT, so the row's own checks still run when the result is wrong.
        EXPECT_EQ(env.cm->load_config(), c.complete);
        c.check(env);
    }
}

TEST(ConfigLoad, MissingFileKeepsDefaultsSilently) {
    ConfigEnv env;
    EXPECT_FALSE(env.cm->load_config());
    EXPECT_TRUE(env.logs.empty());
    EXPECT_EQ(env.model.ocr_groups.size(), 2u);
    EXPECT_EQ(env.model.background_groups.size(), 0u);
    // Loading must not create the file; writing defaults is left to a save.
    EXPECT_FALSE(fs::exists(env.file));
}

TEST(ConfigLoad, HalfWrittenFileKeepsDefaults) {
    ConfigEnv writer;
    // A keyword unlike the default "men,door", so that anything taken over from the broken half
    // would show below.
    writer.model.ocr_groups.at(0)->keywords->set("完整");
    ASSERT_TRUE(writer.cm->save_full_config());
    const std::string full = writer.read();

    ConfigEnv env;
    // Half of a saved JSON object lacks its closing brace, so the text cannot parse wherever the
    // cut falls.
    const std::string half = full.substr(0, full.size() / 2);
    env.write(half);
    EXPECT_FALSE(env.cm->load_config());
    EXPECT_TRUE(env.logged_prefix("配置文件格式错误: "));
    EXPECT_EQ(env.model.ocr_groups.at(0)->keywords->get(), "men,door");
    // The next save writes a whole, valid file again, and keeps the broken one beside it once.
    ASSERT_TRUE(env.cm->save_full_config());
    EXPECT_NO_THROW(env.read_json());
    const fs::path backup = env.dir / "zerivo_config.json.bak";
    EXPECT_EQ(read_text(backup), half);
    ASSERT_TRUE(env.cm->save_full_config());
    // The second save must not copy again: by then the file is the valid one from the first save,
    // and it would replace the broken text worth keeping.
    EXPECT_EQ(read_text(backup), half);

    // A file that parsed is not copied.
    ConfigEnv good;
    good.write(full);
    good.cm->load_config();
    ASSERT_TRUE(good.cm->save_full_config());
    EXPECT_FALSE(fs::exists(good.dir / "zerivo_config.json.bak"));
}

TEST(ConfigLoad, UnreadableFileIsLoggedAsIoError) {
    ConfigEnv env;
    // The path exists, so this is not the silent missing-file case; it fails when read and gets
    // the IO message.
    fs::create_directories(env.file);  // a folder where the file should be
    EXPECT_FALSE(env.cm->load_config());
    EXPECT_TRUE(env.logged_prefix("配置文件IO错误: "));
    EXPECT_EQ(env.model.ocr_groups.size(), 2u);
}

TEST(ConfigLoad, EnginePath) {
    struct Case {
        const char* name;
        std::string json;
        bool expect_set;
        std::string log;
    };
    // Supplies a folder that exists for the length of the test. It has to outlive the loop,
    // because each expected path is checked for existence during the load.
    ConfigEnv probe;
    const std::string real = probe.dir.string();  // anything that exists will do
    // As JSON strings (a Windows path's backslashes escaped).
    const std::string quoted = nlohmann::json(real).dump();
    const std::string padded = nlohmann::json("  " + real + " ").dump();
    const std::vector<Case> cases = {
        {"old top-level key", R"({"tesseract_path": )" + quoted + "}", true,
         "从配置文件加载Tesseract路径: " + real},
        {"empty new key falls back to the old one",
         R"({"tesseract": {"path": ""}, "tesseract_path": )" + quoted + "}", true,
         "从配置文件加载Tesseract路径: " + real},
        {"trimmed", R"({"tesseract": {"path": )" + padded + "}}", true,
         "从配置文件加载Tesseract路径: " + real},
        {"missing path", R"({"tesseract": {"path": "/no/such/tesseract"}})", false,
         "配置文件中的Tesseract路径不存在: /no/such/tesseract"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigEnv env;
        env.write(c.json);
        // A path that does not exist is logged and left unset, but the load still counts as
        // complete.
        EXPECT_TRUE(env.cm->load_config());
        EXPECT_TRUE(env.logged(c.log));
        const std::string expected = c.expect_set ? real : "";
        EXPECT_EQ(env.model.settings.tesseract_path.get(), expected);
        EXPECT_EQ(env.model.settings.tesseract_path_var->get(), expected);
        if (c.expect_set) {
            ASSERT_TRUE(env.cm->save_full_config());
            const auto saved = env.read_json();
            // Whichever key the path came from, a save writes it under "tesseract" and the old
            // top-level key is gone.
            EXPECT_EQ(saved["tesseract"]["path"], real);
            EXPECT_FALSE(saved.contains("tesseract_path"));
        }
    }
}

TEST(ConfigLoad, VersionStampIsRewrittenOnlyAfterACompleteLoad) {
    {
        SCOPED_TRACE("older version: rewritten at once, unknown keys kept, missing added last");
        ConfigEnv env;
        env.write(R"({"version": "2.2.0", "extra": {"a": 1}, "shortcuts": {"start": "F6"}})");
        EXPECT_TRUE(env.cm->load_config());
        EXPECT_TRUE(env.logged("配置版本更新: 2.2.0 → 2.3.0"));
        // The stamp is not a full save: the "saved" line is absent from the log, and the key list
        // below shows that sections missing from the file were not filled in.
        EXPECT_EQ(env.saves(), 0);
        const auto j = env.read_json();
        EXPECT_EQ(j["version"], "2.3.0");
        EXPECT_EQ(j["extra"]["a"], 1);
        std::vector<std::string> keys;
        for (const auto& [k, v] : j.items()) {
            keys.push_back(k);
        }
        // The order matters as well: "version" is changed in place, the unknown "extra" keeps its
        // position, and just the save time is appended.
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"version", "extra", "shortcuts", "last_save_time"}));
        EXPECT_NE(env.read().back(), '\n');
    }
    {
        SCOPED_TRACE("no version counts as 1.0.0");
        ConfigEnv env;
        env.write(R"({"shortcuts": {"start": "F6"}})");
        EXPECT_TRUE(env.cm->load_config());
        EXPECT_TRUE(env.logged("配置版本: 1.0.0"));
        EXPECT_TRUE(env.logged("配置版本更新: 1.0.0 → 2.3.0"));
        EXPECT_EQ(env.read_json()["version"], "2.3.0");
    }
    {
        SCOPED_TRACE("same version: the file is left alone");
        ConfigEnv env;
        const std::string text = R"({"version": "2.3.0", "extra": 1})";
        env.write(text);
        EXPECT_TRUE(env.cm->load_config());
        // Compared as raw text, so even a reformatted file or an added save time would fail.
        EXPECT_EQ(env.read(), text);
    }
    {
        SCOPED_TRACE("a section failed: no rewrite");
        ConfigEnv env;
        // The old version would normally bring a rewrite. The object given as volume makes the
        // alarm section fail first, so the file must keep its 2.0.0 stamp and its exact text.
        const std::string text = R"({"version": "2.0.0", "alarm": {"volume": {}}})";
        env.write(text);
        EXPECT_FALSE(env.cm->load_config());
        EXPECT_FALSE(env.logged_prefix("配置版本更新"));
        EXPECT_EQ(env.read(), text);
    }
}

TEST(ConfigLoad, ImageTemplates) {
    ConfigEnv env;
    // Paths as the configuration holds them: UTF-8, and JSON-quoted (Windows' backslashes).
    const auto text = [](const fs::path& p) { return zerivo::platform::path_to_utf8(p); };
    const auto quoted = [&](const fs::path& p) { return nlohmann::json(text(p)).dump(); };
    const fs::path good = env.dir / zerivo::platform::path_from_utf8("模板.png");
    const fs::path grey = env.dir / "grey.png";
    const fs::path junk = env.dir / "junk.png";
    // Written under a plain ASCII name and then renamed, so the test does not depend on imwrite
    // accepting the non-ASCII name. The load is what has to cope with it.
    ASSERT_TRUE(
        cv::imwrite(text(env.dir / "tmp.png"), cv::Mat(3, 4, CV_8UC3, cv::Scalar(10, 20, 30))));
    fs::rename(env.dir / "tmp.png", good);
    ASSERT_TRUE(cv::imwrite(text(grey), cv::Mat(2, 2, CV_8UC1, cv::Scalar(99))));
    write_text(junk, "not an image");
    const fs::path huge = env.dir / "huge.png";
    // A file of 29 bytes that declares 20000x20000 pixels. Decoded at three bytes a pixel it would
    // take 1.2 GB, so the loader has to judge it by its header.
    write_text(huge, png_header(20000, 20000));
    const std::string good_s = text(good);
    // The order of the entries fixes the positions used below: 0 good, 1 deleted, 2 junk, 3 grey,
    // 4 huge. A group whose image fails stays in the list, so the positions do not shift.
    env.write(R"({"image_detection": {"groups": [
        {"reference_image": )" +
              quoted(good) + R"(},
        {"reference_image": )" +
              quoted(env.dir / "deleted.png") + R"(},
        {"reference_image": )" +
              quoted(junk) + R"(},
        {"reference_image": )" +
              quoted(grey) + R"(},
        {"reference_image": )" +
              quoted(huge) + R"(}]},
      "background_monitor": {"groups": [{"type": "image", "reference_image": )" +
              quoted(good) + R"(}]}})");
    EXPECT_TRUE(env.cm->load_config());

    auto g0 = env.model.image_groups.at(0);
    EXPECT_EQ(g0->reference_image.get(), good_s);
    EXPECT_EQ(g0->image_path_var->get(), "模板.png");
    const cv::Mat t = g0->template_image.get();
    EXPECT_EQ(t.type(), CV_8UC3);
    EXPECT_EQ(t.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));  // BGR as written
    EXPECT_TRUE(env.logged("[图像检测] 检测组1已加载模板: " + good_s));
    // Width comes first in the message, while cv::Mat takes rows first: Mat(3, 4) is logged as
    // 4x3.
    EXPECT_TRUE(env.logged("[图像检测] 模板尺寸: 4x3"));

    // A deleted file: silent, and the path is gone from the next save.
    EXPECT_FALSE(env.model.image_groups.at(1)->reference_image.get().has_value());
    // Messages count groups from 1, so this prefix belongs to the group at position 1.
    EXPECT_FALSE(env.logged_prefix("[图像检测] 检测组2"));
    EXPECT_TRUE(env.logged("[图像检测] 无法读取图像文件: " + text(junk)));
    EXPECT_FALSE(env.model.image_groups.at(2)->reference_image.get().has_value());
    // The file has one channel, but the template is held with three, like the colour ones.
    EXPECT_EQ(env.model.image_groups.at(3)->template_image.get().type(), CV_8UC3);
    // Refused from its header, before anything is decoded.
    EXPECT_TRUE(env.logged(
        "[图像检测] 图像过大 (20000x20000)，模板图像的宽和高不能超过 8192 像素: " + text(huge)));
    EXPECT_FALSE(env.model.image_groups.at(4)->reference_image.get().has_value());
    EXPECT_TRUE(env.model.image_groups.at(4)->template_image.get().empty());

    auto bg = env.model.background_groups.at(0);
    EXPECT_EQ(bg->reference_image.get(), good_s);
    EXPECT_EQ(bg->image_path_var->get(), "模板.png");
    EXPECT_FALSE(bg->template_image.get().empty());

    ASSERT_TRUE(env.cm->save_full_config());
    const auto saved = env.read_json();
    EXPECT_EQ(saved["image_detection"]["groups"][0]["reference_image"], good_s);
    // The group itself is still saved; its reference is written as null, so the next load does not
    // try the bad path again.
    EXPECT_TRUE(saved["image_detection"]["groups"][1]["reference_image"].is_null());
    EXPECT_TRUE(saved["image_detection"]["groups"][2]["reference_image"].is_null());
}

#ifndef _WIN32
// A stored template path naming a device that never ends: start-up logs it as unreadable and
// goes on. The load runs in a child process with five seconds to finish.
TEST(ConfigLoadDeathTest, TemplatePathNamingADeviceIsUnreadable) {
    // The threadsafe style starts the test program anew for the child instead of continuing from a
    // bare fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 if the load and each check held, otherwise 1. If
    // reading the device does not end, the alarm kills the child with a signal, which does not
    // match an exit with code 0, so the test fails instead of hanging.
    EXPECT_EXIT(
        {
            alarm(5);
            ConfigEnv env;
            env.write(R"({"image_detection": {"groups": [{"reference_image": "/dev/zero"}]},
              "background_monitor": {"groups": [
                {"type": "image", "reference_image": "/dev/urandom"}]}})");
            const bool ok = env.cm->load_config() &&
                            env.logged("[图像检测] 无法读取图像文件: /dev/zero") &&
                            !env.model.image_groups.at(0)->reference_image.get().has_value() &&
                            env.model.background_groups.at(0)->template_image.get().empty();
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
#endif
