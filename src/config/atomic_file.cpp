#include "config/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/files.h"

namespace zerivo {

namespace fs = std::filesystem;

namespace {

FileResult from_errno(int err) {
    if (err == EACCES || err == EPERM || err == EROFS) {
        return {FileError::permission, std::strerror(err)};
    }
    return {FileError::io, err != 0 ? std::strerror(err) : "input/output error"};
}

FileResult from_error_code(const std::error_code& ec) {
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
        ec == std::errc::read_only_file_system) {
        return {FileError::permission, ec.message()};
    }
    return {FileError::io, ec.message()};
}

// A folder that cannot be opened for this (no read permission, or a system that keeps names
// durable by itself) is left to the system.
int flush_folder(const fs::path& folder, const FileSync& flush) {
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    const int fd = platform::open_folder_for_sync(dir);
    if (fd < 0) {
        return 0;
    }
    const int err = flush(fd, folder.empty() ? dir : folder);
    platform::close_file(fd);
    return err;
}

int system_sync(int fd, const fs::path&) {
    return platform::sync_file(fd);
}

// Writes all of `content`; 0 or the errno of the failure.
int write_all(int fd, std::string_view content) {
    const char* at = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        // A chunk of at most 1 GiB: the largest count every system's write takes.
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30));
        const long n = platform::write_some(fd, at, chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

fs::path temp_path_for(const fs::path& path) {
    // Unique per process and call, so two savers never share a temporary file.
    static std::atomic<unsigned> counter{0};
    auto name = path.filename();
    name += ".tmp" + std::to_string(counter.fetch_add(1));
    return path.parent_path() / name;
}

}  // namespace

FileResult read_file(const fs::path& path, std::string& content) {
    // Streams take the fs::path itself, so non-ASCII folders work where the narrow encoding
    // is not UTF-8. The failing open or read leaves its reason in errno.
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        return {FileError::io, std::make_error_code(std::errc::is_a_directory).message()};
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return from_errno(errno);
    }
    std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return from_errno(errno);
    }
    content = std::move(data);
    return {};
}

FileResult write_file_atomically(const fs::path& path, std::string_view content,
                                 const std::function<void(const fs::path&)>& before_rename,
                                 const FileSync& sync) {
    const fs::path temp = temp_path_for(path);
    auto discard = [&temp] {
        std::error_code ignored;
        fs::remove(temp, ignored);
    };
    const FileSync& flush = sync ? sync : system_sync;
    try {
        const int fd = platform::open_new_file(temp);
        if (fd < 0) {
            return from_errno(errno);
        }
        // The whole content reaches the disk before the new name does: after a power cut the
        // file is either the old one or the complete new one, never an empty one.
        int err = write_all(fd, content);
        if (err == 0) {
            err = flush(fd, temp);
        }
        if (platform::close_file(fd) != 0 && err == 0) {
            err = errno;
        }
        if (err != 0) {
            discard();
            return from_errno(err);
        }
        if (before_rename) {
            before_rename(temp);
        }
        std::error_code ec;
        fs::rename(temp, path, ec);
        if (ec) {
            discard();
            return from_error_code(ec);
        }
        // The rename itself lives in the folder; the new content is in place whatever happens
        // here, but a failed flush means it may not survive a power cut.
        if (const int dir_err = flush_folder(path.parent_path(), flush); dir_err != 0) {
            return from_errno(dir_err);
        }
        return {};
    } catch (const std::exception& e) {
        discard();
        return {FileError::other, e.what()};
    }
}

}  // namespace zerivo
