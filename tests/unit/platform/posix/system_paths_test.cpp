// The POSIX backend's view of the running system for the path rules.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/paths.h"

namespace fs = std::filesystem;
using zerivo::platform::PlatformAdapter;
using zerivo::platform::PlatformEnvironment;

namespace {

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
public:
    // A null value unsets the variable for the scope, whereas "" sets it to empty.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copies the text before the variable changes, because setenv or unsetenv may
            // invalidate the pointer from getenv.
            old_ = old;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An empty optional means the variable was unset before, so it is removed again rather
        // than left as "".
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly after a later change.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Not copied, so the name must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(SystemPaths, ReadsTheRunningSystem) {
    const ScopedEnv var("ZERIVO_PATHS_TEST", "wert");
    const ScopedEnv unset("ZERIVO_PATHS_TEST_UNSET", nullptr);
    const PlatformEnvironment env = PlatformEnvironment::from_system("/opt/zerivo/bin/");
    EXPECT_FALSE(PlatformAdapter::build_os_name().empty());
    EXPECT_EQ(PlatformAdapter(env).platform(), PlatformAdapter::build_os_name());
    // Stops the test here, since calling an empty std::function would throw.
    ASSERT_TRUE(env.getenv);
    EXPECT_EQ(env.getenv("ZERIVO_PATHS_TEST"), std::optional<std::string>("wert"));
    EXPECT_EQ(env.getenv("ZERIVO_PATHS_TEST_UNSET"), std::nullopt);
    EXPECT_EQ(env.current_dir, fs::current_path());
    EXPECT_EQ(env.program_dir, fs::path("/opt/zerivo/bin"));  // a trailing separator is dropped
    EXPECT_FALSE(env.packaged);
}

TEST(SystemPaths, HomeFolderFromHome) {
    struct Case {
        const char* home;  // nullptr: unset
        fs::path expected;
    };
    // The value is normalised: "/home/./u//" loses its dot and trailing separators. Empty and
    // unset both give "/".
    const Case cases[] = {
        {"/home/u", "/home/u"}, {"/home/u/", "/home/u"}, {"/home/./u//", "/home/u"}, {"", "/"},
        {nullptr, "/"},
    };
    for (const auto& c : cases) {
        // Lives for one iteration, so HOME is restored before the next case.
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(PlatformEnvironment::from_system("/x").home_dir, c.expected)
            << (c.home ? c.home : "(unset)");
    }
}
