/*
 * Converts between UTF-8 strings and filesystem paths by way of char8_t strings, which the
 * standard defines as UTF-8.
 */
#include "core/utf8_path.h"

namespace zerivo {

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace zerivo
