/*
 * Reads text and word boxes from images with Tesseract, through the linked library or through the
 * external program. The library way keeps initialised engines per thread, keyed by data folder,
 * language and options, so a repeated read skips the costly load; a progress monitor ends a read
 * on a stop request or a deadline. The program way writes a temporary PNG, runs the executable and
 * takes its output. Both turn Tesseract's TSV into words with the same parser and report failures
 * as an absent result plus a reason. The default engine tries the library first for each read and
 * falls back to the program when the language cannot be loaded.
 */
#include "recognition/ocr_engine.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <QDir>
#include <QTemporaryFile>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "core/clock.h"
#include "core/per_thread.h"
#include "core/process_runner.h"
#include "core/text.h"
#include "platform/thread_stop.h"
#include "platform/utf8_path.h"

namespace zerivo {

namespace {

// Callers may pass a null pointer when they do not want the reason; the text is then dropped.
void set_error(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
}

// Only 8-bit images with 1, 3 (RGB) or 4 (RGBA) channels can be read.
std::optional<std::string> check_image(const cv::Mat& image) {
    // Returns the reason for a refusal, or nullopt for an image that can be read. It runs before
    // an engine is looked up, so a bad image does not cause a load.
    if (image.empty() || image.cols <= 0 || image.rows <= 0) {
        return "empty image";
    }
    if (image.depth() != CV_8U ||
        (image.channels() != 1 && image.channels() != 3 && image.channels() != 4)) {
        return "unsupported image type " + std::to_string(image.type());
    }
    return std::nullopt;
}

// Joins everything in the options that shapes an engine. Mode 7, engine 3 and a variable a=b give
// "7|3|a=b".
std::string options_key(const OcrOptions& o) {
    std::string k = std::to_string(o.psm) + "|" + std::to_string(o.oem);
    for (const auto& [name, value] : o.variables) {
        k += "|" + name + "=" + value;
    }
    return k;
}

// ---- library engine: one initialised TessBaseAPI per thread, tessdata, language, options ----

struct ApiDeleter {
    // End() releases the language data and results before the object itself is deleted.
    void operator()(tesseract::TessBaseAPI* api) const {
        if (api) {
            api->End();
            delete api;
        }
    }
};
using ApiPtr = std::unique_ptr<tesseract::TessBaseAPI, ApiDeleter>;

// Engines live as long as their thread; a worker reuses them for every read.
PerThread<std::map<std::string, ApiPtr>> g_engines;
// Counts load attempts over all threads; it guards no other data, so relaxed order is enough.
std::atomic<long long> g_engine_loads{0};

// Finds or builds the calling thread's engine. The map of this thread owns it, so the pointer must
// not be deleted by the caller or handed to another thread. An engine enters the map only after
// the load and every variable succeeded; on an earlier return the smart pointer destroys it, and
// the next call tries again.
tesseract::TessBaseAPI* thread_engine(const std::string& tessdata, const std::string& lang,
                                      const OcrOptions& options, std::string* error) {
    if (!is_valid_language_code(lang)) {
        set_error(error, "invalid language code '" + lang + "'");
        return nullptr;
    }
    auto& engines = g_engines.get();
    // The language was checked above and cannot hold a line break, which keeps the parts of the
    // key apart. With the folder in the key, a changed data folder leads to a new engine instead
    // of the one loaded from the old folder.
    const std::string key = tessdata + '\n' + lang + '\n' + options_key(options);
    if (auto it = engines.find(key); it != engines.end()) {
        return it->second.get();
    }
    // Checked after the lookup, since an engine in the map has already passed. The value is cast
    // to Tesseract's enum below, so it must lie within 0 to 3.
    if (options.oem < 0 || options.oem > 3) {
        set_error(error, "invalid engine mode " + std::to_string(options.oem));
        return nullptr;
    }
    if (options.psm < 0 || options.psm >= tesseract::PSM_COUNT) {
        set_error(error, "invalid page segmentation mode " + std::to_string(options.psm));
        return nullptr;
    }
    ApiPtr api(new tesseract::TessBaseAPI());
    // Tesseract's diagnostics ("Estimating resolution as ...") would go to stderr on every read;
    // failures reach our log through the results instead. The setting is process-wide.
    static std::once_flag quiet;
    std::call_once(quiet, [&] { api->SetVariable("debug_file", "/dev/null"); });
    // Counted before Init, so a load that fails is counted too.
    g_engine_loads.fetch_add(1, std::memory_order_relaxed);
    // A null folder leaves the choice to Tesseract, which looks at TESSDATA_PREFIX and then at its
    // built-in place.
    const int rc = api->Init(tessdata.empty() ? nullptr : tessdata.c_str(), lang.c_str(),
                             static_cast<tesseract::OcrEngineMode>(options.oem));
    if (rc != 0) {
        set_error(error, "Failed loading language '" + lang + "'" +
                             (tessdata.empty() ? std::string() : " from " + tessdata));
        return nullptr;
    }
    // Set after Init, because Init resets Tesseract's settings and the mode would be lost.
    api->SetPageSegMode(static_cast<tesseract::PageSegMode>(options.psm));
    for (const auto& [name, value] : options.variables) {
        if (!api->SetVariable(name.c_str(), value.c_str())) {
            set_error(error, "unknown Tesseract variable " + name);
            return nullptr;
        }
    }
    // Taken before the move, which leaves the smart pointer empty.
    auto* raw = api.get();
    engines.emplace(key, std::move(api));
    // The engines of the thread that ends the program go before Tesseract's own static caches
    // (made during the first Init, so destroyed before objects made earlier): an exit handler
    // registered after them runs first.
    static std::once_flag exit_hook;
    std::call_once(exit_hook, [] { std::atexit([] { g_engines.clear_this_thread(); }); });
    return raw;
}

// Runs `body` on this thread's engine with the image set; clears the image afterwards.
template <class Body>
bool with_image(tesseract::TessBaseAPI* api, const cv::Mat& image, Body&& body) {
    // A view into a larger image has gaps between its rows, so it is copied into one block first.
    // The local holds the pixels until the body has finished.
    cv::Mat pixels = image.isContinuous() ? image : image.clone();
    api->SetImage(pixels.data, pixels.cols, pixels.rows, pixels.channels(),
                  static_cast<int>(pixels.step));
    const bool ok = body();
    // Drops the image and its results but keeps the loaded language, so the engine is ready for
    // the next read.
    api->Clear();
    return ok;
}

// Takes over an array that Tesseract made with new[] and the caller must free. Null becomes an
// empty string.
std::string take_text(char* text) {
    std::string s = text ? std::string(text) : std::string();
    delete[] text;
    return s;
}

// Tesseract's progress monitor for one read. Tesseract asks it before each word (each text line
// with the LSTM engine) and gives the read up when the reading thread is stopped or the
// deadline has passed; what it read so far is then no result. The layout analysis before the
// words is not covered; on a screen region it is short.
class ReadMonitor {
public:
    // Must be built on the thread that reads, because it takes that thread's stop token. The
    // deadline counts from here, so it is made after the engine has been loaded.
    explicit ReadMonitor(int deadline_ms)
        : stop_(platform::thread_stop()), deadline_ms_(deadline_ms) {
        monitor_.cancel = &ReadMonitor::stopped;
        monitor_.cancel_this = &stop_;
        monitor_.set_deadline_msecs(deadline_ms);
    }
    // Tesseract holds a pointer to the stop_ member; a copy would still point into the first
    // object.
    ReadMonitor(const ReadMonitor&) = delete;
    ReadMonitor& operator=(const ReadMonitor&) = delete;

    // The pointer is valid as long as this object, which must therefore outlive the Recognize
    // call.
    tesseract::ETEXT_DESC* get() { return &monitor_; }
    // Why a read that Tesseract gave up was cut short; absent when it failed for another reason.
    std::optional<std::string> cut_short() const {
        // The stop is asked first, so a read that was both stopped and late reports "stopped".
        if (stop_.stop_requested()) {
            return "stopped";
        }
        if (monitor_.deadline_exceeded()) {
            return "timed out after " + std::to_string(deadline_ms_) + " ms";
        }
        return std::nullopt;
    }

private:
    // Static because Tesseract takes a plain function pointer; the stop token comes back through
    // the untyped argument. True asks Tesseract to give up.
    static bool stopped(void* stop, int /*words*/) {
        return static_cast<const std::stop_token*>(stop)->stop_requested();
    }

    std::stop_token stop_;
    int deadline_ms_;
    tesseract::ETEXT_DESC monitor_;
};

// A read asked for by a thread already stopped is not started (nor an engine loaded for it).
bool stopped_before_read(std::string* error) {
    // On true the reason is already set and the caller returns at once.
    if (!platform::stop_requested()) {
        return false;
    }
    set_error(error, "stopped");
    return true;
}

}  // namespace

// Splits the line at white space and accepts "--psm N", "--oem N" and "-c name=value". An unknown
// word, a missing value or a bad number refuses the whole line. Quotes have no meaning, so a value
// cannot hold a space. "--psm 7 -c a=b" gives mode 7 and one variable, and the engine mode keeps
// its default.
std::optional<OcrOptions> parse_ocr_options(const std::string& config) {
    OcrOptions o;
    std::istringstream in(config);
    std::string tok;
    while (in >> tok) {
        std::string value;
        if (tok == "--psm" || tok == "--oem" || tok == "-c") {
            if (!(in >> value)) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        if (tok == "-c") {
            const auto eq = value.find('=');
            // A name is required, a value is not: "a=" sets an empty value. Only the first sign
            // splits, so "a=b=c" sets a to "b=c". A repeated name keeps its last value.
            if (eq == std::string::npos || eq == 0) {
                return std::nullopt;
            }
            o.variables[value.substr(0, eq)] = value.substr(eq + 1);
            continue;
        }
        // The range is not checked here; thread_engine does that before it builds an engine.
        const auto n = parse_int(value);
        if (!n) {
            return std::nullopt;
        }
        (tok == "--psm" ? o.psm : o.oem) = *n;
    }
    return o;
}

// Reads Tesseract's table of one row per page element. Rows of every level are kept with their
// level number, so a caller has to pick out the words. A row that cannot be read is skipped and
// the others still count; empty input gives an empty list.
std::vector<OcrWord> parse_tsv(const std::string& tsv) {
    std::vector<OcrWord> rows;
    std::istringstream in(tsv);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The program's output starts with a row of column names, which is no data.
        if (line.empty() || line.rfind("level\t", 0) == 0) {
            continue;
        }
        std::vector<std::string> cols;
        std::size_t start = 0;
        while (true) {
            // Empty fields are kept, because the columns are known by position: "a", tab, tab, "b"
            // gives three fields, the middle one empty.
            const auto tab = line.find('\t', start);
            cols.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) {
                break;
            }
            start = tab + 1;
        }
        // The height in column 9 is the last one needed, hence at least 10 columns.
        if (cols.size() < 10) {
            continue;
        }
        OcrWord w;
        const auto level = parse_int(cols[0]);
        const auto left = parse_int(cols[6]);
        const auto top = parse_int(cols[7]);
        const auto width = parse_int(cols[8]);
        const auto height = parse_int(cols[9]);
        if (!level || !left || !top || !width || !height) {
            continue;
        }
        w.level = *level;
        w.left = *left;
        w.top = *top;
        w.width = *width;
        w.height = *height;
        // The text is column 11. A row that ends earlier is kept with an empty text.
        w.text = cols.size() > 11 ? cols[11] : std::string();
        rows.push_back(std::move(w));
    }
    return rows;
}

// Accepts letters, digits, "_", "-" and "+", which joins languages as in "chi_sim+eng". The code
// becomes part of a data file's name and an argument of the program, so path separators, dots and
// white space are refused, and so is a leading "-" that would read as an option.
bool is_valid_language_code(const std::string& lang) {
    if (lang.empty()) {
        return false;
    }
    for (char c : lang) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return lang.front() != '-' && lang.front() != '+';
}

void TesseractEngineConfig::set(std::string executable, std::string tessdata_dir) {
    // Both values change under one lock, while worker threads may be asking for them.
    std::lock_guard lock(mutex_);
    executable_ = std::move(executable);
    tessdata_dir_ = std::move(tessdata_dir);
}

// Returns a copy made under the lock, so the caller's string is not touched by a later set().
std::string TesseractEngineConfig::executable() const {
    std::lock_guard lock(mutex_);
    return executable_;
}

std::string TesseractEngineConfig::tessdata_dir() const {
    std::lock_guard lock(mutex_);
    return tessdata_dir_;
}

// Asks the program first, since it names the folder it really uses, and then the environment. An
// empty result means that neither gave an existing folder. The program may run for up to 5
// seconds, so the call can block that long.
std::string find_tessdata_dir(const std::string& executable) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!executable.empty()) {
        ProcessOptions po;
        po.timeout_seconds = 5.0;
        const ProcessResult r = run_process(executable, {"--list-langs"}, po);
        if (r.ok()) {
            // "List of available languages in "/usr/share/tesseract-ocr/5/tessdata/" (4):"
            const std::string all = r.out + "\n" + r.err;
            // Both output streams are searched, as the heading may come on either.
            const auto marker = all.find("languages in \"");
            if (marker != std::string::npos) {
                // The marker is 14 characters long with its quote, so the folder's name begins
                // right behind it and ends before the next quote.
                const auto b = marker + 14;
                const auto e = all.find('"', b);
                if (e != std::string::npos) {
                    // The folder as Tesseract printed it: in the system's code page on a
                    // Windows whose code page is not UTF-8 (a Chinese folder in GBK).
                    const fs::path dir = platform::path_from_program_output(all.substr(b, e - b));
                    // The form with an error code reports an unreadable path as false instead of
                    // throwing.
                    if (!dir.empty() && fs::is_directory(dir, ec)) {
                        return platform::path_to_utf8(dir);
                    }
                }
            }
        }
    }
    // A variable that is set but empty counts as not set.
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
        if (fs::is_directory(platform::path_from_utf8(prefix), ec)) {
            return prefix;
        }
    }
    return {};
}

bool ocr_library_uses_openmp() {
    return ZERIVO_TESSERACT_OPENMP != 0;
}

// Looks at the environment of the running process; a value other than exactly "1" counts as no
// limit.
bool ocr_thread_limit_in_effect() {
    const char* v = std::getenv(OMP_THREAD_LIMIT_VARIABLE);
    return v && std::string(v) == "1";
}

// ---- LibraryOcrEngine ----

LibraryOcrEngine::LibraryOcrEngine(std::shared_ptr<const TesseractEngineConfig> config,
                                   int read_deadline_ms)
    : config_(std::move(config)), read_deadline_ms_(read_deadline_ms) {}

// Asked again for each read, so a newly configured folder takes effect at the next one. Without a
// configuration the folder is empty and Tesseract chooses.
std::string LibraryOcrEngine::tessdata() const {
    return config_ ? config_->tessdata_dir() : std::string();
}

// This thread's engine for a read of `image`; nullptr (with the reason) for an image it cannot
// read or an engine that cannot be made.
tesseract::TessBaseAPI* LibraryOcrEngine::engine_for(const cv::Mat& image, const std::string& lang,
                                                     const OcrOptions& options,
                                                     std::string* error) const {
    // The image comes first: its reason is reported even when the language is wrong too.
    if (auto bad = check_image(image)) {
        set_error(error, *bad);
        return nullptr;
    }
    return thread_engine(tessdata(), lang, options, error);
}

long long LibraryOcrEngine::loads() {
    return g_engine_loads.load(std::memory_order_relaxed);
}

// Answers by really loading the engine, which then stays in this thread's map. A read with the
// same settings on the same thread finds it there and does not load again. Exceptions become false
// with their text as the reason.
bool LibraryOcrEngine::can_load(const std::string& lang, const OcrOptions& options,
                                std::string* error) {
    try {
        return thread_engine(tessdata(), lang, options, error) != nullptr;
    } catch (const std::exception& e) {
        set_error(error, e.what());
        return false;
    }
}

// An empty text and an absent one differ: empty means that nothing was recognised, absent that the
// read was refused, stopped, timed out or failed. Exceptions end here as an absent result, so a
// worker does not have to catch them.
std::optional<std::string> LibraryOcrEngine::read_text(const cv::Mat& image,
                                                       const std::string& lang,
                                                       const OcrOptions& options,
                                                       std::string* error) {
    try {
        if (stopped_before_read(error)) {
            return std::nullopt;
        }
        auto* api = engine_for(image, lang, options, error);
        if (!api) {
            return std::nullopt;
        }
        // Stays absent unless the body below fills it, which is how a read cut short reaches the
        // caller.
        std::optional<std::string> text;
        with_image(api, image, [&] {
            // Made inside the body, so the time to load the engine does not use up the deadline.
            ReadMonitor monitor(read_deadline_ms_);
            // Recognition is run explicitly so that the monitor applies; the text call below then
            // uses its results.
            if (api->Recognize(monitor.get()) != 0) {
                if (auto why = monitor.cut_short()) {
                    set_error(error, *why);
                    return false;
                }
                // A page that cannot be laid out reads as no text, as Tesseract's own text
                // call gives it.
                text = std::string();
                return true;
            }
            text = take_text(api->GetUTF8Text());
            return true;
        });
        return text;
    } catch (const std::exception& e) {
        set_error(error, e.what());
        return std::nullopt;
    }
}

// Works like read_text but takes the result as a table. A failed recognition that was not cut
// short is an error here, not an empty list.
std::optional<std::vector<OcrWord>> LibraryOcrEngine::read_words(const cv::Mat& image,
                                                                 const std::string& lang,
                                                                 const OcrOptions& options,
                                                                 std::string* error) {
    try {
        if (stopped_before_read(error)) {
            return std::nullopt;
        }
        auto* api = engine_for(image, lang, options, error);
        if (!api) {
            return std::nullopt;
        }
        std::string tsv;
        bool recognised = false;
        with_image(api, image, [&] {
            ReadMonitor monitor(read_deadline_ms_);
            recognised = api->Recognize(monitor.get()) == 0;
            if (recognised) {
                // The argument is the page number, which fills a column that parse_tsv does not
                // read.
                tsv = take_text(api->GetTSVText(0));
            } else {
                set_error(error, monitor.cut_short().value_or("recognition failed"));
            }
            return recognised;
        });
        if (!recognised) {
            return std::nullopt;
        }
        return parse_tsv(tsv);
    } catch (const std::exception& e) {
        set_error(error, e.what());
        return std::nullopt;
    }
}

// ---- ExecutableOcrEngine ----

ExecutableOcrEngine::ExecutableOcrEngine(std::shared_ptr<const TesseractEngineConfig> config)
    : config_(std::move(config)) {}

// Does one read with the external program and returns its raw output, text or table as `tsv` says.
// Image, language and path are checked before a file is written or a process started. Each call
// costs a PNG and a process, as no engine is kept between reads.
std::optional<std::string> ExecutableOcrEngine::run(const cv::Mat& image, const std::string& lang,
                                                    const OcrOptions& options, bool tsv,
                                                    std::string* error) {
    try {
        if (auto bad = check_image(image)) {
            set_error(error, *bad);
            return std::nullopt;
        }
        if (!is_valid_language_code(lang)) {
            set_error(error, "invalid language code '" + lang + "'");
            return std::nullopt;
        }
        const std::string exe = config_ ? config_->executable() : std::string();
        if (exe.empty()) {
            set_error(error, "Tesseract executable not configured");
            return std::nullopt;
        }
        // PNG files hold BGR(A); our colour images are RGB(A).
        cv::Mat file_pixels;
        // The encoder expects blue first, so red and blue change places; without this, colours
        // would be swapped in the file. Grey needs no change and shares the caller's pixels.
        if (image.channels() == 3) {
            cv::cvtColor(image, file_pixels, cv::COLOR_RGB2BGR);
        } else if (image.channels() == 4) {
            cv::cvtColor(image, file_pixels, cv::COLOR_RGBA2BGRA);
        } else {
            file_pixels = image;
        }
        std::vector<uchar> png;
        if (!cv::imencode(".png", file_pixels, png)) {
            set_error(error, "could not encode image");
            return std::nullopt;
        }
        // Qt replaces the X's with a unique part, so threads reading at once do not share a file.
        // The file is removed when this object goes out of scope, after the program has ended.
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/zerivo_ocr_XXXXXX.png"));
        // A short write counts as a failure, so the program is not given a cut-off picture.
        if (!file.open() ||
            file.write(reinterpret_cast<const char*>(png.data()),
                       static_cast<qint64>(png.size())) != static_cast<qint64>(png.size())) {
            set_error(error,
                      "could not write temporary image: " + file.errorString().toStdString());
            return std::nullopt;
        }
        // Writes out buffered bytes before the other program opens the file. Closing does not
        // remove it.
        file.close();

        std::vector<std::string> args{file.fileName().toStdString(),
                                      "stdout",
                                      "-l",
                                      lang,
                                      "--psm",
                                      std::to_string(options.psm),
                                      "--oem",
                                      std::to_string(options.oem)};
        // Each variable is passed as two arguments, "-c" and "name=value", the same form that
        // parse_ocr_options accepts.
        for (const auto& [name, value] : options.variables) {
            args.push_back("-c");
            args.push_back(name + "=" + value);
        }
        // The name of an output configuration, which Tesseract expects after the options, so it
        // goes last.
        if (tsv) {
            args.push_back("tsv");
        }
        ProcessOptions po;
        po.timeout_seconds = READ_TIME_LIMIT_SECONDS;
        const ProcessResult r = run_process(exe, args, po);
        // Asked before the general failure, so that a stop is not reported with whatever the ended
        // program left on stderr.
        if (r.stopped) {
            set_error(error, r.error_text);  // the worker's stop ended the program
            return std::nullopt;
        }
        // The reason is the program's own message if it wrote one, then the runner's error text,
        // and at last the exit status.
        if (!r.ok()) {
            std::string why(trim(r.err));
            if (why.empty()) {
                why = r.error_text.empty() ? "exit status " + std::to_string(r.exit_code)
                                           : r.error_text;
            }
            set_error(error, why);
            return std::nullopt;
        }
        return r.out;
    } catch (const std::exception& e) {
        set_error(error, e.what());
        return std::nullopt;
    }
}

// Evens out the differences between the program's output and the library's, so both engines give
// the same kind of text.
std::optional<std::string> ExecutableOcrEngine::read_text(const cv::Mat& image,
                                                          const std::string& lang,
                                                          const OcrOptions& options,
                                                          std::string* error) {
    auto out = run(image, lang, options, false, error);
    if (!out) {
        return out;
    }
    // On Windows the program writes its lines with CR LF; the library's text has LF alone.
    std::erase(*out, '\r');
    // Some versions end the page with a form feed; the library's text has none.
    if (!out->empty() && out->back() == '\f') {
        out->pop_back();
    }
    return out;
}

std::optional<std::vector<OcrWord>> ExecutableOcrEngine::read_words(const cv::Mat& image,
                                                                    const std::string& lang,
                                                                    const OcrOptions& options,
                                                                    std::string* error) {
    auto out = run(image, lang, options, true, error);
    if (!out) {
        return std::nullopt;
    }
    // Line ends and the row of column names need no care here, because the parser drops both.
    return parse_tsv(*out);
}

// ---- DefaultOcrEngine ----

DefaultOcrEngine::DefaultOcrEngine(std::shared_ptr<const TesseractEngineConfig> config, LogFn log)
    : config_(config), library_(config), executable_(config), log_(std::move(log)) {}

// Picks the engine for one read and must run on the thread that will do it, because the load is
// kept per thread. The library wins when it can load the language; otherwise the program is used
// if the code is valid and a path is configured. The choice is made anew for each read, so a
// failure once does not tie a language to the program.
OcrEngine& DefaultOcrEngine::choose(const std::string& lang, const OcrOptions& options) {
    std::string why;
    if (library_.can_load(lang, options, &why)) {
        return library_;
    }
    // The language is checked here too, since a bad code would fail in the program just as well.
    const bool use_executable = is_valid_language_code(lang) && !config_->executable().empty();
    bool first = false;
    {
        // A language not seen before enters the map as false, so one thread alone gets `first`.
        // The lock ends before the log is called, so a slow log does not hold up other readers.
        std::lock_guard lock(logged_mutex_);
        first = !fallback_logged_[lang];
        fallback_logged_[lang] = true;
    }
    // Once per language: every later read of it fails (or falls back) the same way.
    if (first && log_) {
        log_(use_executable ? "OCR引擎库无法加载语言数据 " + lang + "，改用Tesseract程序: " + why
                            : "OCR引擎无法加载语言数据 " + lang + ": " + why);
    }
    if (use_executable) {
        return executable_;
    }
    // Returned although the load failed: its read fails again and hands the reason to the caller
    // through `error`.
    return library_;
}

std::optional<std::string> DefaultOcrEngine::read_text(const cv::Mat& image,
                                                       const std::string& lang,
                                                       const OcrOptions& options,
                                                       std::string* error) {
    return choose(lang, options).read_text(image, lang, options, error);
}

// Chooses for itself instead of relying on an earlier read_text, so the words may come from
// another engine than the text if the configuration changed in between.
std::optional<std::vector<OcrWord>> DefaultOcrEngine::read_words(const cv::Mat& image,
                                                                 const std::string& lang,
                                                                 const OcrOptions& options,
                                                                 std::string* error) {
    return choose(lang, options).read_words(image, lang, options, error);
}

}  // namespace zerivo
