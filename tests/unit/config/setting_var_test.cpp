/*
 * Checks that a value set on a worker thread changes only when the GUI thread pumps the
 * dispatcher, that a set() on the GUI thread acts at once, and that listeners run there even for
 * an unchanged value.
 */
#include <gtest/gtest.h>

#include <thread>

#include "config/setting_var.h"
#include "core/clock.h"

using namespace zerivo;

TEST(SettingVar, WorkerWriteRunsListenersOnGuiThread) {
    VirtualClock clock(true);
    ManualDispatcher d(clock);
    auto var = TextVar::create(d, "5");
    std::vector<std::string> seen;
    std::thread::id listener_thread;
    var->add_listener([&](const std::string& v) {
        seen.push_back(v);
        listener_thread = std::this_thread::get_id();
    });
    std::thread worker([&] { var->set("7"); });
    worker.join();
    EXPECT_EQ(var->get(), "5");  // carried out on the GUI thread
    d.pump();
    EXPECT_EQ(var->get(), "7");
    var->set("7");  // same value still notifies
    EXPECT_EQ(seen, (std::vector<std::string>{"7", "7"}));
    EXPECT_EQ(listener_thread, std::this_thread::get_id());
}
