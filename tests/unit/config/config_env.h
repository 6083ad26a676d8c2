#pragma once
// A settings model with the default groups, a ConfigManager on a file in a fresh temporary
// folder, virtual time and a captured log.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_manager.h"
#include "config/settings_model.h"
#include "core/clock.h"
#include "core/dispatcher.h"

namespace zerivo::test {

namespace fs = std::filesystem;

inline fs::path make_temp_dir() {
    static std::atomic<int> n{0};
    static const unsigned run = std::random_device{}();
    auto dir = fs::temp_directory_path() /
               ("zerivo_config_test_" + std::to_string(run) + "_" + std::to_string(n++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// The first bytes of a PNG file declaring the given size: enough for a header check, not for a
// decoder (no pixel data, no checksums).
inline std::string png_header(std::uint32_t width, std::uint32_t height) {
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (const std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            b.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    }
    return b + std::string("\x08\x02\0\0\0", 5);
}

struct ConfigEnv {
    VirtualClock clock;
    ManualDispatcher dispatcher{clock};
    SettingsModel model{dispatcher};
    std::vector<std::string> logs;
    fs::path dir = make_temp_dir();
    fs::path file = dir / "zerivo_config.json";
    std::unique_ptr<ConfigManager> cm;

    explicit ConfigEnv(Clock* save_clock = nullptr) {
        model.create_default_groups();
        cm = std::make_unique<ConfigManager>(model, file.string(), dispatcher,
                                             save_clock ? *save_clock : clock,
                                             [this](const std::string& m) { logs.push_back(m); });
    }
    ~ConfigEnv() {
        cm.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void write(const std::string& text) { write_text(file, text); }
    std::string read() const { return read_text(file); }
    ConfigManager::Json read_json() const { return ConfigManager::Json::parse(read()); }

    bool logged(const std::string& line) const {
        return std::find(logs.begin(), logs.end(), line) != logs.end();
    }
    bool logged_prefix(const std::string& prefix) const {
        return std::any_of(logs.begin(), logs.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    int count(const std::string& line) const {
        return static_cast<int>(std::count(logs.begin(), logs.end(), line));
    }
    int saves() const { return count("配置已保存"); }

    // Moves virtual time forward and runs whatever fell due.
    void advance_ms(int ms) {
        clock.advance(std::chrono::milliseconds(ms));
        dispatcher.pump();
    }
};

// A clock whose wall time the test sets.
class FixedClock final : public Clock {
public:
    TimePoint now() const override { return {}; }
    WallTime wall_now() const override { return wall; }
    bool wait_for(Duration) override { return true; }
    WallTime wall{};
};

}  // namespace zerivo::test
