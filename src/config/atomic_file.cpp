#include "config/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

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

fs::path temp_path_for(const fs::path& path) {
    // Unique per process and call, so two savers never share a temporary file.
    static std::atomic<unsigned> counter{0};
    auto name = path.filename();
    name += ".tmp" + std::to_string(counter.fetch_add(1));
    return path.parent_path() / name;
}

}  // namespace

fs::path utf8_path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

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
                                 const std::function<void(const fs::path&)>& before_rename) {
    const fs::path temp = temp_path_for(path);
    auto discard = [&temp] {
        std::error_code ignored;
        fs::remove(temp, ignored);
    };
    try {
        errno = 0;
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            return from_errno(errno);
        }
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        out.close();
        if (!out) {
            const int err = errno;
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
        return {};
    } catch (const std::exception& e) {
        discard();
        return {FileError::other, e.what()};
    }
}

}  // namespace zerivo
