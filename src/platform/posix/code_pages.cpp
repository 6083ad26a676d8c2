#include "platform/code_pages.h"
#include "platform/utf8_path.h"

#include <iconv.h>

#include <cerrno>

namespace zerivo::platform {

std::optional<std::string> to_utf8_from(std::string_view bytes, const char* code_page) {
    const iconv_t converter = iconv_open("UTF-8", code_page);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out;
    // A two-byte Chinese character becomes at most three bytes of UTF-8.
    out.resize(bytes.size() * 2 + 16);
    char* in_at = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* out_at = out.data();
    std::size_t out_left = out.size();
    bool ok = true;
    while (in_left > 0) {
        if (iconv(converter, &in_at, &in_left, &out_at, &out_left) !=
            static_cast<std::size_t>(-1)) {
            continue;
        }
        if (errno != E2BIG) {
            ok = false;  // EILSEQ: not a character; EINVAL: the text ends inside one
            break;
        }
        const std::size_t used = out.size() - out_left;
        out.resize(out.size() * 2);
        out_at = out.data() + used;
        out_left = out.size() - used;
    }
    iconv_close(converter);
    if (!ok) {
        return std::nullopt;
    }
    out.resize(out.size() - out_left);
    return out;
}

// A path here is bytes: what the program printed is the path.
std::filesystem::path path_from_program_output(std::string_view bytes) {
    return path_from_utf8(bytes);
}

}  // namespace zerivo::platform
