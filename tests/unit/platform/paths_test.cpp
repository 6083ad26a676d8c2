/*
 * Checks the path rules against described systems instead of the one running the tests, so the
 * Windows, macOS and Linux answers can all be compared on one host. A PlatformEnvironment from
 * make_env goes into a PlatformAdapter, and tables of cases compare the folders, search lists and
 * file rules that come out. Asking for a folder or a candidate list needs no such path on disk.
 * Path validation does look at the disk, so its test builds real files and folders in a
 * ScratchDir.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/paths.h"

namespace fs = std::filesystem;
using zerivo::platform::PlatformAdapter;
using zerivo::platform::PlatformEnvironment;
using zerivo::platform::TesseractFileRules;

namespace {

// Variables not listed in vars read as unset. The packaged flag is independent of os and
// program_dir, so a test for a bundle has to set the flag and also replace program_dir.
PlatformEnvironment make_env(const std::string& os, std::map<std::string, std::string> vars = {},
                             bool packaged = false) {
    PlatformEnvironment env;
    env.os_name = os;
    // Captures the map by value: the function outlives this call and is copied along with the
    // environment, so a reference to vars would dangle.
    env.getenv = [vars](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        // Keeps unset apart from set but empty: a missing name gives nullopt, while
        // {"XDG_CONFIG_HOME", ""} gives an optional holding "". The cases with empty variables
        // depend on this.
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    env.home_dir = "/home/user";
    env.current_dir = "/work/dir";
    env.program_dir = "/opt/zerivo/bin";
    env.packaged = packaged;
    return env;
}

// A scratch folder with a few files and folders for the validation rules.
class ScratchDir {
public:
    // Must be constructed inside a running test, because current_test_info() is null elsewhere.
    // The test's name becomes part of the folder's name.
    ScratchDir()
        : root_(fs::temp_directory_path() /
                ("zerivo_platform_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))) {
        // Clears what an interrupted run left behind, so a path meant to be missing is really
        // missing.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~ScratchDir() { fs::remove_all(root_); }
    // Creates the parent folders first, since ofstream does not. The temporary stream closes at
    // the end of its statement, so the one-byte file is complete on return. No execute permission
    // is added.
    fs::path file(const std::string& rel) {
        const fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return p;
    }
    fs::path dir(const std::string& rel) {
        fs::create_directories(root_ / rel);
        return root_ / rel;
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

}  // namespace

TEST(PlatformAdapter, ConfigFolderPerSystem) {
    struct Case {
        PlatformEnvironment env;
        std::optional<fs::path> dir;
    };
    // On Linux an empty or relative XDG_CONFIG_HOME counts as unset: "rel/cfg" still gives
    // /home/user/.config/ZerivoOCR. A system without rules of its own ignores both variables and
    // uses config under the program folder.
    const std::vector<Case> cases{
        {make_env("Windows", {{"APPDATA", "C:/Users/u/AppData/Roaming"}}),
         fs::path("C:/Users/u/AppData/Roaming") / "ZerivoOCR"},
        {make_env("Windows"), std::nullopt},  // no fallback without APPDATA
        {make_env("Darwin"), fs::path("/home/user/Library/Preferences/ZerivoOCR")},
        {make_env("Linux", {{"XDG_CONFIG_HOME", "/xdg/cfg"}}), fs::path("/xdg/cfg/ZerivoOCR")},
        {make_env("Linux"), fs::path("/home/user/.config/ZerivoOCR")},
        {make_env("Linux", {{"XDG_CONFIG_HOME", ""}}), fs::path("/home/user/.config/ZerivoOCR")},
        {make_env("Linux", {{"XDG_CONFIG_HOME", "rel/cfg"}}),
         fs::path("/home/user/.config/ZerivoOCR")},
        {make_env("FreeBSD", {{"APPDATA", "/a"}, {"XDG_CONFIG_HOME", "/x"}}),
         fs::path("/opt/zerivo/bin/config")},
    };
    for (const auto& c : cases) {
        PlatformAdapter adapter(c.env);
        // Compares optionals, so "no folder" (nullopt) cannot pass for an empty path.
        EXPECT_EQ(adapter.get_config_dir(), c.dir) << c.env.os_name;
        EXPECT_EQ(adapter.app_name(), "ZerivoOCR");
    }
}

TEST(PlatformAdapter, DataFolderPerSystem) {
    struct Case {
        PlatformEnvironment env;
        std::optional<fs::path> dir;
    };
    // Unlike the configuration folder, an unknown system has no data folder at all, even with
    // XDG_DATA_HOME set, so callers must be ready for nullopt.
    const std::vector<Case> cases{
        {make_env("Windows", {{"APPDATA", "C:/Users/u/AppData/Roaming"}}),
         fs::path("C:/Users/u/AppData/Roaming") / "ZerivoOCR"},
        {make_env("Windows"), std::nullopt},
        {make_env("Darwin"), fs::path("/home/user/Library/Application Support/ZerivoOCR")},
        {make_env("Linux", {{"XDG_DATA_HOME", "/xdg/data"}}), fs::path("/xdg/data/ZerivoOCR")},
        {make_env("Linux"), fs::path("/home/user/.local/share/ZerivoOCR")},
        {make_env("Linux", {{"XDG_DATA_HOME", ""}}), fs::path("/home/user/.local/share/ZerivoOCR")},
        {make_env("Linux", {{"XDG_DATA_HOME", "rel/data"}}),
         fs::path("/home/user/.local/share/ZerivoOCR")},
        // The configuration's variable is not the data folder's.
        {make_env("Linux", {{"XDG_CONFIG_HOME", "/xdg/cfg"}}),
         fs::path("/home/user/.local/share/ZerivoOCR")},
        {make_env("FreeBSD", {{"XDG_DATA_HOME", "/x"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlatformAdapter(c.env).get_data_dir(), c.dir) << c.env.os_name;
    }
}

TEST(PlatformAdapter, LogAndTestFilePaths) {
    struct Case {
        PlatformEnvironment env;
        fs::path log, test_file;
    };
    auto bundle = make_env("Darwin", {}, /*packaged=*/true);
    bundle.program_dir = "/Applications/Zerivo.app/Contents/MacOS";
    // In a bundle the log goes two levels above the program folder: Zerivo.app/Contents/MacOS
    // leads to Zerivo.app/zerivo.log, and /work/dir plays no part. The test image is a bare
    // relative name except on macOS, where it sits in the home folder.
    const std::vector<Case> cases{
        // Windows follows the working directory, not the program's folder.
        {make_env("Windows", {{"APPDATA", "/a"}}), "/work/dir/zerivo.log", "test_tesseract.png"},
        {make_env("Darwin"), "/work/dir/zerivo.log", "/home/user/test_tesseract.png"},
        {bundle, "/Applications/Zerivo.app/zerivo.log", "/home/user/test_tesseract.png"},
        {make_env("Linux"), "/work/dir/zerivo.log", "test_tesseract.png"},
        {make_env("SunOS"), "/work/dir/zerivo.log", "test_tesseract.png"},
    };
    for (const auto& c : cases) {
        PlatformAdapter adapter(c.env);
        EXPECT_EQ(adapter.get_log_file_path(), c.log) << c.env.os_name;
        EXPECT_EQ(adapter.get_test_file_path(), c.test_file) << c.env.os_name;
    }
}

TEST(PlatformAdapter, ABundleKeepsItsShippedFilesInContentsResources) {
    auto bundle = make_env("Darwin", {}, /*packaged=*/true);
    bundle.program_dir = "/Applications/Zerivo.app/Contents/MacOS";
    const PlatformAdapter adapter(bundle);
    EXPECT_EQ(adapter.resource_root(), fs::path("/Applications/Zerivo.app/Contents/Resources"));
    // With no argument the search starts from resource_root(), so the first candidate lies under
    // Contents/Resources rather than beside the executable in Contents/MacOS.
    EXPECT_EQ(adapter.get_tesseract_paths().front(),
              fs::path("/Applications/Zerivo.app/Contents/Resources/tesseract/tesseract"));
    EXPECT_EQ(adapter.get_log_file_path(), fs::path("/Applications/Zerivo.app/zerivo.log"));
    EXPECT_EQ(adapter.get_config_dir(), fs::path("/home/user/Library/Preferences/ZerivoOCR"));
    EXPECT_EQ(adapter.get_data_dir(), fs::path("/home/user/Library/Application Support/ZerivoOCR"));
    // Outside a bundle the executable's folder holds them.
    auto plain = make_env("Darwin");
    EXPECT_EQ(PlatformAdapter(plain).resource_root(), plain.program_dir);
}

TEST(PlatformAdapter, TesseractCandidatesInSearchOrder) {
    // Ends in Contents/MacOS so that the macOS candidates derived from parent folders show: one
    // level up gives /r/app/Contents, two levels up /r/app/Resources.
    const fs::path root = "/r/app/Contents/MacOS";
    using Paths = std::vector<fs::path>;
    // Comparing whole vectors pins order and length as well as content; a reordered list would
    // change which installation is tried first.
    EXPECT_EQ(PlatformAdapter(make_env("Windows")).get_tesseract_paths(root),
              (Paths{root / "tesseract" / "tesseract.exe", root / "tesseract.exe"}));
    EXPECT_EQ(PlatformAdapter(make_env("Darwin")).get_tesseract_paths(root),
              (Paths{"/r/app/Contents/MacOS/tesseract/tesseract", "/r/app/Contents/MacOS/tesseract",
                     "/r/app/Contents/tesseract/tesseract", "/r/app/Resources/tesseract/tesseract",
                     "/r/app/Resources/tesseract", "/usr/local/bin/tesseract",
                     "/opt/homebrew/bin/tesseract", "/usr/bin/tesseract"}));
    // The Linux list holds fixed system locations and takes nothing from root.
    EXPECT_EQ(PlatformAdapter(make_env("Linux")).get_tesseract_paths(root),
              (Paths{"/usr/local/bin/tesseract", "/usr/bin/tesseract"}));
    // An unknown system yields an empty list, so front() must not be called on it.
    EXPECT_TRUE(PlatformAdapter(make_env("Haiku")).get_tesseract_paths(root).empty());
    // Without an argument the resource root (the executable's folder) is used.
    EXPECT_EQ(PlatformAdapter(make_env("Windows")).get_tesseract_paths().front(),
              fs::path("/opt/zerivo/bin") / "tesseract" / "tesseract.exe");
}

TEST(PlatformAdapter, TesseractPathValidationPerSystem) {
    ScratchDir scratch;
    // Each file gets its own folder, so tesseract.exe and Tesseract.EXE stay two files even on a
    // file system that ignores case.
    const auto exe = scratch.file("a/tesseract.exe");
    const auto upper = scratch.file("b/Tesseract.EXE");
    const auto my = scratch.file("c/mytesseract.exe");
    const auto mac = scratch.file("d/tesseract");
    const auto other = scratch.file("e/ocr-engine");
    const auto folder = scratch.dir("f/tesseract");
    const auto missing = scratch.root() / "nothing" / "tesseract";

    struct Case {
        std::string os;
        fs::path path;
        bool valid;
    };
    // Windows compares the end of the path, case included: mytesseract.exe passes and
    // Tesseract.EXE fails. macOS wants a regular file named exactly tesseract. Linux and unknown
    // systems take any regular file, whatever its name, and need no execute permission.
    const std::vector<Case> cases{
        {"Windows", exe, true},    {"Windows", upper, false}, {"Windows", my, true},
        {"Windows", mac, false},   {"Windows", "", false},    {"Darwin", mac, true},
        {"Darwin", folder, false}, {"Darwin", exe, false},    {"Darwin", missing, false},
        {"Linux", other, true},    {"Linux", folder, false},  {"Linux", missing, false},
        {"OpenBSD", upper, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlatformAdapter(make_env(c.os)).is_valid_tesseract_path(c.path), c.valid)
            << c.os << " " << c.path;
    }

    // A macOS candidate that is a folder is found by an existence search but refused here.
    auto env = make_env("Darwin");
    // With f as the root, candidate 0 is f/tesseract/tesseract and candidate 1 is f/tesseract, the
    // folder created above.
    const auto candidates = PlatformAdapter(env).get_tesseract_paths(scratch.root() / "f");
    EXPECT_TRUE(fs::exists(candidates[1]));
    EXPECT_FALSE(PlatformAdapter(env).is_valid_tesseract_path(candidates[1]));
}

TEST(PlatformAdapter, TesseractFileRulesPerSystem) {
    struct Case {
        std::string os, suffix, name;
        bool repair;
    };
    // An empty string means no demand on the name, which matches validation accepting ocr-engine
    // on Linux. Only macOS asks for the execute bit to be repaired.
    const std::vector<Case> cases{
        {"Windows", "tesseract.exe", "", false},
        {"Darwin", "", "tesseract", true},
        {"Linux", "", "", false},
        {"NetBSD", "", "", false},
    };
    for (const auto& c : cases) {
        const TesseractFileRules rules = PlatformAdapter(make_env(c.os)).tesseract_file_rules();
        EXPECT_EQ(rules.required_suffix, c.suffix) << c.os;
        EXPECT_EQ(rules.required_name, c.name) << c.os;
        EXPECT_EQ(rules.repair_execute_bit, c.repair) << c.os;
    }
}

TEST(PlatformAdapter, BundleIsAMacosContentsMacosFolder) {
    struct Case {
        std::string os;
        fs::path program_dir;
        bool bundle;
    };
    // Both the system and the last two folders must match: MacOS directly under Zerivo.app is not
    // enough, and neither is the full layout on Linux.
    const std::vector<Case> cases{
        {"Darwin", "/Applications/Zerivo.app/Contents/MacOS", true},
        {"Darwin", "/Applications/Zerivo.app/MacOS", false},
        {"Darwin", "/opt/zerivo/bin", false},
        {"Linux", "/Applications/Zerivo.app/Contents/MacOS", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zerivo::platform::runs_from_bundle(c.os, c.program_dir), c.bundle)
            << c.os << " " << c.program_dir;
    }
}
