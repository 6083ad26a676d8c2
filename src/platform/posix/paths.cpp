// The path rules' view of a POSIX system (Linux, macOS): environment, home and working folder.
#include <cstdlib>
#include <system_error>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace zerivo::platform {

namespace {

// $HOME, tidied; the root folder when it is unset or empty.
fs::path home_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return "/";
    }
    fs::path p = fs::path(home).lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) {
        p = p.parent_path();  // "/home/u/" -> "/home/u"
    }
    return p;
}

}  // namespace

PlatformEnvironment PlatformEnvironment::from_system(const fs::path& program_dir) {
    PlatformEnvironment env;
    env.os_name = PlatformAdapter::build_os_name();
    // The environment here is bytes, and the program's text is UTF-8.
    env.getenv = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
    env.home_dir = home_folder();
    std::error_code ec;
    env.current_dir = fs::current_path(ec);
    env.program_dir = program_dir.has_filename() ? program_dir : program_dir.parent_path();
    env.packaged = runs_from_bundle(env.os_name, env.program_dir);
    return env;
}

}  // namespace zerivo::platform
