#include "script/script_file.h"

#include <gtest/gtest.h>

namespace zerivo {
namespace {

TEST(ScriptFile, DecodesGbkGb2312AndWindowsLineEnds) {
    // "延迟" (GBK and GB2312 alike) and the traditional "開始" (GBK only), not valid UTF-8.
    // Every build reads them, whatever Qt was built with.
    EXPECT_EQ(decode_script_bytes("# \xD1\xD3\xB3\xD9\r\nDelay 5\r\n"), "# 延迟\nDelay 5\n");
    EXPECT_EQ(decode_script_bytes("# \xE9\x5F\xCA\xBC\nDelay 5\n"), "# 開始\nDelay 5\n");
    EXPECT_EQ(decode_script_bytes("\xEF\xBB\xBF"
                                  "Delay 1\rDelay 2\n"),
              "Delay 1\nDelay 2\n");
    EXPECT_EQ(decode_script_bytes("# 中文\nDelay 3\n"), "# 中文\nDelay 3\n");
}

TEST(ScriptFile, BytesOfNoSupportedEncodingAreRefused) {
    // 0xFF starts no character in UTF-8 or GBK.
    EXPECT_EQ(decode_script_bytes("Delay 1\n\xFF\xFF\n"), std::nullopt);
}

}  // namespace
}  // namespace zerivo
