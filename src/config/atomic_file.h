#pragma once
// Replaces a file in one step: the content goes to a temporary file beside it, is flushed, and
// the temporary file is renamed over the old one. A save that fails or is cut short leaves the
// previous file as it was.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zerivo {

enum class FileError { none, permission, io, other };

struct FileResult {
    FileError error = FileError::none;
    std::string message;  // error text when error != none
    explicit operator bool() const { return error == FileError::none; }
};

// A std::filesystem::path from UTF-8 text (needed where the native encoding is not UTF-8).
std::filesystem::path utf8_path(std::string_view text);

// Reads the whole file. `content` is untouched on failure.
FileResult read_file(const std::filesystem::path& path, std::string& content);

// `before_rename` runs after the temporary file is complete and before it replaces the old one;
// it lets a test cut the save short there (by throwing). The temporary file is removed on every
// failure.
FileResult write_file_atomically(
    const std::filesystem::path& path, std::string_view content,
    const std::function<void(const std::filesystem::path&)>& before_rename = {});

}  // namespace zerivo
