// Every monitoring module through the Module interface, in virtual time that nobody moves: a
// stop (or the module's destructor) wakes the worker in its long wait at once and joins it,
// and a key hold in progress ends with the key released.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "modules/color_recognition.h"
#include "modules/image_detection.h"
#include "core/module.h"
#include "modules/number_module.h"
#include "modules/ocr_module.h"
#include "modules/timed_module.h"
#include "timed_number_fixture.h"

namespace zerivo::test {
namespace {

class ModuleLifecycleTest : public module_test::ModuleFixture<ScriptedOcrEngine> {
protected:
    ModuleLifecycleTest() { state.set_running(true); }

    // The application's starter: stop the module, then start it.
    int start_module(const std::string&, const std::function<int()>& start) override {
        if (current) {
            current->stop();
        }
        return start();
    }

    // The module of `name`, with one usable group (or setting) that waits an hour between looks.
    std::unique_ptr<Module> make(const std::string& name) {
        const Region region{10, 10, 60, 40};
        if (name == "ocr") {
            auto g = model.add_ocr_group();
            g->enabled->set(true);
            g->region.set(region);
            g->interval->set("3600");
            return std::make_unique<OCRModule>(ctx);
        }
        if (name == "timed") {
            auto g = model.add_timed_group();
            g->enabled->set(true);
            g->interval->set("3600");
            return std::make_unique<TimedModule>(ctx);
        }
        if (name == "number") {
            auto r = model.add_number_region();
            r->enabled->set(true);
            r->region.set(region);
            return std::make_unique<NumberModule>(ctx);  // looks every second: parked in it
        }
        if (name == "image") {
            auto g = model.add_image_group();
            g->enabled->set(true);
            g->region.set(region);
            g->template_image.set(cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)));
            g->interval->set("3600");
            return std::make_unique<ImageDetectionManager>(ctx);
        }
        auto& s = model.settings;
        s.target_color.set(RgbColor{1, 2, 3});
        s.interval_var->set("3600");
        s.color_recognition_region.set(region);
        return std::make_unique<ColorRecognitionManager>(ctx);
    }

    ScreenshotManager screenshots{platform.screen(), clock};
    ModuleContext ctx = make_context(screenshots, [](int lo, int) { return lo; });
    Module* current = nullptr;
};

TEST_F(ModuleLifecycleTest, StopOrDestructionWakesTheLongWaitAtOnceAndJoins) {
    for (const char* name : {"ocr", "timed", "number", "image", "color"}) {
        for (const bool destroy : {false, true}) {
            SCOPED_TRACE(std::string(name) + (destroy ? " destroyed" : " stopped"));
            auto module = make(name);
            current = module.get();
            EXPECT_EQ(module->name(), name);
            EXPECT_EQ(module->info().priority, find_module(name)->priority);
            EXPECT_FALSE(module->running());

            const auto before = clock.now();
            ASSERT_EQ(module->start(), 1);
            ASSERT_TRUE(clock.wait_for_sleepers(1));
            EXPECT_TRUE(module->running());

            if (destroy) {
                module.reset();  // returns only once the worker has ended
            } else {
                module->stop();
                EXPECT_FALSE(module->running());
                module->stop();  // again: harmless
            }
            EXPECT_EQ(clock.sleepers(), 0);
            EXPECT_EQ(clock.now(), before);
            current = nullptr;
            module.reset();
            model.ocr_groups.clear();
            model.timed_groups.clear();
            model.number_regions.clear();
            model.image_groups.clear();
            state.set_running(true);
        }
    }
}

TEST_F(ModuleLifecycleTest, StopOrDestructionDuringAKeyHoldReleasesTheKey) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        auto g = model.add_timed_group();
        g->enabled->set(true);
        g->interval->set("0");
        g->key->set("a");
        g->delay_min->set("3600000");  // an hour's hold
        g->delay_max->set("3600000");
        auto timed = std::make_unique<TimedModule>(ctx);
        current = timed.get();
        ASSERT_EQ(timed->start(), 1);
        ASSERT_TRUE(clock.wait_for_sleepers(1));  // the least rest before the first action
        clock.advance_to_next_deadline();
        for (int i = 0; i < 2000 && platform.held_keys().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(platform.held_keys().count("a"), 1u);

        const auto before = clock.now();
        if (destroy) {
            timed.reset();
        } else {
            timed->stop();
            EXPECT_FALSE(timed->running());
        }
        EXPECT_TRUE(platform.held_keys().empty());
        EXPECT_EQ(clock.now(), before);  // released without waiting out any of the hold
        current = nullptr;
        timed.reset();
        model.timed_groups.clear();
    }
}

}  // namespace
}  // namespace zerivo::test
