// The synthesiser's key table against every source of key names: the offered key list, the
// targets of the controller's and the recorder's name tables, and script characters.
#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "platform/key_names.h"

namespace zerivo::platform {
namespace {

TEST(KeyNames, CoverEveryNameThatReachesTheSynthesiser) {
    std::vector<std::string> names;
    // The offered key list: letters, digits, named keys, f1..f12.
    for (char c = 'a'; c <= 'z'; ++c) {
        names.emplace_back(1, c);
    }
    for (char c = '0'; c <= '9'; ++c) {
        names.emplace_back(1, c);
    }
    for (const char* n :
         {"space",  "enter",     "tab",        "escape",   "backspace", "delete",    "insert",
          "equal",  "plus",      "minus",      "asterisk", "slash",     "backslash", "comma",
          "period", "semicolon", "apostrophe", "quote",    "left",      "right",     "up",
          "down",   "home",      "end",        "pageup",   "pagedown"}) {
        names.emplace_back(n);
    }
    for (int i = 1; i <= 12; ++i) {
        names.push_back("f" + std::to_string(i));
    }
    // Targets of the controller's mapping and of the recorder's listener-name mapping.
    for (const char* n : {"altleft", "altright", "ctrlleft", "ctrlright", "shiftleft", "shiftright",
                          "winleft", "winright", "capslock", "numlock", "scrolllock", "command"}) {
        names.emplace_back(n);
    }
    // Listener names that pass both tables unchanged.
    for (const char* n : {"shift", "esc", "space", "tab", "enter", "backspace", "menu"}) {
        names.emplace_back(n);
    }
    // Single characters typed into scripts and captured as typed.
    for (const char* n : {"=", "-", "+", "*", "/", "\\", ",", ".", ";", "'", "`", "[", "]"}) {
        names.emplace_back(n);
    }
    const auto& table = standard_key_names();
    for (const std::string& n : names) {
        EXPECT_TRUE(table.count(n)) << '"' << n << '"';
    }
}

TEST(KeyNames, FakeKnowsExactlyTheSharedTableByDefault) {
    FakePlatform fake;
    for (const std::string& n : standard_key_names()) {
        EXPECT_TRUE(fake.input().has_key(n)) << n;
    }
    for (const char* n : {"", "A", "F10", "page_up", "ctrl+a", "f25"}) {
        EXPECT_FALSE(fake.input().has_key(n)) << n;
        EXPECT_FALSE(fake.input().key_down(n)) << n;
    }
}

}  // namespace
}  // namespace zerivo::platform
