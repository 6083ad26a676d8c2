// The atomic save's flushes on POSIX, where a descriptor and a name can be compared (inode
// numbers) and a folder can be flushed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "config/atomic_file.h"
#include "config_env.h"

using namespace zerivo;
using namespace zerivo::test;

namespace {

// The temporary file is flushed to the disk with its whole content before the rename, and the
// folder (which holds the new name) after it. A failed flush of the file keeps the old file;
// one of the folder is reported although the new content is already in place.
TEST(AtomicFile, FlushesTheFileBeforeTheRenameAndTheFolderAfter) {
    const fs::path dir = make_temp_dir();
    const fs::path file = dir / "f.json";
    write_text(file, "old");
    std::vector<std::string> steps;
    int fail_on = -1;  // the step whose flush fails
    const auto sync = [&](int fd, const fs::path& p) {
        struct stat open_one = {};
        struct stat named = {};
        EXPECT_EQ(::fstat(fd, &open_one), 0);
        EXPECT_EQ(::stat(p.c_str(), &named), 0);
        EXPECT_EQ(open_one.st_ino, named.st_ino) << "the descriptor is not " << p;
        steps.push_back(p == dir ? "folder:" + read_text(file) : "file:" + read_text(p));
        return static_cast<int>(steps.size()) - 1 == fail_on ? EIO : 0;
    };
    const auto rename = [&](const fs::path&) { steps.push_back("rename"); };

    ASSERT_TRUE(write_file_atomically(file, "new", rename, sync));
    EXPECT_EQ(steps, (std::vector<std::string>{"file:new", "rename", "folder:new"}));

    struct Case {
        int fail_on;
        const char* left;
    };
    for (const Case c : {Case{0, "new"}, Case{2, "newer"}}) {
        SCOPED_TRACE(c.fail_on);
        steps.clear();
        fail_on = c.fail_on;
        const FileResult r = write_file_atomically(file, "newer", rename, sync);
        EXPECT_EQ(r.error, FileError::io);
        EXPECT_EQ(r.message, std::strerror(EIO));
        EXPECT_EQ(read_text(file), c.left);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
    fs::remove_all(dir);
}

}  // namespace
