#pragma once
// Paths cross the program as std::filesystem::path; text (log lines, settings) is UTF-8. These two
// helpers convert without going through the system's narrow code page (which is not UTF-8 on
// every Windows installation).

#include <filesystem>
#include <string>

namespace zerivo {

std::filesystem::path path_from_utf8(const std::string& text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace zerivo
