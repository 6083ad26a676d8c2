#include "platform/code_pages.h"
#include "platform/utf8_path.h"

#include "platform/win32/win32_internal.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace zerivo::platform {

namespace {

// Windows' number of a code page by its converter name; 0 when Windows has none.
unsigned code_page_number(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (name == "GBK" || name == "CP936") {
        return 936;
    }
    if (name == "GB2312" || name == "EUC-CN") {
        return 20936;
    }
    if (name == "GB18030") {
        return 54936;
    }
    if (name == "BIG5" || name == "CP950") {
        return 950;
    }
    if (name == "UTF-8") {
        return CP_UTF8;
    }
    return 0;
}

}  // namespace

std::optional<std::string> to_utf8_from(std::string_view bytes, const char* code_page) {
    unsigned number = code_page ? code_page_number(code_page) : 0;
    if (number == 20936) {
        // GB2312 is GBK's two-byte range A1-F7 / A1-FE: checked here and read as GBK, as not
        // every Windows installs the GB2312 code page itself.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto lead = static_cast<unsigned char>(bytes[i]);
            if (lead < 0x80) {
                continue;
            }
            const auto trail = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
            if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE) {
                return std::nullopt;
            }
            ++i;
        }
        number = 936;
    }
    if (number == 0 || !IsValidCodePage(number)) {
        return std::nullopt;
    }
    if (bytes.empty()) {
        return std::string();
    }
    // A byte that is no character of the code page, or text that ends inside one, fails the
    // whole conversion instead of becoming a replacement character.
    const int in_size = static_cast<int>(bytes.size());
    const int wide_size =
        MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, bytes.data(), in_size, nullptr, 0);
    if (wide_size <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    if (MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, bytes.data(), in_size, wide.data(),
                            wide_size) != wide_size) {
        return std::nullopt;
    }
    const int out_size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
    if (out_size <= 0) {
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(out_size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, out.data(), out_size, nullptr, nullptr);
    return out;
}

std::filesystem::path path_from_program_output(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int in_size = static_cast<int>(bytes.size());
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), in_size, nullptr, 0) > 0) {
        return path_from_utf8(bytes);
    }
    // Console programs print paths in the system's ANSI code page (GBK on a Chinese system).
    // Not CP_ACP: this program's manifest makes its own code page UTF-8.
    DWORD system_acp = 0;
    if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&system_acp),
                       sizeof system_acp / sizeof(wchar_t)) == 0 ||
        system_acp == 0 || !IsValidCodePage(system_acp)) {
        return path_from_utf8(bytes);
    }
    const int wide_size = MultiByteToWideChar(system_acp, 0, bytes.data(), in_size, nullptr, 0);
    if (wide_size <= 0) {
        return path_from_utf8(bytes);
    }
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(system_acp, 0, bytes.data(), in_size, wide.data(), wide_size);
    return std::filesystem::path(wide);
}

}  // namespace zerivo::platform
