#include "platform/utf8_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>

namespace fs = std::filesystem;
using zerivo::platform::path_from_program_output;
using zerivo::platform::path_from_utf8;
using zerivo::platform::path_to_utf8;

// The one conversion between paths and UTF-8 text. Chinese names go both ways unchanged; bytes
// that are not UTF-8 (a folder a console program printed in GBK) have a defined answer and
// never an exception, which would end an engine check with an unknown error.
TEST(Utf8Path, ChineseNamesRoundTripAndBytesThatAreNotUtf8NeverThrow) {
    for (const std::string name : {"模板.png", "D:/游戏/截图 1/tessdata", "plain", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(path_to_utf8(path_from_utf8(name)), name);
        EXPECT_EQ(path_to_utf8(path_from_program_output(name)), name);
    }

    const std::string gbk = "C:/\xD6\xD0\xCE\xC4/tessdata";  // "中文" in GBK
    fs::path path;
    EXPECT_NO_THROW(path = path_from_utf8(gbk));
    std::string back;
    EXPECT_NO_THROW(back = path_to_utf8(path));
    if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
        EXPECT_EQ(back, "C:/\uFFFD\uFFFD\uFFFD\uFFFD/tessdata");  // each bad byte replaced
    } else {
        EXPECT_EQ(back, gbk);  // a path here is bytes: kept as they are
    }
    EXPECT_EQ(path.filename(), fs::path("tessdata"));
    EXPECT_NO_THROW(path = path_from_program_output(gbk));
    EXPECT_NO_THROW(back = path_to_utf8(path));
    EXPECT_EQ(path.filename(), fs::path("tessdata"));
}
