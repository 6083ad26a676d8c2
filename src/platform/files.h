#pragma once
// The few file calls the configuration's atomic save needs below the C++ streams: a new file
// as a descriptor, writing, flushing to the disk, and the folder flush that makes a rename
// durable. Names are std::filesystem paths, so non-ASCII folders work on every system.

#include <filesystem>

namespace zerivo::platform {

// Creates or truncates `path` for writing (binary); -1 with errno set on failure.
int open_new_file(const std::filesystem::path& path);
// Writes up to `count` bytes; the number written, or -1 with errno set (EINTR may be retried).
long write_some(int fd, const char* data, unsigned count);
// 0, or the errno of the failure.
int sync_file(int fd);
int close_file(int fd);
// The folder opened so that flushing it makes a rename inside it survive a power cut; -1 where
// the system keeps names durable by itself or the folder cannot be opened (nothing to flush).
int open_folder_for_sync(const std::filesystem::path& folder);

// A spelling of an existing path that other programs read whatever their code page: on
// Windows a program without a UTF-8 manifest reads the environment and its arguments in the
// system's code page, where a Chinese user name's folders may have no spelling; there the
// path's short (8.3) form, which is plain ASCII, when the system keeps one. Elsewhere, and
// when there is no such form, the path as it is.
std::filesystem::path portable_spelling(const std::filesystem::path& path);

}  // namespace zerivo::platform
