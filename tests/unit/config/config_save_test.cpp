/*
 * Checks how the settings model is turned into the JSON settings file and how that file is put on
 * disk. Most tests fill or tweak a model inside a ConfigEnv, save through its ConfigManager, then
 * compare the file text, the parsed JSON or the logged messages. A fixed clock pins the save time
 * where whole texts are compared. Failure tests break a save midway through a hook or a blocked
 * path and check that it returns false and logs the reason. The last test drives the file
 * functions directly, without a model.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/atomic_file.h"
#include "config_env.h"

using namespace zerivo;
using namespace zerivo::test;

namespace {

// The written form, by hand: key order, two-space indent, arrays one value a line, Chinese
// text unescaped, no line break at the end.
const std::string GOLDEN = R"({
  "version": "2.3.0",
  "last_save_time": "@TIME@",
  "ocr": {
    "groups": [
      {
        "enabled": true,
        "region": [
          10,
          20,
          110,
          80
        ],
        "interval": "5",
        "pause": "180",
        "key": "equal",
        "delay_min": "300",
        "delay_max": "500",
        "alarm": false,
        "keywords": "怪物,宝箱",
        "language": "chi_sim",
        "click": true
      }
    ]
  },
  "tesseract": {
    "path": "C:\\Program Files\\Tesseract-OCR\\tesseract.exe"
  },
  "timed_key_press": {
    "groups": [
      {
        "enabled": false,
        "interval": "10",
        "key": "space",
        "delay_min": "300",
        "delay_max": "500",
        "alarm": true,
        "click_enabled": true,
        "position_x": 640,
        "position_y": 360,
        "position": "640,360"
      }
    ]
  },
  "number_recognition": {
    "regions": [
      {
        "enabled": false,
        "region": null,
        "threshold": "500",
        "key": "f1",
        "delay_min": "100",
        "delay_max": "200",
        "alarm": false
      }
    ]
  },
  "image_detection": {
    "groups": [
      {
        "enabled": false,
        "region": null,
        "reference_image": null,
        "threshold": "5",
        "interval": "5",
        "pause": "180",
        "key": "equal",
        "delay_min": "300",
        "delay_max": "500",
        "alarm": false,
        "click": true
      }
    ]
  },
  "background_monitor": {
    "target_window": {
      "title": "游戏窗口 - 测试"
    },
    "switch_delay": 0.05,
    "restore_delay": 0.02,
    "groups": [
      {
        "index": 1,
        "type": "ocr",
        "enabled": true,
        "region": [
          1,
          2,
          30,
          40
        ],
        "region_ratio": [
          0.25,
          0.5,
          0.75,
          1.0
        ],
        "interval": "5",
        "pause": "180",
        "key": "",
        "delay_min": "100",
        "delay_max": "200",
        "click_enabled": false,
        "alarm": false,
        "keywords": "完成",
        "language": "chi_sim"
      },
      {
        "index": 2,
        "type": "image",
        "enabled": false,
        "region": null,
        "region_ratio": null,
        "interval": "5",
        "pause": "180",
        "key": "",
        "delay_min": "100",
        "delay_max": "200",
        "click_enabled": false,
        "alarm": false,
        "reference_image": "",
        "threshold": "80"
      },
      {
        "index": 3,
        "type": "color",
        "enabled": false,
        "region": null,
        "region_ratio": null,
        "interval": "5",
        "pause": "180",
        "key": "",
        "delay_min": "100",
        "delay_max": "200",
        "click_enabled": false,
        "alarm": false,
        "target_color": [
          255,
          128,
          0
        ],
        "tolerance": "10"
      }
    ]
  },
  "shortcuts": {
    "start": "F10",
    "stop": "F12"
  },
  "alarm": {
    "sound": "/home/用户/voice/alarm.mp3",
    "volume": 70,
    "ocr": {
      "enabled": false
    },
    "timed": {
      "enabled": true
    },
    "number": {
      "enabled": false
    },
    "image": {
      "enabled": false
    }
  },
  "home_checkboxes": {
    "ocr": true,
    "timed": false,
    "number": false,
    "image": false,
    "script": false,
    "background": false
  },
  "script": {
    "script_content": "# 脚本\nKeyDown a 1\nDelay 250\n\"引号\"\t结束",
    "color_commands": "",
    "color_recognition_region": [
      100,
      200,
      300,
      400
    ],
    "target_color": null,
    "color_tolerance": 15,
    "color_interval": 5,
    "color_recognition_enabled": false,
    "delay_var": "7",
    "combo_key_delay": "2500",
    "combo_after_delay": "0"
  }
})";

// Builds the model whose saved form is GOLDEN, so the two must be changed together. The four lists
// are emptied first because a fresh model can already hold groups (other tests use
// ocr_groups.at(0) straight away). Values not set here are written with their defaults, which
// GOLDEN therefore pins as well, such as the volume of 70.
void fill_golden_model(SettingsModel& m) {
    m.ocr_groups.clear();
    m.timed_groups.clear();
    m.number_regions.clear();
    m.image_groups.clear();

    auto o = m.add_ocr_group();
    o->enabled->set(true);
    o->region.set(Region{10, 20, 110, 80});
    o->keywords->set("怪物,宝箱");
    o->language->set("chi_sim");

    // The coordinates and the "640,360" text are separate fields, and the file carries all three,
    // so each is set by hand.
    auto t = m.add_timed_group();
    t->alarm->set(true);
    t->click_enabled->set(true);
    t->position_x->set(640);
    t->position_y->set(360);
    t->position_var->set("640,360");

    // Left untouched on purpose: an unset region or reference image must appear in the file as
    // null, not as a missing key.
    m.add_number_region();
    m.add_image_group();

    auto& s = m.settings;
    s.tesseract_path.set("C:\\Program Files\\Tesseract-OCR\\tesseract.exe");
    s.bg_window_title_var->set("游戏窗口 - 测试");
    // Background groups are numbered in the order they are added, giving index 1, 2 and 3. The
    // type text decides the closing keys of each entry: keywords and language for ocr,
    // reference_image and threshold for image, target_color and tolerance for color.
    auto b = m.add_background_group("ocr");
    b->enabled->set(true);
    b->region.set(WindowRegion{1, 2, 30, 40});
    b->region_ratio.set(RatioRegion{0.25, 0.5, 0.75, 1.0});
    b->keywords->set("完成");
    b->language->set("chi_sim");
    m.add_background_group("image");
    m.add_background_group("color")->target_color.set(RgbColor{255, 128, 0});

    s.alarm_sound_path->set("/home/用户/voice/alarm.mp3");
    s.alarm_enabled.at("timed")->set(true);
    s.module_check_vars.at("ocr")->set(true);
    s.script_text->set("# 脚本\nKeyDown a 1\nDelay 250\n\"引号\"\t结束");
    s.color_recognition_region.set(Region{100, 200, 300, 400});
    // The next five values are deliberately untidy, to show clean-up on save. " 15 " is trimmed to
    // 15, "abc" falls back to 5, "+007" becomes "7", the empty text falls back to "2500", and "-0"
    // becomes "0".
    s.tolerance_var->set(" 15 ");
    s.interval_var->set("abc");
    s.delay_var->set("+007");
    s.combo_key_delay->set("");
    s.combo_after_delay->set("-0");
}

// Local time as the file shows it, from the C library (independent of the code under test).
std::string local_iso(std::time_t secs, long micros) {
    // localtime returns a pointer to storage that later calls may reuse, so the result is copied
    // at once.
    const std::tm tm = *std::localtime(&secs);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string s = buf;
    // A zero fraction is left out altogether; any other is padded to six digits, so 5 gives
    // ".000005".
    if (micros != 0) {
        char frac[16];
        std::snprintf(frac, sizeof frac, ".%06ld", micros);
        s += frac;
    }
    return s;
}

// Whole seconds plus a separate fraction: with micros below 1000000, the fraction written to the
// file is exactly the one passed in.
Clock::WallTime wall(std::time_t secs, long micros) {
    return std::chrono::system_clock::from_time_t(secs) + std::chrono::microseconds(micros);
}

}  // namespace

TEST(ConfigSave, WrittenFormIsByteExact) {
    // Declared before env, which is given its address, so it is destroyed after env.
    FixedClock fixed;
    const std::time_t secs = 1765800000;
    fixed.wall = wall(secs, 123456);
    ConfigEnv env(&fixed);
    fill_golden_model(env.model);

    ASSERT_TRUE(env.cm->save_full_config());
    EXPECT_TRUE(env.logged("配置已保存"));
    std::string expected = GOLDEN;
    // The expected time is computed at run time because local time depends on the machine's time
    // zone. The 6 is the length of "@TIME@".
    expected.replace(expected.find("@TIME@"), 6, local_iso(secs, 123456));
    EXPECT_EQ(env.read(), expected);
}

TEST(ConfigSave, SaveTimeLeavesOutAZeroFraction) {
    const std::time_t secs = 1765800000;
    // Covers no fraction, a fraction that needs leading zeros, and the largest one below a full
    // second.
    for (long micros : {0L, 5L, 999999L}) {
        SCOPED_TRACE(micros);
        FixedClock fixed;
        fixed.wall = wall(secs, micros);
        ConfigEnv env(&fixed);
        EXPECT_EQ(env.cm->get_full_config()["last_save_time"], local_iso(secs, micros));
    }
}

// Loading a file and saving it again without an edit gives the same content (apart from the
// save time), including the script text character for character.
TEST(ConfigSave, LoadThenSaveRoundTrips) {
    FixedClock fixed;
    fixed.wall = wall(1765800000, 0);
    ConfigEnv first(&fixed);
    fill_golden_model(first.model);
    first.model.settings.tesseract_path.set("");  // a path that does not exist would be dropped
    ASSERT_TRUE(first.cm->save_full_config());
    const std::string written = first.read();

    // A second environment with its own model, so the values it saves must have come through
    // load_config. Both share the clock, which makes the save times equal and allows comparing the
    // whole text.
    ConfigEnv second(&fixed);
    second.write(written);
    ASSERT_TRUE(second.cm->load_config());
    ASSERT_TRUE(second.cm->save_full_config());
    EXPECT_EQ(second.read(), written);
    EXPECT_EQ(second.model.settings.script_text->get(),
              "# 脚本\nKeyDown a 1\nDelay 250\n\"引号\"\t结束");
}

// The same text is put through a field written as an integer and one written as text. Surrounding
// spaces, a sign and leading zeros are accepted, so " 0012 " gives 12 and "12", and negatives are
// kept. What remains must be one whole number: "1.5", "1 2" and a lone "+" use the field's
// fallback, and so does a number too large to hold, which is not clamped.
TEST(ConfigSave, StoredNumbersAreNormalised) {
    struct Case {
        std::string text;
        long long as_int;       // tolerance written as an integer, fallback 10
        std::string as_string;  // delay written as text, fallback "250"
    };
    const std::vector<Case> cases = {
        {"12", 12, "12"},   {" 0012 ", 12, "12"},
        {"+5", 5, "5"},     {"-3", -3, "-3"},
        {"", 10, "250"},    {"1.5", 10, "250"},
        {"abc", 10, "250"}, {"1 2", 10, "250"},
        {"+", 10, "250"},   {"99999999999999999999999", 10, "250"},
    };
    ConfigEnv env;
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        env.model.settings.tolerance_var->set(c.text);
        env.model.settings.delay_var->set(c.text);
        // Builds the JSON from the model's current values, so one environment serves all cases
        // without writing a file.
        const auto j = env.cm->get_full_config();
        EXPECT_EQ(j["script"]["color_tolerance"], c.as_int);
        EXPECT_EQ(j["script"]["delay_var"], c.as_string);
    }
}

// The "update" entry comes from the file already on disk, not from the model, so a save has to
// read the old file before replacing it. Only an object is kept. An old file that cannot be parsed
// loses the entry but must not make the save fail.
TEST(ConfigSave, UpdateObjectIsCarriedOverAsTheLastKey) {
    struct Case {
        const char* name;
        std::string existing;
        bool carried;
    };
    const std::vector<Case> cases = {
        {"object", R"({"update": {"ignored_version": "v2.4.0"}, "version": "2.3.0"})", true},
        {"not an object", R"({"update": "v2.4.0"})", false},
        {"unparsable file", R"({"update": {"ignored_version": )", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigEnv env;
        env.write(c.existing);
        ASSERT_TRUE(env.cm->save_full_config());
        const auto j = env.read_json();
        if (c.carried) {
            // The extra parentheses keep the macro from splitting its arguments at the commas
            // inside the braces.
            EXPECT_EQ(j.back(), (ConfigManager::Json{{"ignored_version", "v2.4.0"}}));
            // The old file had "update" first, so its place is set by the save. Alphabetical order
            // would put "version" after it, so this also shows that keys keep their insertion
            // order.
            EXPECT_EQ(std::prev(j.end()).key(), "update");
        } else {
            EXPECT_FALSE(j.contains("update"));
        }
        // Every later save keeps it too.
        ASSERT_TRUE(env.cm->save_full_config());
        // This save reads the file written by the one above, not the hand-written text.
        EXPECT_EQ(env.read_json().contains("update"), c.carried);
    }
}

TEST(ConfigSave, MissingFoldersAreCreated) {
    VirtualClock clock;
    ManualDispatcher dispatcher(clock);
    SettingsModel model(dispatcher);
    const fs::path root = make_temp_dir();
    // Only root exists at this point; both folders below it have to be made by the save.
    const fs::path file = root / "a" / "ZerivoOCR" / "zerivo_config.json";
    ConfigManager cm(model, file.string(), dispatcher, clock, null_log());
    // EXPECT rather than ASSERT, so that the clean-up at the end still runs after a failure.
    EXPECT_TRUE(cm.save_full_config());
    EXPECT_TRUE(fs::is_regular_file(file));
    fs::remove_all(root);
}

// A save cut short after the temporary file is written leaves the old file as it was and no
// temporary file behind; the next save works.
TEST(ConfigSave, InterruptedSaveLeavesThePreviousFile) {
    ConfigEnv env;
    ASSERT_TRUE(env.cm->save_full_config());
    const std::string before = env.read();

    env.model.ocr_groups.at(0)->keywords->set("新的");
    fs::path seen_temp;
    // The hook runs once the new content is in the temporary file but before that file takes the
    // place of the old one. Throwing from it stops the save at that point, and save_full_config
    // turns the exception into a false result and a log line.
    env.cm->set_before_replace([&](const fs::path& temp) {
        seen_temp = temp;
        // The temporary file must sit beside the target, since a rename can only replace a file in
        // one step within the same file system.
        EXPECT_EQ(temp.parent_path(), env.dir);
        EXPECT_NE(read_text(temp).find("新的"), std::string::npos);
        throw std::runtime_error("power cut");
    });
    EXPECT_FALSE(env.cm->save_full_config());
    EXPECT_TRUE(env.logged("配置保存错误: power cut"));
    EXPECT_EQ(env.read(), before);
    // This would also hold if the hook had never run and the path were empty; the log check above
    // shows that it did run.
    EXPECT_FALSE(fs::exists(seen_temp));
    // One entry left in the folder means only the settings file is there, with no leftovers under
    // any name.
    EXPECT_EQ(std::distance(fs::directory_iterator(env.dir), fs::directory_iterator()), 1);

    // An empty function removes the hook, so the next save goes through.
    env.cm->set_before_replace({});
    ASSERT_TRUE(env.cm->save_full_config());
    EXPECT_NE(env.read().find("新的"), std::string::npos);
}

// A save whose new content cannot be flushed to the disk is a failed save: a power cut could
// otherwise leave an empty file in the place of the settings.
TEST(ConfigSave, FailedFlushToDiskIsReportedAndKeepsThePreviousFile) {
    ConfigEnv env;
    ASSERT_TRUE(env.cm->save_full_config());
    const std::string before = env.read();

    env.model.ocr_groups.at(0)->keywords->set("新的");
    env.cm->set_file_sync([](int, const fs::path&) { return EIO; });
    EXPECT_FALSE(env.cm->save_full_config());
    EXPECT_TRUE(env.logged(std::string("配置文件IO错误: ") + std::strerror(EIO)));
    EXPECT_EQ(env.read(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(env.dir), fs::directory_iterator()), 1);
}

TEST(ConfigSave, UnwritablePlaceIsLoggedAndReported) {
    ConfigEnv env;
    // The configuration folder's place is taken by a file.
    write_text(env.dir / "blocker", "x");
    // A folder cannot be created beneath a regular file, so this save fails before any content is
    // written. The extra manager logs into env.logs, which lets the env helpers see its messages.
    ConfigManager cm(env.model, (env.dir / "blocker" / "zerivo_config.json").string(),
                     env.dispatcher, env.clock,
                     [&](const std::string& m) { env.logs.push_back(m); });
    EXPECT_FALSE(cm.save_full_config());
    EXPECT_TRUE(env.logged_prefix("配置文件IO错误: "));
    EXPECT_EQ(env.saves(), 0);
}

TEST(AtomicFile, ReplacesWholeFile) {
    const fs::path dir = make_temp_dir();
    const fs::path file = dir / "f.json";
    ASSERT_TRUE(write_file_atomically(file, "first, longer content"));
    // The second text is shorter on purpose: writing over the old bytes without cutting the file
    // would leave "second longer content".
    ASSERT_TRUE(write_file_atomically(file, "second"));
    EXPECT_EQ(read_text(file), "second");
    std::string content;
    EXPECT_TRUE(read_file(file, content));
    EXPECT_EQ(content, "second");
    // A missing file is reported as an io error in the returned result, not by an exception.
    EXPECT_EQ(read_file(dir / "missing", content).error, FileError::io);
    fs::remove_all(dir);
}
