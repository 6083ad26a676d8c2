#pragma once
// Where the program's files live on each operating system, and what a Tesseract executable is
// called there. Plain std: everything the rules read from the running system is injected, so
// every system's rules can be exercised on any machine.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zerivo::platform {

// What the path rules read from the running system.
struct PlatformEnvironment {
    // "Windows", "Darwin", "Linux" or another system's name.
    std::string os_name;
    // An environment variable's value (UTF-8), nullopt when unset.
    std::function<std::optional<std::string>(const std::string&)> getenv;
    std::filesystem::path home_dir;
    // Absolute working directory at start-up.
    std::filesystem::path current_dir;
    // Folder of the executable: the resource root, where voice/ and icon/ lie.
    std::filesystem::path program_dir;
    // macOS: the program runs from inside an application bundle.
    bool packaged = false;

    // The running system's values; `program_dir` comes from the caller
    // (QCoreApplication::applicationDirPath() in the program). Implemented by the native
    // backend.
    static PlatformEnvironment from_system(const std::filesystem::path& program_dir);
};

// Whether a program in `program_dir` runs from inside an application bundle on `os_name`.
bool runs_from_bundle(const std::string& os_name, const std::filesystem::path& program_dir);

// What a Tesseract executable chosen by the user must look like on this system.
struct TesseractFileRules {
    // The path must end with this text ("tesseract.exe"); empty: any ending.
    std::string required_suffix;
    // The file's name must be exactly this ("tesseract"); empty: any name.
    std::string required_name;
    // A chosen file without its execute bit gets it back before it is run.
    bool repair_execute_bit = false;
};

class PlatformAdapter {
public:
    explicit PlatformAdapter(PlatformEnvironment env);

    // The name of the system this program was built for.
    static std::string build_os_name();

    const std::string& platform() const { return env_.os_name; }
    const std::string& app_name() const { return app_name_; }
    // Where the shipped files lie (voice/, icon/, tesseract/): the executable's folder, or in a
    // macOS application bundle its Contents/Resources.
    std::filesystem::path resource_root() const;

    // The per-user configuration folder (not created here). nullopt on Windows when APPDATA is
    // unset: start-up cannot go on then.
    std::optional<std::filesystem::path> get_config_dir() const;
    // The per-user folder for files the program makes (not created here): where they go when
    // the program's own folder cannot be written, as under an installed program. nullopt on
    // Windows when APPDATA is unset and on systems without such a rule.
    std::optional<std::filesystem::path> get_data_dir() const;
    std::filesystem::path get_log_file_path() const;
    // Candidate Tesseract executables in search order, relative to `app_root` (by default the
    // resource root) or at fixed system places. Not filtered: some may not exist or be folders.
    std::vector<std::filesystem::path> get_tesseract_paths() const;
    std::vector<std::filesystem::path> get_tesseract_paths(
        const std::filesystem::path& app_root) const;
    TesseractFileRules tesseract_file_rules() const;
    // An existing regular file that keeps `tesseract_file_rules()`'s naming. Touches the file
    // system only for the existence and regular-file tests.
    bool is_valid_tesseract_path(const std::filesystem::path& path) const;
    // Where the OCR engine check writes its throw-away image.
    std::filesystem::path get_test_file_path() const;

private:
    // The program's per-user folder: under %APPDATA% on Windows, under Library/`mac_folder` of
    // the home folder on macOS, under the XDG variable's folder (or `xdg_default` below the home
    // folder) on Linux, and `elsewhere` on any other system.
    std::optional<std::filesystem::path> user_dir(
        const char* xdg_variable, const std::filesystem::path& xdg_default,
        const std::filesystem::path& mac_folder,
        std::optional<std::filesystem::path> elsewhere) const;

    bool is_windows() const { return env_.os_name == "Windows"; }
    bool is_macos() const { return env_.os_name == "Darwin"; }
    bool is_linux() const { return env_.os_name == "Linux"; }

    PlatformEnvironment env_;
    std::string app_name_ = "ZerivoOCR";
};

}  // namespace zerivo::platform
