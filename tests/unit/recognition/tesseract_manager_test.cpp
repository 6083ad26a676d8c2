// The engine check and the settings-page path change, against fake engines written here as
// small shell scripts into a temporary folder.

#include <gtest/gtest.h>

#include <fstream>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "recognition/tesseract_manager.h"
#include "recognition_test_support.h"

namespace zerivo {
namespace {

namespace fs = std::filesystem;

// The engine naming rules of the three systems, as the path rules give them.
const platform::TesseractFileRules WINDOWS_RULES{"tesseract.exe", "", false};
// The last value is repair_execute_bit. The name makes the settings-page change refuse a path such
// as a plain folder before anything is run.
const platform::TesseractFileRules MACOS_RULES{"", "tesseract", true};
// Default rules ask for no particular file name and repair nothing, so an unsuitable path is found
// out later, when it is run.
const platform::TesseractFileRules LINUX_RULES{};

class TesseractManagerTest : public ::testing::Test {
protected:
    // A fake engine: prints `version` for --version and `text` for a read (exit codes given).
    std::string fake_engine(const std::string& name, const std::string& version,
                            int version_status = 0, int read_status = 0, bool executable = true) {
        const fs::path p = dir.path() / name;
        // The name may contain folders, such as "bad/tesseract", which gives each fake engine its
        // own place.
        fs::create_directories(p.parent_path());
        // The stream closes at the end of this statement, so the script is complete and no longer
        // open for writing when it is started. The version text goes between single quotes in the
        // script and so must not contain one. Asking for the language list fails, so a fake engine
        // never names a language folder that way.
        std::ofstream(p) << "#!/bin/sh\n"
                         << "if [ \"$1\" = --version ]; then printf '%s\\n' '" << version
                         << "'; exit " << version_status << "; fi\n"
                         << "if [ \"$1\" = --list-langs ]; then exit 1; fi\n"
                         << "echo read; exit " << read_status << "\n";
        // Replaces the permissions outright. Without the execute bit the file can be read but not
        // started.
        fs::permissions(
            p, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        return p.string();
    }

    // Rules, candidates and the validity check are handed over here, so a test must set them
    // before calling this. The path, the test picture's name and the text variables are read
    // through the fixture at call time, and what the manager reports lands in the fixture's
    // fields. An empty argument means that no path is configured.
    TesseractManager make(std::string configured = {}) {
        path = std::move(configured);
        TesseractManagerContext ctx;
        ctx.tesseract_rules = rules;
        ctx.resource_root = dir.str("app");
        ctx.app_root = dir.str("app");
        ctx.get_tesseract_paths = candidates;
        ctx.is_valid_tesseract_path = is_valid;
        ctx.get_test_file_path = [this] { return test_file; };
        ctx.get_tesseract_path = [this] { return path; };
        ctx.set_tesseract_path = [this](const std::string& p) { path = p; };
        ctx.set_tesseract_available = [this](bool on) { available = on; };
        ctx.tesseract_path_var = [this] { return path_var; };
        ctx.status_var = [this] { return status_var; };
        ctx.defer_save = [this] { ++saves; };
        ctx.message_box = [this](const std::string& title, const std::string& text) {
            boxes.push_back(title + ": " + text);
        };
        ctx.engine = engine;
        ctx.log = [this](const std::string& line) { log.push_back(line); };
        return TesseractManager(std::move(ctx));
    }

    // Declared first because the test picture's path below is built from it during initialisation.
    test::TempDir dir;
    // The dispatcher is built on the clock and the text variables on the dispatcher, so these have
    // to stay in this order.
    VirtualClock clock;
    ManualDispatcher dispatcher{clock};
    platform::TesseractFileRules rules = LINUX_RULES;
    // Stays empty unless a test sets it, as does the validity check below.
    std::function<std::vector<std::string>(const std::string&, const std::string&)> candidates;
    std::function<bool(const std::string&)> is_valid;
    std::string test_file = dir.str("test_tesseract.png");
    std::string path;
    bool available = false;
    int saves = 0;
    TextVarPtr path_var = TextVar::create(dispatcher, "");
    TextVarPtr status_var = TextVar::create(dispatcher, "Tesseract未配置");
    // Shared by every manager a test makes, so its values carry over from one loop round to the
    // next.
    std::shared_ptr<TesseractEngineConfig> engine = std::make_shared<TesseractEngineConfig>();
    std::vector<std::string> log;
    std::vector<std::string> boxes;
};

TEST_F(TesseractManagerTest, VersionTestOnWhatTheEnginePrints) {
    struct Case {
        std::string version_output;
        bool ready;
        std::string last_log;
    };
    // An engine is refused only when its answer gives a version below 4, with or without a leading
    // "v". Output that cannot be read as a version passes, and the trial read then decides.
    const std::vector<Case> cases{
        {"tesseract v3.05.02", false, "Tesseract版本太旧 (v3.05.02)，建议使用4.x或更高版本"},
        {"tesseract 3", false, "Tesseract版本太旧 (3)，建议使用4.x或更高版本"},
        {"tesseract 5.3.0", true, ""},
        {"tesseract", true, ""},  // one word: nothing to compare
        {"Tesseract vNext", true, ""},
        {"hello 1.0", true, ""},  // does not name the program
    };
    // Gives each case its own folder, so no case runs a script left by another.
    int n = 0;
    for (const auto& c : cases) {
        log.clear();
        const std::string exe =
            fake_engine("e" + std::to_string(n++) + "/tesseract", c.version_output);
        auto manager = make(exe);
        EXPECT_EQ(manager.check_tesseract_availability(), c.ready) << c.version_output;
        ASSERT_FALSE(log.empty());
        if (c.ready) {
            EXPECT_EQ(log.back(), "Tesseract OCR引擎就绪: " + exe);
            EXPECT_EQ(engine->executable(), exe);
            EXPECT_EQ(path_var->get(), exe);
        } else {
            EXPECT_EQ(log.back(), c.last_log);
        }
        // The picture written for the trial read must be gone whether the engine was accepted or
        // refused.
        EXPECT_FALSE(fs::exists(test_file));
    }
}

TEST_F(TesseractManagerTest, PathAndRunFailuresEachLogTheirStep) {
    const std::string folder = dir.str("folder");
    fs::create_directory(folder);
    const std::string missing = dir.str("missing/tesseract");
    const std::string bad_status = fake_engine("bad/tesseract", "tesseract 5.3.0", 2);
    const std::string no_exec = fake_engine("noexec/tesseract", "tesseract 5.3.0", 0, 0, false);
    const std::string read_fails = fake_engine("readfail/tesseract", "tesseract 5.3.0", 0, 1);
    struct Case {
        std::string path;
        std::string log_start;
    };
    // The cases follow the order of the checks: the path itself, then the version call, then the
    // trial read. For the script without an execute bit only the prefix is compared, because the
    // reason comes from the failed start. The last engine answers the version call and fails on
    // the read.
    const std::vector<Case> cases{
        {folder, "Tesseract路径不是文件: " + folder}, {missing, "Tesseract路径不存在: " + missing},
        {bad_status, "版本检查失败: exit status 2"},  {no_exec, "版本检查失败: "},
        {read_fails, "功能测试失败: exit status 1"},
    };
    for (const auto& c : cases) {
        log.clear();
        auto manager = make(c.path);
        EXPECT_FALSE(manager.check_tesseract_availability()) << c.path;
        ASSERT_FALSE(log.empty()) << c.path;
        EXPECT_EQ(log.back().rfind(c.log_start, 0), 0u) << log.back();
        EXPECT_FALSE(fs::exists(test_file)) << c.path;
    }
    // A failed check leaves the stored settings alone.
    EXPECT_EQ(saves, 0);
}

TEST_F(TesseractManagerTest, PlatformRuleRejectsTheFile) {
    const std::string exe = fake_engine("win/tesseract", "tesseract 5.3.0");
    // The fake engine would run perfectly well, so a refusal can only come from this rule.
    is_valid = [](const std::string& p) { return p.ends_with("tesseract.exe"); };
    auto manager = make(exe);
    EXPECT_FALSE(manager.check_tesseract_availability());
    // Comparing the whole log shows that the check stopped here, before any version or read
    // failure could be logged.
    EXPECT_EQ(log, std::vector<std::string>{"Tesseract路径不是有效可执行文件: " + exe});
}

TEST_F(TesseractManagerTest, MissingExecuteBitIsRepairedOnlyWhenTheRulesSaySo) {
    // Both rounds use the same kind of script without an execute bit, so the rules alone make the
    // difference. With repair the engine ends up ready; without it the version call fails.
    for (const auto& [name, case_rules] :
         {std::pair{"macos", MACOS_RULES}, std::pair{"windows", WINDOWS_RULES}}) {
        log.clear();
        rules = case_rules;
        const std::string exe =
            fake_engine(std::string(name) + "/tesseract", "tesseract 5.3.0", 0, 0, false);
        auto manager = make(exe);
        const bool ready = manager.check_tesseract_availability();
        if (rules.repair_execute_bit) {
            EXPECT_TRUE(ready);
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[0], "Tesseract文件缺少执行权限，尝试修复: " + exe);
            EXPECT_EQ(log[1], "成功添加执行权限");
        } else {
            EXPECT_FALSE(ready);
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].rfind("版本检查失败: ", 0), 0u) << log[0];
        }
    }
}

TEST_F(TesseractManagerTest, NoConfiguredPathTakesTheShippedEngineAndItsLanguageData) {
    const std::string shipped = fake_engine("app/tesseract/tesseract", "tesseract 5.3.0");
    fs::create_directory(dir.path() / "app" / "tesseract" / "tessdata");
    // The first candidate does not exist and has to be passed over for the second.
    candidates = [&](const std::string& root, const std::string&) {
        return std::vector<std::string>{root + "/nothing/tesseract", shipped};
    };
    // The check changes this variable for the whole process, so the old value is kept and put back
    // for later tests.
    const QByteArray old_prefix = qgetenv("TESSDATA_PREFIX");
    auto manager = make();
    EXPECT_TRUE(manager.check_tesseract_availability());
    EXPECT_EQ(path, shipped);
    // The engine that was found becomes the configured path and is saved once, so the search need
    // not be repeated.
    EXPECT_EQ(saves, 1);
    // The fake engine does not list its languages, so this folder comes from the tessdata
    // directory beside the executable.
    EXPECT_EQ(qgetenv("TESSDATA_PREFIX").toStdString(), dir.str("app/tesseract/tessdata"));
    // The library engine loads the same folder as the executable.
    EXPECT_EQ(engine->tessdata_dir(), dir.str("app/tesseract/tessdata"));
    qputenv("TESSDATA_PREFIX", old_prefix);
    // qgetenv returns an empty array both for an unset variable and for an empty one. An empty old
    // value is therefore restored by removing the variable.
    if (old_prefix.isEmpty()) {
        qunsetenv("TESSDATA_PREFIX");
    }
}

TEST_F(TesseractManagerTest, NothingConfiguredNorShipped) {
    candidates = [](const std::string& root, const std::string&) {
        return std::vector<std::string>{root + "/tesseract/tesseract"};
    };
    auto manager = make();
    // A candidate that does not exist is not returned, even if it is the only one. The result is
    // an empty string.
    EXPECT_EQ(manager.get_default_tesseract_path(), "");
    EXPECT_FALSE(manager.check_tesseract_availability());
    EXPECT_EQ(log, std::vector<std::string>{"Tesseract OCR未配置"});
    EXPECT_EQ(saves, 0);
}

TEST_F(TesseractManagerTest, RealEngineIsReadyAndItsLanguageFolderIsFound) {
    const std::string exe = test::installed_tesseract();
    if (exe.empty()) {
        // Ends the test here as skipped, since the checks below need a real engine and its English
        // data.
        GTEST_SKIP() << "Tesseract is not installed";
    }
    auto manager = make(exe);
    EXPECT_TRUE(manager.check_tesseract_availability());
    EXPECT_TRUE(fs::exists(fs::path(engine->tessdata_dir()) / "eng.traineddata"))
        << engine->tessdata_dir();
}

TEST_F(TesseractManagerTest, SetPathChecksLightlyAndReportsInBoxes) {
    const std::string old_engine = fake_engine("old/tesseract", "tesseract v3.05");
    const std::string broken = fake_engine("broken/tesseract", "tesseract 5.3.0", 1);
    const std::string folder = dir.str("folder");
    fs::create_directory(folder);
    struct Case {
        platform::TesseractFileRules rules;
        std::string chosen;
        std::string box;
    };
    // The refusals run from cheap to costly: blank after stripping, missing, wrong name for the
    // system, and last an engine that does not answer. The same folder is refused by name under
    // the macOS rules, but under the Linux rules only when it is run.
    const std::vector<Case> refused{
        {LINUX_RULES, "   ", "警告: 请输入有效的Tesseract路径！"},
        {LINUX_RULES, dir.str("nothing"), "警告: 指定的路径不存在！"},
        {WINDOWS_RULES, old_engine, "警告: 请指定tesseract.exe可执行文件！"},
        {MACOS_RULES, folder, "警告: 请指定tesseract可执行文件！"},
        {LINUX_RULES, broken, "警告: 无法使用指定的Tesseract路径！"},
        {LINUX_RULES, folder, "警告: 无法使用指定的Tesseract路径！"},
    };
    for (const auto& c : refused) {
        boxes.clear();
        rules = c.rules;
        // Starts from a known path so that the checks below can show a refused choice leaves it
        // unchanged. The rules are set first because make() takes them over.
        auto manager = make("/configured/before");
        manager.set_tesseract_path(c.chosen);
        EXPECT_EQ(boxes, std::vector<std::string>{c.box}) << c.chosen;
        EXPECT_EQ(path, "/configured/before");
        EXPECT_FALSE(available);
    }
    EXPECT_EQ(saves, 0);

    // A version-3 engine that answers is accepted here, unlike at start-up.
    boxes.clear();
    rules = LINUX_RULES;
    auto manager = make();
    // The spaces around the path are stripped, and the stripped form is what gets stored, logged
    // and given to the engine settings.
    manager.set_tesseract_path("  " + old_engine + " ");
    EXPECT_EQ(boxes, std::vector<std::string>{"成功: Tesseract路径设置成功！"});
    EXPECT_EQ(path, old_engine);
    EXPECT_EQ(engine->executable(), old_engine);
    EXPECT_TRUE(available);
    EXPECT_EQ(status_var->get(), "就绪");
    EXPECT_EQ(log.back(), "已设置Tesseract路径: " + old_engine);
    EXPECT_EQ(saves, 1);
}

}  // namespace
}  // namespace zerivo
