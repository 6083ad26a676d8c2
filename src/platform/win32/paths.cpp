// The path rules' view of Windows: the environment as UTF-16, the user's roaming application
// data folder from the known-folder call, home and working folder.
#include <shlobj.h>

#include <system_error>

#include "platform/paths.h"
#include "platform/win32/win32_internal.h"

namespace fs = std::filesystem;

namespace zerivo::platform {

namespace {

std::optional<std::wstring> variable(const std::wstring& name) {
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(name.c_str(), value.data(), size);
    if (n == 0 || n >= size) {
        return std::nullopt;
    }
    value.resize(n);
    return value;
}

std::optional<std::wstring> known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::optional<std::wstring> out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path && *path) {
        out = std::wstring(path);
    }
    CoTaskMemFree(path);
    return out;
}

}  // namespace

PlatformEnvironment PlatformEnvironment::from_system(const fs::path& program_dir) {
    PlatformEnvironment env;
    env.os_name = PlatformAdapter::build_os_name();
    env.getenv = [](const std::string& name) -> std::optional<std::string> {
        // APPDATA comes from the known-folder call, which holds even when the variable was
        // removed from the environment; the variable is the fallback.
        if (name == "APPDATA") {
            if (auto folder = known_folder(FOLDERID_RoamingAppData)) {
                return win32::to_utf8(*folder);
            }
        }
        auto value = variable(win32::to_wide(name));
        if (!value) {
            return std::nullopt;
        }
        return win32::to_utf8(*value);
    };
    if (auto profile = known_folder(FOLDERID_Profile)) {
        env.home_dir = fs::path(*profile);
    } else if (auto home = variable(L"USERPROFILE")) {
        env.home_dir = fs::path(*home);
    }
    std::error_code ec;
    env.current_dir = fs::current_path(ec);
    env.program_dir = program_dir.has_filename() ? program_dir : program_dir.parent_path();
    env.packaged = false;
    return env;
}

}  // namespace zerivo::platform
