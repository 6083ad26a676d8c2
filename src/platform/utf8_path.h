#pragma once
// Paths cross the program as std::filesystem::path; text (log lines, settings, what another
// program printed) is UTF-8. This is the one conversion between them. It never goes through
// the system's narrow code page (not UTF-8 on every Windows installation) and never throws:
// bytes that are not UTF-8 have a defined answer.

#include <filesystem>
#include <string>
#include <string_view>

namespace zerivo::platform {

// UTF-8 text as a path. Where paths are UTF-16 (Windows) each byte sequence that is not UTF-8
// becomes U+FFFD, so such a text names no existing file; where paths are bytes (Linux, macOS)
// the bytes are the path, whatever they are.
std::filesystem::path path_from_utf8(std::string_view text);
// A path as UTF-8 text: on Windows an unpaired surrogate becomes U+FFFD; elsewhere the bytes
// are kept as they are.
std::string path_to_utf8(const std::filesystem::path& path);

// A path as another program printed it (a console program's output): UTF-8 when it is, else
// text in the system's narrow code page (Windows' ANSI code page, GBK on a Chinese system);
// where paths are bytes, the bytes themselves.
std::filesystem::path path_from_program_output(std::string_view bytes);

}  // namespace zerivo::platform
