// The configuration loader on any file content: loading never crashes, and what a load leaves in
// the settings settles after one save: a saved file loads completely, and from the second save
// on, saving and loading again changes nothing. (One step may still change: a file that leaves
// the background list empty, or no file, is saved with an empty list, which loads as the three
// default groups.)
// The file lives in shared memory where there is some, as the loader reads (and may stamp) it
// in place.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "config/config_manager.h"
#include "config/settings_model.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "fuzz_check.h"

using namespace zerivo;
namespace fs = std::filesystem;

namespace {

// A folder of this process's own, removed when the fuzzer ends normally.
struct ConfigFolder {
    fs::path dir;
    ConfigFolder() {
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        dir = base / ("zerivo_fuzz_config_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~ConfigFolder() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

const fs::path& config_file() {
    static const ConfigFolder folder;
    static const fs::path file = folder.dir / ConfigManager::FILE_NAME;
    return file;
}

void write(const std::string& text) {
    std::ofstream out(config_file(), std::ios::binary | std::ios::trunc);
    out << text;
}

// The whole configuration a load of `text` leaves, without its save time.
ConfigManager::Json load_and_save(const std::string& text, bool* complete = nullptr) {
    write(text);
    VirtualClock clock;
    ManualDispatcher dispatcher{clock};
    SettingsModel model{dispatcher};
    model.create_default_groups();
    ConfigManager cm(model, config_file().string(), dispatcher, clock, [](const std::string&) {});
    const bool ok = cm.load_config();
    if (complete) {
        *complete = ok;
    }
    ConfigManager::Json saved = cm.get_full_config();
    saved.erase("last_save_time");
    return saved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool complete = false;
    const ConfigManager::Json first = load_and_save(text, &complete);
    if (!complete && !ConfigManager::Json::accept(text)) {
        return 0;  // not JSON: the defaults stay, as for no file at all
    }
    const ConfigManager::Json second = load_and_save(ConfigManager::dump(first), &complete);
    FUZZ_CHECK(complete);
    const ConfigManager::Json third = load_and_save(ConfigManager::dump(second), &complete);
    FUZZ_CHECK(complete);
    if (second != third) {
        std::fprintf(stderr, "changed by a third load: %s\n",
                     ConfigManager::Json::diff(second, third).dump().c_str());
    }
    FUZZ_CHECK(second == third);
    return 0;
}
