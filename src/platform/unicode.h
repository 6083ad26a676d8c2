#pragma once
// Text as the systems hand it over (UTF-16 on Windows and macOS, code points from X11) and the
// program's UTF-8.

#include <string>
#include <string_view>

namespace zerivo::platform {

// One code point appended as UTF-8.
void append_utf8(std::string& out, char32_t cp);
// UTF-16 text (a window title) as UTF-8; unpaired surrogates become U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);
// UTF-8 text as UTF-16; invalid bytes become U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace zerivo::platform
