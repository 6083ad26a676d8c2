/*
 * Finds a usable Tesseract program, proves that it works and hands its path to the recognition
 * engine. The automatic route takes the configured path, or else the first default candidate that
 * exists, and passes it through a chain of checks that stops at the first failure. The manual
 * route checks a path chosen by the user more briefly, with a run that prints the version, and
 * reports through message boxes. Both routes end in the shared engine configuration, which
 * receives the program path and its data folder together. Settings, log, boxes and status are
 * reached through optional callbacks in the context, so each is tested before use.
 */
#include "recognition/tesseract_manager.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <cctype>
#include <exception>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "core/process_runner.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "recognition/recognizers.h"

namespace zerivo {

namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a file system error, such as a folder that may not be read, from
// throwing; such a path counts as absent.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// For a result that is not ok. A process that did not run to its end has no meaningful exit code,
// so the runner's own error text is used. Otherwise the code is joined with the stripped error
// output, as in "exit status 1: cannot open file", or stands alone when that output is blank.
std::string process_error(const ProcessResult& r) {
    if (!r.started || r.timed_out || r.crashed) {
        return r.error_text.empty() ? std::string("could not run") : r.error_text;
    }
    std::string why = "exit status " + std::to_string(r.exit_code);
    const std::string err = strip_text(r.err);
    if (!err.empty()) {
        why += ": " + err;
    }
    return why;
}

// The second word of "tesseract v3.05 ..." when the output names the program; else absent.
std::optional<std::string> version_word(const std::string& output) {
    // Requiring the name keeps the output of some other program that accepts --version from being
    // read as a Tesseract version.
    const std::string text = strip_text(output);
    if (lower_text(text).find("tesseract") == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream in(text);
    std::string first;
    std::string second;
    if (!(in >> first >> second)) {
        return std::nullopt;
    }
    return second;
}

// Folder that holds `p`'s last component, tolerating a trailing separator.
fs::path parent_of(const fs::path& p) {
    // Both "/a/b" and "/a/b/" give "/a": the trailing separator leaves an empty file name, so one
    // extra step up is taken first.
    fs::path n = p.lexically_normal();
    if (!n.has_filename()) {
        n = n.parent_path();
    }
    return n.parent_path();
}

}  // namespace

// A context without an engine configuration gets a fresh one here, which is why use_engine can
// dereference the pointer without a test.
TesseractManager::TesseractManager(TesseractManagerContext context) : ctx_(std::move(context)) {
    if (!ctx_.engine) {
        ctx_.engine = std::make_shared<TesseractEngineConfig>();
    }
}

void TesseractManager::log(const std::string& line) const {
    if (ctx_.log) {
        ctx_.log(line);
    }
}

void TesseractManager::box(const std::string& title, const std::string& text) const {
    if (ctx_.message_box) {
        ctx_.message_box(title, text);
    }
}

// A callback given in the context replaces the built-in rule entirely; without one, any regular
// file passes.
bool TesseractManager::is_valid_path(const std::string& path) const {
    if (ctx_.is_valid_tesseract_path) {
        return ctx_.is_valid_tesseract_path(path);
    }
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(platform::path_from_utf8(path), ec);
}

void TesseractManager::use_engine(const std::string& path) {
    ctx_.engine->set(path, find_tessdata_dir(path));
}

// Returns the first candidate that exists, or an empty string when there is none or something
// throws. As a side effect it points TESSDATA_PREFIX at a data folder.
std::string TesseractManager::get_default_tesseract_path() {
    try {
        const std::vector<std::string> candidates =
            ctx_.get_tesseract_paths ? ctx_.get_tesseract_paths(ctx_.resource_root, ctx_.app_root)
                                     : std::vector<std::string>{};
        std::string found;
        for (const auto& c : candidates) {
            if (!c.empty() && path_exists(platform::path_from_utf8(c))) {
                found = c;
                break;
            }
        }
        if (found.empty()) {
            return {};
        }
        const fs::path root = platform::path_from_utf8(ctx_.resource_root);
        // In order of preference: the folder beside the program comes first, then the resource
        // folders, then the system-wide ones. With a root of "/a/b/c" the fourth entry is
        // "/a/Resources/tesseract/tessdata".
        const std::vector<fs::path> data_dirs{
            parent_of(platform::path_from_utf8(found)) / "tessdata",
            root / "tessdata",
            root / "tesseract" / "tessdata",
            parent_of(parent_of(root)) / "Resources" / "tesseract" / "tessdata",
            "/usr/local/share/tessdata",
            "/opt/homebrew/share/tessdata",
        };
        for (const auto& d : data_dirs) {
            // Only the first existing folder is used. When none exists the variable keeps whatever
            // value it had, and the program path is still returned.
            if (path_exists(d)) {
                // Read by the engine's own program too, which may not read UTF-8.
                qputenv("TESSDATA_PREFIX", QByteArray::fromStdString(platform::path_to_utf8(
                                               platform::portable_spelling(d))));
                break;
            }
        }
        return found;
    } catch (const std::exception&) {
        return {};
    }
}

bool TesseractManager::check_tesseract_availability() {
    std::string path = ctx_.get_tesseract_path ? ctx_.get_tesseract_path() : std::string();
    if (path.empty()) {
        path = get_default_tesseract_path();
        if (path.empty()) {
            log("Tesseract OCR未配置");
            return false;
        }
        // Only a path found by default is stored and saved; one that came from the settings is
        // already there.
        if (ctx_.set_tesseract_path) {
            ctx_.set_tesseract_path(path);
        }
        if (ctx_.defer_save) {
            ctx_.defer_save();
        }
    }
    try {
        return check_steps(path);
    } catch (const std::exception& e) {
        log(std::string("Tesseract检测发生未知错误: ") + e.what());
        return false;
    }
}

// The checks run from cheap to costly, and each relies on the ones before it: the file must exist
// before it is made executable, and be executable before it is run. Returns true only when all
// have passed.
bool TesseractManager::check_steps(const std::string& path) {
    // Path.
    if (path.empty()) {
        log("Tesseract路径未配置");
        return false;
    }
    const fs::path p = platform::path_from_utf8(path);
    if (!path_exists(p)) {
        log("Tesseract路径不存在: " + path);
        return false;
    }
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) {
        log("Tesseract路径不是文件: " + path);
        return false;
    }

    // Executable.
    if (!is_valid_path(path)) {
        log("Tesseract路径不是有效可执行文件: " + path);
        return false;
    }
    if (ctx_.tesseract_rules.repair_execute_bit &&
        !QFileInfo(QString::fromStdString(path)).isExecutable()) {
        log("Tesseract文件缺少执行权限，尝试修复: " + path);
        ProcessOptions po;
        po.timeout_seconds = CHECK_TIME_LIMIT_SECONDS;
        const ProcessResult r = run_process("chmod", {"+x", path}, po);
        if (!r.ok()) {
            log("添加执行权限失败: " + process_error(r));
            return false;
        }
        log("成功添加执行权限");
    }

    // Version.
    {
        ProcessOptions po;
        po.timeout_seconds = CHECK_TIME_LIMIT_SECONDS;
        const ProcessResult r = run_process(path, {"--version"}, po);
        if (!r.ok()) {
            log("版本检查失败: " + process_error(r));
            return false;
        }
        if (const auto word = version_word(r.out)) {
            std::string v = *word;
            // "v3.05" becomes "3.05", then "3", and is refused as below 4; "5.3.0" gives 5 and
            // passes. Output without a readable major number is not refused here, and the
            // recognition run below decides.
            v.erase(0, v.find_first_not_of('v'));
            const auto major = parse_whole_number(v.substr(0, v.find('.')));
            if (major && *major < 4) {
                log("Tesseract版本太旧 (" + *word + ")，建议使用4.x或更高版本");
                return false;
            }
        }
    }

    // Recognition of a small blank image.
    use_engine(path);
    {
        const std::string test_file =
            ctx_.get_test_file_path ? ctx_.get_test_file_path() : std::string("test_tesseract.png");
        // Failures are collected instead of returned at once, so that the test image is removed on
        // every route out of this block.
        std::string failure;
        try {
            const cv::Mat white(30, 100, CV_8UC3, cv::Scalar(255, 255, 255));
            if (!cv::imwrite(test_file, white)) {
                failure = "could not write " + test_file;
            } else {
                ProcessOptions po;
                po.timeout_seconds = CHECK_TIME_LIMIT_SECONDS;
                // Only the exit status counts, since a blank image holds no text to compare. The
                // run also shows that the "eng" language data can be loaded, which --version does
                // not.
                const ProcessResult r = run_process(path, {test_file, "stdout", "-l", "eng"}, po);
                if (!r.ok()) {
                    failure = process_error(r);
                }
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (path_exists(platform::path_from_utf8(test_file))) {
            std::error_code rm;
            // remove also returns false when the file is already gone, without setting the error
            // code; only a real error is logged.
            if (!fs::remove(platform::path_from_utf8(test_file), rm) && rm) {
                log("清理测试文件失败: " + rm.message());
            }
        }
        if (!failure.empty()) {
            log("功能测试失败: " + failure);
            return false;
        }
    }

    if (ctx_.tesseract_path_var) {
        if (auto var = ctx_.tesseract_path_var()) {
            var->set(path);
        }
    }
    log("Tesseract OCR引擎就绪: " + path);
    return true;
}

// Nothing is stored until every check has passed, so a refused path leaves the settings and the
// engine as they were.
void TesseractManager::set_tesseract_path(const std::string& chosen_path) {
    try {
        const std::string path = strip_text(chosen_path);
        if (path.empty()) {
            box("警告", "请输入有效的Tesseract路径！");
            return;
        }
        const fs::path p = platform::path_from_utf8(path);
        if (!path_exists(p)) {
            box("警告", "指定的路径不存在！");
            return;
        }
        const platform::TesseractFileRules& rules = ctx_.tesseract_rules;
        if (const std::string& suffix = rules.required_suffix; !suffix.empty()) {
            // The length is compared first because the unsigned subtraction would wrap round for a
            // path shorter than the suffix.
            if (path.size() < suffix.size() ||
                path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
                box("警告", "请指定" + suffix + "可执行文件！");
                return;
            }
        }
        if (!rules.required_name.empty()) {
            // Appending "x" and taking the parent gives the path's own last component, even when
            // the path ends in a separator: "/a/b/" yields "b".
            if (parent_of(p / "x").filename() != platform::path_from_utf8(rules.required_name)) {
                box("警告", "请指定" + rules.required_name + "可执行文件！");
                return;
            }
        }
        ProcessOptions po;
        po.timeout_seconds = SET_PATH_TIME_LIMIT_SECONDS;
        const ProcessResult r = run_process(path, {"--version"}, po);
        if (!r.ok()) {
            // Whatever kept it from answering (missing, not executable, a folder, a hang, an
            // error status), the user is told the path is unusable.
            box("警告", "无法使用指定的Tesseract路径！");
            return;
        }
        if (ctx_.set_tesseract_path) {
            ctx_.set_tesseract_path(path);
        }
        use_engine(path);
        if (ctx_.set_tesseract_available) {
            ctx_.set_tesseract_available(true);
        }
        log("已设置Tesseract路径: " + path);
        if (ctx_.status_var) {
            if (auto status = ctx_.status_var()) {
                status->set("就绪");
            }
        }
        box("成功", "Tesseract路径设置成功！");
        if (ctx_.defer_save) {
            ctx_.defer_save();
        }
    } catch (const std::exception& e) {
        log(std::string("设置Tesseract路径失败: ") + e.what());
    }
}

}  // namespace zerivo
