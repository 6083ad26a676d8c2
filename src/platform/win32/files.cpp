#include "platform/files.h"

#include "platform/win32/win32_internal.h"
// (after windows.h)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

namespace zerivo::platform {

int open_new_file(const std::filesystem::path& path) {
    // The wide name: the narrow one would be read in the ANSI code page.
    return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                    _S_IREAD | _S_IWRITE);
}

long write_some(int fd, const char* data, unsigned count) {
    return ::_write(fd, data, count);
}

int sync_file(int fd) {
    return ::_commit(fd) == 0 ? 0 : errno;
}

int close_file(int fd) {
    return ::_close(fd);
}

std::filesystem::path portable_spelling(const std::filesystem::path& path) {
    const std::wstring& long_form = path.native();
    bool ascii = true;
    for (wchar_t c : long_form) {
        ascii = ascii && c < 0x80;
    }
    if (ascii) {
        return path;
    }
    const DWORD size = GetShortPathNameW(long_form.c_str(), nullptr, 0);
    if (size == 0) {
        return path;
    }
    std::wstring short_form(size, L'\0');
    const DWORD n = GetShortPathNameW(long_form.c_str(), short_form.data(), size);
    if (n == 0 || n >= size) {
        return path;
    }
    short_form.resize(n);
    return std::filesystem::path(short_form);
}

// NTFS journals a rename itself; a folder cannot be opened as a descriptor here.
int open_folder_for_sync(const std::filesystem::path&) {
    return -1;
}

}  // namespace zerivo::platform
