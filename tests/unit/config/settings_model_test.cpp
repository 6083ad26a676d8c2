/*
 * Checks the settings model by itself, with no config file: the defaults of new records, the
 * numbering after a deletion, what list listeners are told, and how regions and colours are
 * written as text. The group lists start empty, so a test calls create_default_groups() or adds
 * its own records, and positions count from its first addition. Each test has its own ModelEnv, so
 * no state passes between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings_model.h"
#include "core/clock.h"
#include "core/dispatcher.h"

using namespace zerivo;

namespace {

// The order of the members matters: each is built from the one before it, and they are destroyed
// in reverse, so the model never outlives its dispatcher or the dispatcher its clock.
struct ModelEnv {
    VirtualClock clock;
    ManualDispatcher dispatcher{clock};
    SettingsModel model{dispatcher};
};

}  // namespace

TEST(SettingsModel, NewInstallationDefaults) {
    ModelEnv env;
    auto& m = env.model;
    m.create_default_groups();
    EXPECT_EQ(m.ocr_groups.size(), 2u);
    EXPECT_EQ(m.timed_groups.size(), 3u);
    EXPECT_EQ(m.number_regions.size(), 2u);
    EXPECT_EQ(m.image_groups.size(), 2u);
    EXPECT_EQ(m.background_groups.size(), 0u);
    EXPECT_EQ(m.bg_group_counter, 0);

    auto ocr = m.ocr_groups.at(0);
    EXPECT_TRUE(ocr->click->get());
    EXPECT_EQ(ocr->keywords->get(), "men,door");
    EXPECT_FALSE(ocr->region.get().has_value());
    EXPECT_EQ(ocr->region_var->get(), "未选择区域");
    EXPECT_FALSE(m.timed_groups.at(0)->click_enabled->get());
    EXPECT_EQ(m.timed_groups.at(0)->position_var->get(), "未选择位置");
    EXPECT_EQ(m.image_groups.at(0)->threshold->get(), "5");
    EXPECT_EQ(m.image_groups.at(0)->image_path_var->get(), "未选择图像");

    const auto& s = m.settings;
    EXPECT_EQ(s.alarm_volume->get(), 70);
    EXPECT_EQ(s.status_var->get(), "就绪");
    EXPECT_EQ(s.start_shortcut_var->get(), "F10");
    EXPECT_EQ(s.stop_shortcut_var->get(), "F12");
    EXPECT_EQ(s.record_hotkey_var->get(), "F11");
    EXPECT_EQ(s.bg_window_status_var->get(), "未绑定");
    EXPECT_EQ(s.alarm_enabled.size(), 4u);
    EXPECT_EQ(s.module_check_vars.size(), 6u);
}

// Interval, key and threshold depend on the position a group is created at; the key lists wrap
// after fifteen.
TEST(SettingsModel, PositionDependentDefaults) {
    ModelEnv env;
    // Sixteen records reach position 15, the first one past the fifteen keys.
    for (int i = 0; i < 16; ++i) {
        env.model.add_timed_group();
        env.model.add_number_region();
    }
    struct Case {
        std::size_t pos;
        const char* timed_interval;
        const char* timed_key;
        const char* number_threshold;
        const char* number_key;
    };
    // The interval is 10 * (position + 1), so position 14 gives 150 and 15 gives 160, while the
    // key at 15 is back at the first of its list. Only position 0 has the threshold 500; the later
    // ones checked here have 1000.
    const std::vector<Case> cases = {
        {0, "10", "space", "500", "f1"},    {1, "20", "enter", "1000", "f2"},
        {2, "30", "tab", "1000", "f3"},     {14, "150", "f12", "1000", "tab"},
        {15, "160", "space", "1000", "f1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        EXPECT_EQ(env.model.timed_groups.at(c.pos)->interval->get(), c.timed_interval);
        EXPECT_EQ(env.model.timed_groups.at(c.pos)->key->get(), c.timed_key);
        EXPECT_EQ(env.model.number_regions.at(c.pos)->threshold->get(), c.number_threshold);
        EXPECT_EQ(env.model.number_regions.at(c.pos)->key->get(), c.number_key);
    }
}

TEST(SettingsModel, BackgroundGroupsAreNumberedAndRenumberedOnDelete) {
    ModelEnv env;
    auto& m = env.model;
    auto a = m.add_background_group();
    auto b = m.add_background_group("image");
    auto c = m.add_background_group("color");
    EXPECT_EQ(a->type, "ocr");
    EXPECT_EQ(b->threshold->get(), "80");
    EXPECT_EQ(c->color_var->get(), "未选择");
    EXPECT_EQ(m.bg_group_counter, 3);
    EXPECT_EQ(c->title(), "监控组3 - 颜色");

    ASSERT_TRUE(m.delete_background_group(0));
    // A position past the end is refused, and the counter stays at 2.
    EXPECT_FALSE(m.delete_background_group(5));
    EXPECT_EQ(m.bg_group_counter, 2);
    // `index` counts from 1, unlike the position passed to delete. The records held here are
    // renumbered in place, and title() follows.
    EXPECT_EQ(b->index, 1);
    EXPECT_EQ(c->index, 2);
    EXPECT_EQ(b->title(), "监控组1 - 图像");
    // The next group continues the numbering of the shorter list.
    EXPECT_EQ(m.add_background_group()->index, 3);
}

// A page learns of additions and deletions with the position; a worker holding a deleted
// record keeps a usable record.
TEST(SettingsModel, ListListenersAndSharedRecords) {
    ModelEnv env;
    auto& m = env.model;
    std::vector<std::string> events;
    m.ocr_groups.on_added(
        [&](std::size_t i, const auto&) { events.push_back("+" + std::to_string(i)); });
    m.ocr_groups.on_removed(
        [&](std::size_t i, const auto&) { events.push_back("-" + std::to_string(i)); });
    m.add_ocr_group();
    auto held = m.add_ocr_group();
    m.add_ocr_group();
    ASSERT_TRUE(m.delete_ocr_group(1));
    EXPECT_FALSE(m.delete_ocr_group(7));
    m.ocr_groups.clear();
    // After the three additions, deleting position 1 leaves two records. The refused delete
    // reports nothing, and clear() removes from the back, hence "-1" and then "-0".
    EXPECT_EQ(events, (std::vector<std::string>{"+0", "+1", "+2", "-1", "-1", "-0"}));

    held->interval->set("9");
    EXPECT_EQ(held->interval->get(), "9");
    // The list is empty by now: at() gives null for a position out of range instead of throwing.
    EXPECT_EQ(m.ocr_groups.at(0), nullptr);
}

TEST(SettingsModel, DisplayFormats) {
    const Region r{10, 20, 110, 80};
    EXPECT_EQ(format_region_plain(r), "10,20,110,80");
    EXPECT_EQ(format_region_dash(r), "10,20 - 110,80");
    EXPECT_EQ(format_region_paren(r), "(10, 20) - (110, 80)");
    EXPECT_EQ(format_rgb({255, 8, 0}), "RGB(255, 8, 0)");
    // Each part takes two lower-case digits: 8 becomes 08 and 171 becomes ab.
    EXPECT_EQ(color_hex({255, 8, 171}), "#ff08ab");
}
