/*
 * Turns text from the release service and the configuration file into values the release check can
 * act on, and writes the ignored version back. The functions keep no state between calls.
 * Malformed JSON is reported through an error string instead of an exception, versions that do not
 * parse compare as equal, and odd dates come back unchanged. Storing reads the file afresh and
 * rewrites the whole document around one changed key.
 */
#include "update/release.h"

#include <chrono>
#include <regex>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace zerivo::update {

namespace {

using Json = nlohmann::json;

// Every part a whole number, or nothing at all.
std::optional<std::vector<long long>> version_parts(std::string_view text) {
    // Each pass takes the text up to the next dot, and the part with no dot after it is the last.
    // "2.10" gives {2, 10}; "2." leaves an empty last part, which is tested like the others, not
    // skipped.
    std::vector<long long> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const std::string_view part =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        const auto value = parse_whole_number(part);
        if (!value) {
            return std::nullopt;
        }
        parts.push_back(*value);
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// The type is tested first because get<std::string> throws on a number or null.
std::string text_of(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The first differing part decides, as a number and not as text: "2.9" against "2.10" gives 1
// because 9 < 10, and "3.0" against "2.10" gives -1 at the first part.
int compare_versions(std::string_view current, std::string_view latest) {
    const auto a = version_parts(current);
    const auto b = version_parts(latest);
    if (!a || !b) {
        return 0;
    }
    const size_t n = std::max(a->size(), b->size());
    for (size_t i = 0; i < n; ++i) {
        const long long x = i < a->size() ? (*a)[i] : 0;
        const long long y = i < b->size() ? (*b)[i] : 0;
        if (x != y) {
            return x < y ? 1 : -1;
        }
    }
    return 0;
}

std::optional<ReleaseInfo> parse_release(std::string_view json, std::string& error) {
    // The false turns exceptions off: a syntax error yields a discarded value, tested next.
    const Json doc = Json::parse(json, nullptr, false);
    if (doc.is_discarded()) {
        error = "无效的JSON";
        return std::nullopt;
    }
    if (!doc.is_object()) {
        error = "JSON不是对象";
        return std::nullopt;
    }
    return ReleaseInfo{text_of(doc, "tag_name"), text_of(doc, "published_at"),
                       text_of(doc, "body")};
}

std::string release_date_text(std::string_view published_at) {
    if (published_at.empty()) {
        return "未知";
    }
    static const std::regex iso(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d{1,6})?)?(?:Z|[+-]\d{2}:\d{2})?)?$)");
    // The match results point into this string, so it has to be a named copy that outlives m.
    const std::string text(published_at);
    std::smatch m;
    if (!std::regex_match(text, m, iso)) {
        return text;
    }
    using namespace std::chrono;
    // The pattern checks only the shape; the calendar and clock are checked here. "2024-02-30"
    // fits the pattern but is no real day, so it is returned as received, as is an hour of 24.
    const year_month_day date{year{std::stoi(m[1])}, month{unsigned(std::stoi(m[2]))},
                              day{unsigned(std::stoi(m[3]))}};
    const bool time_ok = !m[4].matched ||
                         (std::stoi(m[4]) < 24 && std::stoi(m[5]) < 60 &&
                          (!m[6].matched || std::stoi(m[6]) < 60));
    if (!date.ok() || !time_ok) {
        return text;
    }
    return m[1].str() + "-" + m[2].str() + "-" + m[3].str();
}

// Counts code points, not bytes, and cuts just before the 501st, so a valid UTF-8 sequence is not
// split. With 501 characters of three bytes each the cut falls at byte 1500; exactly 500 come back
// whole, without dots.
std::string release_notes_text(std::string_view body) {
    constexpr size_t limit = 500;
    size_t chars = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        // A character starts at every byte that is not a UTF-8 continuation byte.
        if ((static_cast<unsigned char>(body[i]) & 0xC0) != 0x80) {
            if (chars == limit) {
                return std::string(body.substr(0, i)) + "...";
            }
            ++chars;
        }
    }
    return std::string(body);
}

std::optional<std::string> load_ignored_version(const std::filesystem::path& config_file,
                                                std::string& error) {
    std::error_code ec;
    if (!std::filesystem::exists(config_file, ec)) {
        return std::nullopt;
    }
    std::string content;
    if (const FileResult r = read_file(config_file, content); !r) {
        error = r.message;
        return std::nullopt;
    }
    const Json doc = Json::parse(content, nullptr, false);
    if (doc.is_discarded()) {
        error = "配置文件不是有效的JSON";
        return std::nullopt;
    }
    // From here on the file is valid JSON, and a missing or mistyped entry means nothing is
    // stored: error stays untouched.
    if (!doc.is_object()) {
        return std::nullopt;
    }
    const auto update = doc.find("update");
    if (update == doc.end() || !update->is_object()) {
        return std::nullopt;
    }
    const auto ignored = update->find("ignored_version");
    if (ignored == update->end() || !ignored->is_string()) {
        return std::nullopt;
    }
    return ignored->get<std::string>();
}

FileResult store_ignored_version(const std::filesystem::path& config_file,
                                 const std::string& version) {
    std::error_code ec;
    if (config_file.has_parent_path()) {
        std::filesystem::create_directories(config_file.parent_path(), ec);
        if (ec) {
            return {FileError::io, ec.message()};
        }
    }
    Json doc = Json::object();
    std::string content;
    if (std::filesystem::is_regular_file(config_file, ec) && read_file(config_file, content)) {
        Json old = Json::parse(content, nullptr, false);
        if (old.is_object()) {
            doc = std::move(old);
        }
    }
    // operator[] adds a null under a missing key, so this test covers both an absent `update` and
    // one of the wrong type. Other keys in an existing object stay.
    if (!doc["update"].is_object()) {
        doc["update"] = Json::object();
    }
    doc["update"]["ignored_version"] = version;
    // By default dump throws on invalid UTF-8; the replace handler writes U+FFFD instead.
    return write_file_atomically(config_file, doc.dump(2, ' ', false,
                                                       Json::error_handler_t::replace));
}

bool is_https_address(std::string_view address) {
    constexpr std::string_view scheme = "https://";
    if (address.size() <= scheme.size()) {
        return false;
    }
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) {
            return false;
        }
    }
    return true;
}

std::string time_limit_error(int time_limit_ms) {
    // 1500 leaves a remainder of 500, so it is named as "1500毫秒" and not rounded to seconds.
    const std::string limit = time_limit_ms % 1000 == 0
                                  ? std::to_string(time_limit_ms / 1000) + "秒"
                                  : std::to_string(time_limit_ms) + "毫秒";
    return "请求超时（" + limit + "内未完成）";
}

}  // namespace zerivo::update
