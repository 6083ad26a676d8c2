#pragma once
// Replaces a file in one step: the content goes to a temporary file beside it, is flushed to
// the disk, and the temporary file is renamed over the old one; then the folder, which holds
// the new name, is flushed too. A save that fails or is cut short (a kill, a power cut) leaves
// the previous file as it was or the complete new one.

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

// Reads the whole file. `content` is untouched on failure.
FileResult read_file(const std::filesystem::path& path, std::string& content);

// Pushes what was written through an open descriptor (a file, or a folder with its names) to
// the disk: 0, or the errno of the failure.
using FileSync = std::function<int(int fd, const std::filesystem::path& path)>;

// `before_rename` runs after the temporary file is complete and before it replaces the old one;
// it lets a test cut the save short there (by throwing). `sync` stands in for the system's
// flush (tests make it fail). The temporary file is removed on every failure. A failed flush of
// the file is a failed save that keeps the old file; a failed flush of the folder is reported
// as well, although the new content is in place by then.
FileResult write_file_atomically(
    const std::filesystem::path& path, std::string_view content,
    const std::function<void(const std::filesystem::path&)>& before_rename = {},
    const FileSync& sync = {});

}  // namespace zerivo
