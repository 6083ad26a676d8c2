#pragma once
// Reading text with Tesseract. Two engines give the same two outputs for the same image: the
// plain text and the word table (one row per page, block, paragraph, line and word, in
// Tesseract's order). The library engine keeps one initialised Tesseract per thread, language
// and option set; the executable engine runs the configured program once per read.

#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/log.h"

namespace tesseract {
class TessBaseAPI;
}

namespace zerivo {

// One row of Tesseract's TSV word table. Rows above word level carry an empty text.
struct OcrWord {
    int level = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::string text;
    bool operator==(const OcrWord&) const = default;
};

// The option strings ("--psm 6 --oem 3 -c name=value") as structured values, so that both
// engines apply exactly the same settings and nothing is ever passed through a shell.
struct OcrOptions {
    int psm = 3;
    int oem = 3;
    std::map<std::string, std::string> variables;
    bool operator<(const OcrOptions& o) const {
        return std::tie(psm, oem, variables) < std::tie(o.psm, o.oem, o.variables);
    }
    bool operator==(const OcrOptions&) const = default;
};

// Parses "--psm N", "--oem N" and "-c name=value" tokens; anything else gives absent.
std::optional<OcrOptions> parse_ocr_options(const std::string& config);

// Parses TSV output (with or without its header line) into rows.
std::vector<OcrWord> parse_tsv(const std::string& tsv);

// Language codes are file names inside the language-data folder ("eng", "chi_sim",
// "eng+chi_sim"); anything with other characters could name a file elsewhere.
bool is_valid_language_code(const std::string& lang);

// Which Tesseract all reads use. Set on the GUI thread, read by every worker.
class TesseractEngineConfig {
public:
    void set(std::string executable, std::string tessdata_dir);
    std::string executable() const;
    // Empty: the library's own default (TESSDATA_PREFIX or its compiled-in folder).
    std::string tessdata_dir() const;

private:
    mutable std::mutex mutex_;
    std::string executable_;
    std::string tessdata_dir_;
};

// The language-data folder the given executable uses: the folder its --list-langs names,
// else TESSDATA_PREFIX when that is a folder, else empty.
std::string find_tessdata_dir(const std::string& executable);

class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    // Accepts grey CV_8UC1, RGB CV_8UC3 and RGBA CV_8UC4 images. On failure gives absent and,
    // when `error` is given, the reason. A stop of the reading thread (platform/thread_stop.h) ends
    // a read at once, also one under way: absent, with the reason "stopped".
    virtual std::optional<std::string> read_text(const cv::Mat& image, const std::string& lang,
                                                 const OcrOptions& options,
                                                 std::string* error = nullptr) = 0;
    virtual std::optional<std::vector<OcrWord>> read_words(const cv::Mat& image,
                                                           const std::string& lang,
                                                           const OcrOptions& options,
                                                           std::string* error = nullptr) = 0;
};

// In-process Tesseract. Thread-safe: each thread keeps its own engines.
class LibraryOcrEngine final : public OcrEngine {
public:
    // A read still running after this long is given up (absent), so that even a read nothing
    // stops cannot hold its worker; screen regions read in well under a second.
    static constexpr int READ_DEADLINE_MS = 15000;

    explicit LibraryOcrEngine(std::shared_ptr<const TesseractEngineConfig> config,
                              int read_deadline_ms = READ_DEADLINE_MS);
    std::optional<std::string> read_text(const cv::Mat& image, const std::string& lang,
                                         const OcrOptions& options,
                                         std::string* error = nullptr) override;
    std::optional<std::vector<OcrWord>> read_words(const cv::Mat& image, const std::string& lang,
                                                   const OcrOptions& options,
                                                   std::string* error = nullptr) override;
    // Whether this thread can get an engine for the language (initialising it if needed).
    bool can_load(const std::string& lang, const OcrOptions& options, std::string* error = nullptr);
    // How many engines the threads of this process have initialised so far (a few tenths of a
    // second each); a thread that reads again with the same settings initialises none.
    static long long loads();

private:
    std::string tessdata() const;
    tesseract::TessBaseAPI* engine_for(const cv::Mat& image, const std::string& lang,
                                       const OcrOptions& options, std::string* error) const;

    std::shared_ptr<const TesseractEngineConfig> config_;
    int read_deadline_ms_;
};

// The configured executable, run once per read on a temporary PNG file.
class ExecutableOcrEngine final : public OcrEngine {
public:
    // A read that takes longer than this is abandoned, so that a hung engine cannot hold a
    // worker forever.
    static constexpr double READ_TIME_LIMIT_SECONDS = 120.0;

    explicit ExecutableOcrEngine(std::shared_ptr<const TesseractEngineConfig> config);
    std::optional<std::string> read_text(const cv::Mat& image, const std::string& lang,
                                         const OcrOptions& options,
                                         std::string* error = nullptr) override;
    std::optional<std::vector<OcrWord>> read_words(const cv::Mat& image, const std::string& lang,
                                                   const OcrOptions& options,
                                                   std::string* error = nullptr) override;

private:
    std::optional<std::string> run(const cv::Mat& image, const std::string& lang,
                                   const OcrOptions& options, bool tsv, std::string* error);
    std::shared_ptr<const TesseractEngineConfig> config_;
};

// The program's engine: the library, and the executable for a language whose data the library
// cannot load. The first such failure per language is logged.
class DefaultOcrEngine final : public OcrEngine {
public:
    explicit DefaultOcrEngine(std::shared_ptr<const TesseractEngineConfig> config,
                              LogFn log = null_log());
    std::optional<std::string> read_text(const cv::Mat& image, const std::string& lang,
                                         const OcrOptions& options,
                                         std::string* error = nullptr) override;
    std::optional<std::vector<OcrWord>> read_words(const cv::Mat& image, const std::string& lang,
                                                   const OcrOptions& options,
                                                   std::string* error = nullptr) override;

private:
    OcrEngine& choose(const std::string& lang, const OcrOptions& options);

    std::shared_ptr<const TesseractEngineConfig> config_;
    LibraryOcrEngine library_;
    ExecutableOcrEngine executable_;
    LogFn log_;
    std::mutex logged_mutex_;
    std::map<std::string, bool> fallback_logged_;
};

// The library reads with one OpenMP thread only when this is in the environment before the
// library loads; the program restarts itself with it when it is missing.
inline constexpr const char* OMP_THREAD_LIMIT_VARIABLE = "OMP_THREAD_LIMIT";
bool ocr_thread_limit_in_effect();
// Whether the Tesseract library this program is built with runs OpenMP threads (a build fact:
// Debian's does, the Windows build's does not), and so needs the variable above at load.
bool ocr_library_uses_openmp();

}  // namespace zerivo
