// The Windows backend's keyboard listener beyond the contract: the lock state it keeps from
// the hook's own events.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_platform.h"

namespace zerivo::win32test {
namespace {

struct Typed {
    std::mutex mutex;
    std::vector<std::string> characters;
    std::vector<std::string> copy() {
        std::lock_guard lock(mutex);
        return characters;
    }
};

// A held key repeats its down events until it is let go; the letters typed after it show
// which Caps Lock state the listener kept. The taps end with the lock as it started.
TEST(Win32Listeners, ACapsLockHeldWithRepeatsTogglesTheCaseOnce) {
    auto p = platform::create_win32_platform();
    auto typed = std::make_shared<Typed>();
    auto listener = p->make_keyboard_listener(
        [typed](const platform::KeyEvent& e) {
            if (!e.character.empty()) {
                std::lock_guard lock(typed->mutex);
                typed->characters.push_back(e.character);
            }
        },
        nullptr);
    ASSERT_TRUE(listener && listener->start());
    auto& input = p->input();
    const auto tap = [&](const char* key) {
        EXPECT_TRUE(input.key_down(key));
        EXPECT_TRUE(input.key_up(key));
    };
    tap("a");
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(input.key_down("capslock"));
    }
    EXPECT_TRUE(input.key_up("capslock"));
    tap("a");
    tap("capslock");
    tap("a");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (typed->copy().size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    listener->stop();
    const std::vector<std::string> got = typed->copy();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0] == "a" || got[0] == "A") << got[0];
    EXPECT_NE(got[1], got[0]) << "after one press held with repeats";
    EXPECT_EQ(got[2], got[0]) << "after a second press";
}

}  // namespace
}  // namespace zerivo::win32test
