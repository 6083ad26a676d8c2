#include "platform/code_pages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using zerivo::platform::to_utf8_from;

// Script files from older systems come in the Chinese code pages; GBK holds traditional
// characters that GB2312 lacks.
TEST(CodePage, GbkAndGb2312BecomeUtf8AndBadBytesFail) {
    struct Case {
        const char* code_page;
        std::string bytes;
        std::optional<std::string> utf8;
    };
    const Case cases[] = {
        {"GBK", "# \xD1\xD3\xB3\xD9\r\nDelay 5", std::string("# 延迟\r\nDelay 5")},
        {"GBK", "\xE9\x5F\xCA\xBC", std::string("開始")},
        {"GB2312", "\xBD\xC5\xB1\xBE Delay", std::string("脚本 Delay")},
        {"GB2312", "\xE9\x5F\xCA\xBC", std::nullopt},  // GBK only
        {"GBK", "ab\xD1", std::nullopt},               // ends inside a character
        {"GBK", "\xFF\xFF", std::nullopt},
        {"GBK", "", std::string()},
        {"NO-SUCH-CODE-PAGE", "abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code_page) + " " + c.bytes);
        EXPECT_EQ(to_utf8_from(c.bytes, c.code_page), c.utf8);
    }
}
