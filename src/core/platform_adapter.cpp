/*
 * Answers where things live on each operating system: the settings directory, the log file, the
 * Tesseract program and a test image. from_system reads the process's surroundings once into a
 * PlatformEnvironment, and the path methods work from that snapshot, so a hand-made one can stand
 * in for another system. The methods build paths without creating anything;
 * is_valid_tesseract_path is the one that looks at the disk.
 */
#include "core/platform_adapter.h"

#include <QDir>
#include <QString>
#include <QtGlobal>
#include <system_error>

#include "core/utf8_path.h"

#ifndef ZERIVO_OS_NAME
#error "ZERIVO_OS_NAME must be set by the build (CMAKE_SYSTEM_NAME)"
#endif

namespace fs = std::filesystem;

namespace zerivo {

namespace {

constexpr const char* LOG_FILE_NAME = "zerivo.log";
constexpr const char* TEST_FILE_NAME = "test_tesseract.png";

}  // namespace

PlatformEnvironment PlatformEnvironment::from_system(const fs::path& program_dir) {
    PlatformEnvironment env;
    env.os_name = PlatformAdapter::build_os_name();
    // Qt reads the environment as Unicode on Windows, where getenv would use the ANSI code page.
    env.getenv = [](const std::string& name) -> std::optional<std::string> {
        // Keeps an unset variable (absent) apart from one set to an empty string, which the
        // returned text alone would not show.
        if (!qEnvironmentVariableIsSet(name.c_str())) {
            return std::nullopt;
        }
        return qEnvironmentVariable(name.c_str()).toStdString();
    };
    env.home_dir = path_from_utf8(QDir::homePath().toStdString());
    std::error_code ec;
    // With an error code the call does not throw; on failure the path is empty, and the log path
    // built from it is then just the relative file name.
    env.current_dir = fs::current_path(ec);
    // A trailing separator leaves an empty file name: "/opt/app/" becomes "/opt/app". Without
    // this, parent_path() would only strip the separator instead of going up one directory.
    env.program_dir = program_dir.has_filename() ? program_dir : program_dir.parent_path();
    // An application bundle runs its executable from <name>.app/Contents/MacOS.
    env.packaged = env.os_name == "Darwin" && env.program_dir.filename() == "MacOS" &&
                   env.program_dir.parent_path().filename() == "Contents";
    return env;
}

PlatformAdapter::PlatformAdapter(PlatformEnvironment env) : env_(std::move(env)) {}

std::string PlatformAdapter::build_os_name() {
    return ZERIVO_OS_NAME;
}

// Absent only when Windows has no APPDATA; the other branches always give a path, and an
// unrecognised system gets "config" beside the program.
std::optional<fs::path> PlatformAdapter::get_config_dir() const {
    auto getenv = [&](const std::string& name) -> std::optional<std::string> {
        // Calling an empty std::function would throw, so an environment built without getenv
        // behaves as if no variable were set.
        return env_.getenv ? env_.getenv(name) : std::nullopt;
    };
    if (is_windows()) {
        const auto appdata = getenv("APPDATA");
        if (!appdata) {
            return std::nullopt;
        }
        return path_from_utf8(*appdata) / app_name_;
    }
    if (is_macos()) {
        return env_.home_dir / "Library" / "Preferences" / app_name_;
    }
    if (is_linux()) {
        // An empty or relative XDG_CONFIG_HOME is invalid and ignored.
        if (const auto xdg = getenv("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
            const fs::path base = path_from_utf8(*xdg);
            if (base.is_absolute()) {
                return base / app_name_;
            }
        }
        return env_.home_dir / ".config" / app_name_;
    }
    return env_.program_dir / "config";
}

fs::path PlatformAdapter::get_log_file_path() const {
    if (is_macos() && env_.packaged) {
        // Two levels up from the executable's directory: "/Apps/X.app/Contents/MacOS" gives
        // "/Apps/X.app/zerivo.log".
        return env_.program_dir.parent_path().parent_path() / LOG_FILE_NAME;
    }
    return env_.current_dir / LOG_FILE_NAME;
}

std::vector<fs::path> PlatformAdapter::get_tesseract_paths() const {
    return get_tesseract_paths(env_.program_dir);
}

// Lists candidates without checking that they exist. On Linux app_root plays no part, and an
// unrecognised system gets an empty list.
std::vector<fs::path> PlatformAdapter::get_tesseract_paths(const fs::path& app_root) const {
    if (is_windows()) {
        return {app_root / "tesseract" / "tesseract.exe", app_root / "tesseract.exe"};
    }
    if (is_macos()) {
        const fs::path parent = app_root.parent_path();
        const fs::path grandparent = parent.parent_path();
        return {app_root / "tesseract" / "tesseract",
                app_root / "tesseract",
                parent / "tesseract" / "tesseract",
                grandparent / "Resources" / "tesseract" / "tesseract",
                grandparent / "Resources" / "tesseract",
                "/usr/local/bin/tesseract",
                "/opt/homebrew/bin/tesseract",
                "/usr/bin/tesseract"};
    }
    if (is_linux()) {
        return {"/usr/local/bin/tesseract", "/usr/bin/tesseract"};
    }
    return {};
}

bool PlatformAdapter::is_valid_tesseract_path(const fs::path& path) const {
    if (path.empty()) {
        return false;
    }
    std::error_code ec;
    // The error-code overloads turn a failed lookup, such as a directory that may not be read,
    // into false instead of an exception.
    if (!fs::exists(path, ec) || !fs::is_regular_file(path, ec)) {
        return false;
    }
    if (is_windows()) {
        const std::string text = path_to_utf8(path);
        const std::string ending = "tesseract.exe";
        // The size test must come first: for a path shorter than the ending the unsigned
        // subtraction would wrap around and compare would throw.
        return text.size() >= ending.size() &&
               text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
    }
    if (is_macos()) {
        return path.filename() == "tesseract";
    }
    return true;
}

fs::path PlatformAdapter::get_test_file_path() const {
    if (is_macos()) {
        return env_.home_dir / TEST_FILE_NAME;
    }
    // A relative path, so it depends on the current directory at the time it is used.
    return TEST_FILE_NAME;
}

}  // namespace zerivo
