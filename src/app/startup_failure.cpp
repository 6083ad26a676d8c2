/*
 * Builds the text for a failed start and delivers it to the console and the log file, without
 * needing a LoggingManager object.
 */
#include "app/startup_failure.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/logging_manager.h"
#include "platform/utf8_path.h"

namespace zerivo {

std::string format_startup_failure(const std::string& error,
                                   const std::vector<std::string>& trace) {
    std::string text = "程序启动失败: " + error + "\n";
    text += "Traceback (innermost step first):";
    for (const auto& line : trace) {
        text += "\n" + line;
    }
    // With no trace the text still ends in a frame: "Traceback (innermost step first):", then "
    // in main".
    if (trace.empty()) {
        text += "\n  in main";
    }
    return text;
}

void report_startup_failure(const std::string& program_dir, const std::string& text,
                            std::chrono::system_clock::time_point now) {
    std::cout << text << std::endl;
    try {
        // Appending keeps earlier failures; binary mode stops Windows from writing "\n" as "\r\n".
        std::ofstream out(platform::path_from_utf8(program_dir) / "zerivo.log",
                          std::ios::app | std::ios::binary);
        out << LoggingManager::format_entry(now, text);
    } catch (...) {
        // The failure log is best effort: the original error is what matters.
    }
}

}  // namespace zerivo
