/*
 * Works out where the program keeps its settings, data and log, and where it looks for its
 * resources and for Tesseract. Each answer is computed on demand from the environment handed to
 * the constructor, branching on the operating system. Only the check of a Tesseract path looks at
 * the disk; the other methods just build paths, which may not exist.
 */
#include "platform/paths.h"

#include <system_error>

#include "platform/utf8_path.h"

#ifndef ZERIVO_OS_NAME
#error "ZERIVO_OS_NAME must be set by the build (CMAKE_SYSTEM_NAME)"
#endif

namespace fs = std::filesystem;

namespace zerivo::platform {

namespace {

constexpr const char* LOG_FILE_NAME = "zerivo.log";
constexpr const char* TEST_FILE_NAME = "test_tesseract.png";

}  // namespace

// Only the last two components are compared: /A/X.app/Contents/MacOS passes, while a trailing
// slash leaves filename() empty and gives false.
bool runs_from_bundle(const std::string& os_name, const fs::path& program_dir) {
    // An application bundle runs its executable from <name>.app/Contents/MacOS.
    return os_name == "Darwin" && program_dir.filename() == "MacOS" &&
           program_dir.parent_path().filename() == "Contents";
}

PlatformAdapter::PlatformAdapter(PlatformEnvironment env) : env_(std::move(env)) {}

std::string PlatformAdapter::build_os_name() {
    return ZERIVO_OS_NAME;
}

// Gives the per-user folder for one purpose, ending in app_name_. With home /home/u and
// XDG_CONFIG_HOME unset, Linux yields /home/u/.config/ plus that name. A system that is none of
// the three gets elsewhere unchanged.
std::optional<fs::path> PlatformAdapter::user_dir(const char* xdg_variable,
                                                  const fs::path& xdg_default,
                                                  const fs::path& mac_folder,
                                                  std::optional<fs::path> elsewhere) const {
    // A missing lookup function counts as every variable being unset.
    auto getenv = [&](const std::string& name) -> std::optional<std::string> {
        return env_.getenv ? env_.getenv(name) : std::nullopt;
    };
    // Neither the XDG nor the macOS arguments matter here, so settings and data share one folder.
    // Without APPDATA there is no answer, and elsewhere is not used instead.
    if (is_windows()) {
        const auto appdata = getenv("APPDATA");
        if (!appdata) {
            return std::nullopt;
        }
        return path_from_utf8(*appdata) / app_name_;
    }
    if (is_macos()) {
        return env_.home_dir / "Library" / mac_folder / app_name_;
    }
    if (is_linux()) {
        // An empty or relative XDG folder is invalid and ignored.
        if (const auto xdg = getenv(xdg_variable); xdg && !xdg->empty()) {
            const fs::path base = path_from_utf8(*xdg);
            if (base.is_absolute()) {
                return base / app_name_;
            }
        }
        return env_.home_dir / xdg_default / app_name_;
    }
    return elsewhere;
}

std::optional<fs::path> PlatformAdapter::get_config_dir() const {
    return user_dir("XDG_CONFIG_HOME", ".config", "Preferences", env_.program_dir / "config");
}

// Unlike the settings folder, this has no fallback beside the program, so an unknown system gets
// nullopt.
std::optional<fs::path> PlatformAdapter::get_data_dir() const {
    return user_dir("XDG_DATA_HOME", fs::path(".local") / "share", "Application Support",
                    std::nullopt);
}

fs::path PlatformAdapter::get_log_file_path() const {
    if (is_macos() && env_.packaged) {
        return env_.program_dir.parent_path().parent_path() / LOG_FILE_NAME;
    }
    return env_.current_dir / LOG_FILE_NAME;
}

fs::path PlatformAdapter::resource_root() const {
    // From /A/X.app/Contents/MacOS this gives /A/X.app/Contents/Resources.
    if (is_macos() && env_.packaged) {
        return env_.program_dir.parent_path() / "Resources";
    }
    return env_.program_dir;
}

std::vector<fs::path> PlatformAdapter::get_tesseract_paths() const {
    return get_tesseract_paths(resource_root());
}

// Lists candidates in order without testing that they exist. Linux ignores app_root, and an
// unknown system gets an empty list.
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

TesseractFileRules PlatformAdapter::tesseract_file_rules() const {
    TesseractFileRules rules;
    if (is_windows()) {
        rules.required_suffix = "tesseract.exe";
    } else if (is_macos()) {
        rules.required_name = "tesseract";
        rules.repair_execute_bit = true;
    }
    return rules;
}

bool PlatformAdapter::is_valid_tesseract_path(const fs::path& path) const {
    if (path.empty()) {
        return false;
    }
    std::error_code ec;
    // The error_code overloads turn a failed lookup into false instead of an exception. Both
    // follow symbolic links, so a link to a regular file passes.
    if (!fs::exists(path, ec) || !fs::is_regular_file(path, ec)) {
        return false;
    }
    const TesseractFileRules rules = tesseract_file_rules();
    if (!rules.required_suffix.empty()) {
        const std::string text = path_to_utf8(path);
        const std::string& ending = rules.required_suffix;
        // The size test comes first because the subtraction is unsigned and would wrap for a path
        // shorter than the 13 characters of tesseract.exe. The comparison is case-sensitive.
        if (text.size() < ending.size() ||
            text.compare(text.size() - ending.size(), ending.size(), ending) != 0) {
            return false;
        }
    }
    // Here the whole file name must match, so tesseract-5 is refused.
    if (!rules.required_name.empty() && path.filename() != path_from_utf8(rules.required_name)) {
        return false;
    }
    return true;
}

fs::path PlatformAdapter::get_test_file_path() const {
    if (is_macos()) {
        return env_.home_dir / TEST_FILE_NAME;
    }
    // A relative path, resolved against the process's working directory when used, not against
    // env_.current_dir.
    return TEST_FILE_NAME;
}

}  // namespace zerivo::platform
