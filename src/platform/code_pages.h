#pragma once
// Text in a legacy code page (the Chinese GBK and GB2312 of older script files) converted to
// UTF-8 with the system's own converter (the C library's on Linux and macOS, Windows' code
// pages on Windows), whatever Qt was built with.

#include <optional>
#include <string>
#include <string_view>

namespace zerivo::platform {

// `bytes` read as `code_page` (a converter name such as "GBK" or "GB2312"), as UTF-8. Absent
// when a byte sequence is not a character of that code page, when the text ends inside one, or
// when the system has no converter for the code page.
std::optional<std::string> to_utf8_from(std::string_view bytes, const char* code_page);

}  // namespace zerivo::platform
