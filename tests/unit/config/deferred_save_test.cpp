/*
 * Checks when a changed setting reaches the config file: a request starts a one-second wait, a
 * further request starts it anew, and the save runs once the wait is over. The tests install the
 * listeners, write to the model, move time on with advance_ms(), then look at saves(),
 * save_pending() and the JSON on disk. Writes lead to requests only through the listeners, so
 * setup_config_listeners() has to come before the writes under test; defer_save_config() makes a
 * request directly. Time moves only by advance_ms(), which lets the tests check the delay to the
 * millisecond.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config_env.h"

using namespace zerivo;
using namespace zerivo::test;

namespace {

// Start-up as far as this layer goes: load, then (engine path or alarm sound empty) ask for a
// deferred save, then install the listeners.
void start_up(ConfigEnv& env) {
    // The result is ignored: on a first run there is no file, and start-up goes on with the
    // defaults.
    env.cm->load_config();
    // One empty value is enough to ask for a save, so a test that expects none has to set both.
    if (env.model.settings.tesseract_path.get().empty() ||
        env.model.settings.alarm_sound_path->get().empty()) {
        env.cm->defer_save_config();
    }
    env.cm->setup_config_listeners();
}

}  // namespace

TEST(DeferredSave, FirstRunWritesOnceAboutOneSecondAfterStartUp) {
    ConfigEnv env;
    start_up(env);
    // One millisecond short of the delay; the next step reaches 1000 ms exactly.
    env.advance_ms(999);
    EXPECT_FALSE(fs::exists(env.file));
    env.advance_ms(1);
    ASSERT_TRUE(fs::exists(env.file));
    EXPECT_EQ(env.saves(), 1);
    EXPECT_FALSE(env.cm->save_pending());
    // Five more seconds show that a finished save does not schedule another.
    env.advance_ms(5000);
    EXPECT_EQ(env.saves(), 1);

    // What was written is the default installation.
    const auto j = env.read_json();
    EXPECT_EQ(j["ocr"]["groups"].size(), 2u);
    EXPECT_EQ(j["timed_key_press"]["groups"].size(), 3u);
    EXPECT_EQ(j["background_monitor"]["groups"].size(), 0u);
}

TEST(DeferredSave, BurstsCoalesceIntoOneSaveAfterTheLastChange) {
    ConfigEnv env;
    env.cm->setup_config_listeners();
    auto interval = env.model.ocr_groups.at(0)->interval;

    // Ten edits within half a second.
    for (int i = 0; i < 10; ++i) {
        // The edits fall at 0, 50, ... 450 ms and the loop ends at 500 ms, so the save is due at
        // 1450 ms.
        interval->set(std::to_string(i));
        env.advance_ms(50);
    }
    // The last edit was 50 ms ago.
    env.advance_ms(949);
    EXPECT_EQ(env.saves(), 0);
    env.advance_ms(1);
    EXPECT_EQ(env.saves(), 1);
    EXPECT_EQ(env.read_json()["ocr"]["groups"][0]["interval"], "9");

    // Typing in the script editor, one key every half second, for five seconds.
    std::string text;
    for (int i = 0; i < 10; ++i) {
        text += "a";
        env.model.settings.script_text->set(text);
        env.advance_ms(500);
    }
    // Still the save from the first part: no pause between keys reached a second, and the last key
    // was 500 ms ago.
    EXPECT_EQ(env.saves(), 1);
    env.advance_ms(500);
    EXPECT_EQ(env.saves(), 2);
    EXPECT_EQ(env.read_json()["script"]["script_content"], text);
    // No timer is left in the dispatcher after either burst.
    EXPECT_EQ(env.dispatcher.pending(), 0u);
}

// At shutdown a pending save is written at once instead of being dropped.
TEST(DeferredSave, FlushWritesAPendingSaveOnce) {
    ConfigEnv env;
    env.cm->setup_config_listeners();
    // With nothing pending, a flush reports false; the count of one further down shows that it
    // wrote nothing either.
    EXPECT_FALSE(env.cm->flush_pending_save());
    env.model.settings.delay_var->set("400");
    EXPECT_TRUE(env.cm->flush_pending_save());
    EXPECT_EQ(env.saves(), 1);
    EXPECT_EQ(env.read_json()["script"]["delay_var"], "400");
    // Runs past the moment the flushed save was due; a timer left alive by the flush would write a
    // second time here.
    env.advance_ms(2000);
    EXPECT_EQ(env.saves(), 1);
}

TEST(DeferredSave, NothingIsScheduledBeforeTheMainWindowExists) {
    ConfigEnv env;
    bool window = false;
    // The lambda reads `window` by reference, so the answer changes with the variable and the hook
    // is installed only once.
    env.cm->set_hooks({.main_window_exists = [&] { return window; }});
    env.cm->defer_save_config();
    EXPECT_FALSE(env.cm->save_pending());
    window = true;
    // The earlier request was dropped and not kept for later, so it has to be made again once the
    // window exists.
    env.cm->defer_save_config();
    EXPECT_TRUE(env.cm->save_pending());
}

// Every stored setting that is observed asks for a save when written (even with the value it
// already holds); display texts and the unobserved stored values do not.
TEST(DeferredSave, WhichWritesAskForASave) {
    ConfigEnv env;
    auto& m = env.model;
    // Added before the listeners are installed, because adding a group would otherwise leave a
    // save pending before the first case.
    auto bg_ocr = m.add_background_group("ocr");
    auto bg_image = m.add_background_group("image");
    auto bg_color = m.add_background_group("color");
    env.cm->setup_config_listeners();

    auto& s = m.settings;
    auto ocr = m.ocr_groups.at(1);
    auto timed = m.timed_groups.at(2);
    auto number = m.number_regions.at(1);
    auto image = m.image_groups.at(0);
    struct Case {
        std::string name;
        std::function<void()> write;
        // Whether a save must be pending right after `write` has run.
        bool saves;
    };
    // Writes back the value already held, so these cases pass only if an unchanged value notifies
    // too. The lambda keeps its own copy of the pointer and can run after the loop variable is
    // gone.
    auto text = [](const TextVarPtr& v) { return [v] { v->set(v->get()); }; };
    auto flag = [](const BoolVarPtr& v) { return [v] { v->set(!v->get()); }; };
    std::vector<Case> cases;
    auto observed = [&](const std::string& name, std::function<void()> w) {
        cases.push_back({name, std::move(w), true});
    };
    auto ignored = [&](const std::string& name, std::function<void()> w) {
        cases.push_back({name, std::move(w), false});
    };
    // The cases of one loop share a name, so a failure trace tells the kind of field but not which
    // one.
    for (auto* v : {&ocr->interval, &ocr->pause, &ocr->key, &ocr->delay_min, &ocr->delay_max,
                    &ocr->keywords, &ocr->language}) {
        observed("ocr text field", text(*v));
    }
    for (auto* v : {&ocr->enabled, &ocr->alarm, &ocr->click}) {
        observed("ocr flag", flag(*v));
    }
    for (auto* v : {&timed->interval, &timed->key, &timed->delay_min, &timed->delay_max}) {
        observed("timed text field", text(*v));
    }
    for (auto* v : {&timed->enabled, &timed->alarm, &timed->click_enabled}) {
        observed("timed flag", flag(*v));
    }
    for (auto* v : {&number->threshold, &number->key, &number->delay_min, &number->delay_max}) {
        observed("number text field", text(*v));
    }
    for (auto* v : {&number->enabled, &number->alarm}) {
        observed("number flag", flag(*v));
    }
    for (auto* v : {&image->threshold, &image->interval, &image->pause, &image->key,
                    &image->delay_min, &image->delay_max}) {
        observed("image text field", text(*v));
    }
    for (auto* v : {&image->enabled, &image->alarm, &image->click}) {
        observed("image flag", flag(*v));
    }
    for (const auto& g : {bg_ocr, bg_image, bg_color}) {
        for (auto* v : {&g->interval, &g->pause, &g->key, &g->delay_min, &g->delay_max}) {
            observed("background " + g->type + " text field", text(*v));
        }
        for (auto* v : {&g->enabled, &g->click_enabled, &g->alarm}) {
            observed("background " + g->type + " flag", flag(*v));
        }
    }
    // These fields are observed only in the group type that uses them; the ignored cases below
    // write keywords on an image group and tolerance on an ocr group.
    observed("background keywords", text(bg_ocr->keywords));
    observed("background language", text(bg_ocr->language));
    observed("background threshold", text(bg_image->threshold));
    observed("background tolerance", text(bg_color->tolerance));
    for (const auto& [name, v] : s.module_check_vars) {
        observed("home switch " + name, flag(v));
    }
    observed("script", text(s.script_text));
    observed("colour commands", text(s.color_commands));
    observed("colour enabled", flag(s.color_enabled));
    for (auto* v : {&s.tolerance_var, &s.interval_var, &s.delay_var, &s.combo_key_delay,
                    &s.combo_after_delay}) {
        observed("script number", text(*v));
    }

    // A real change, from the default 70 to 20, and still no save is asked for.
    ignored("alarm volume", [&] { s.alarm_volume->set(20); });
    ignored("alarm sound", text(s.alarm_sound_path));
    ignored("window title keyword", text(s.bg_window_title_var));
    ignored("record hot key", text(s.record_hotkey_var));
    ignored("status text", text(s.status_var));
    ignored("timed position", [&] { timed->position_x->set(5); });
    ignored("region display", text(ocr->region_var));
    ignored("background keywords of an image group", text(bg_image->keywords));
    ignored("background tolerance of an ocr group", text(bg_ocr->tolerance));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        EXPECT_EQ(env.cm->save_pending(), c.saves);
        // Lets the pending save run, so each case starts with none and cannot pass on the request
        // of the one before.
        env.advance_ms(1000);
        EXPECT_FALSE(env.cm->save_pending());
    }
}

TEST(DeferredSave, HotKeyChangeReinstallsAtOnceAndSavesLater) {
    ConfigEnv env;
    int installs = 0;
    env.cm->set_hooks({.setup_shortcuts = [&] { ++installs; }});
    env.cm->setup_config_listeners();
    env.model.settings.stop_shortcut_var->set("F8");
    // Counted before any time passes: the hook runs inside set(), while the save waits.
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(env.saves(), 0);
    env.model.settings.start_shortcut_var->set("F7");
    EXPECT_EQ(installs, 2);
    env.advance_ms(1000);
    // Two key changes, two installs, but one save, since both requests fall within the same delay.
    EXPECT_EQ(env.saves(), 1);
    EXPECT_EQ(env.read_json()["shortcuts"]["stop"], "F8");
}

TEST(DeferredSave, GroupsAddedLaterAreObservedAndAddOrDeleteSaves) {
    ConfigEnv env;
    env.cm->setup_config_listeners();
    auto added = env.model.add_ocr_group();
    EXPECT_TRUE(env.cm->save_pending());
    env.advance_ms(1000);
    ASSERT_EQ(env.saves(), 1);
    // The two default groups and the new one, which is therefore at index 2 below.
    EXPECT_EQ(env.read_json()["ocr"]["groups"].size(), 3u);

    added->keywords->set("新词");
    EXPECT_TRUE(env.cm->save_pending());
    env.advance_ms(1000);
    EXPECT_EQ(env.read_json()["ocr"]["groups"][2]["keywords"], "新词");

    auto bg = env.model.add_background_group("color");
    // Lets the save for the addition finish, so the pending save checked next can only come from
    // the tolerance.
    env.advance_ms(1000);
    bg->tolerance->set("30");
    EXPECT_TRUE(env.cm->save_pending());
    env.advance_ms(1000);

    ASSERT_TRUE(env.model.delete_timed_group(0));
    EXPECT_TRUE(env.cm->save_pending());
    env.advance_ms(1000);
    EXPECT_EQ(env.read_json()["timed_key_press"]["groups"].size(), 2u);
    // One for each step: group added, keywords, background group added, tolerance, timed group
    // deleted.
    EXPECT_EQ(env.saves(), 5);
}

// The listeners are installed after loading, so the stored values put in by loading schedule
// nothing; a loaded file of this version is not written at all.
TEST(DeferredSave, LoadingNeverSavesThroughAListener) {
    ConfigEnv writer;
    // With this path and the alarm sound set, start_up() has no reason of its own to ask for a
    // save.
    writer.model.settings.tesseract_path.set(writer.dir.string());
    writer.model.settings.alarm_sound_path->set("alarm.mp3");
    writer.model.settings.script_text->set("Delay 100");
    // Saves directly, with no listeners and no delay, to get a complete file of the current
    // version.
    ASSERT_TRUE(writer.cm->save_full_config());

    ConfigEnv env;
    env.write(writer.read());
    const std::string before = env.read();
    start_up(env);
    EXPECT_FALSE(env.cm->save_pending());
    env.advance_ms(5000);
    EXPECT_EQ(env.saves(), 0);
    EXPECT_EQ(env.read(), before);
}
