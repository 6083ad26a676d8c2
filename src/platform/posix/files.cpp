#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zerivo::platform {

int open_new_file(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

long write_some(int fd, const char* data, unsigned count) {
    return static_cast<long>(::write(fd, data, count));
}

int sync_file(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

int close_file(int fd) {
    return ::close(fd);
}

std::filesystem::path portable_spelling(const std::filesystem::path& path) {
    return path;
}

// The new name lives in the folder: flushing the folder makes the rename itself durable.
int open_folder_for_sync(const std::filesystem::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace zerivo::platform
