#include "platform/utf8_path.h"

#include <type_traits>

#include "platform/unicode.h"

namespace fs = std::filesystem;

namespace zerivo::platform {

namespace {

// Whether paths hold UTF-16 (wchar_t) rather than bytes.
constexpr bool WIDE_PATHS = std::is_same_v<fs::path::value_type, wchar_t>;

// A path's own string as UTF-8 (a template, so that only the system's branch is compiled).
template <typename Native>
std::string native_to_utf8(const Native& native) {
    if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
        return utf8_from_utf16(std::u16string(native.begin(), native.end()));
    } else {
        return native;
    }
}

}  // namespace

fs::path path_from_utf8(std::string_view text) {
    if constexpr (WIDE_PATHS) {
        const std::u16string wide = utf16_from_utf8(text);
        return fs::path(std::wstring(wide.begin(), wide.end()));
    } else {
        return fs::path(std::string(text));
    }
}

std::string path_to_utf8(const fs::path& path) {
    return native_to_utf8(path.native());
}

}  // namespace zerivo::platform
