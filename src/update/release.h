#pragma once
// The release check's pure parts: version comparison, the release record read from the service's
// JSON answer, the texts the notification shows, and the one key the check keeps in the
// configuration file (`update` → `ignored_version`).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/atomic_file.h"

namespace zerivo::update {

// 1 when `current` is older than `latest`, 0 when equal, -1 when `current` is newer. Parts are
// split at "." and compared as whole numbers, a missing part counting as 0 ("2.3" equals
// "2.3.0"); any part that is not a whole number ("v2.4", "2.4-beta", "") makes the result 0.
int compare_versions(std::string_view current, std::string_view latest);
inline bool is_newer_version(std::string_view current, std::string_view latest) {
    return compare_versions(current, latest) == 1;
}

struct ReleaseInfo {
    std::string tag_name;      // empty when missing
    std::string published_at;  // ISO 8601, as received
    std::string body;          // change notes; empty when missing or null
};

// The release record of the service's answer; absent (with `error` set) when the answer is not
// a JSON object.
std::optional<ReleaseInfo> parse_release(std::string_view json, std::string& error);

// "YYYY-MM-DD" of an ISO 8601 date and time as written (no conversion to local time); the text as
// received when it does not parse; "未知" when empty.
std::string release_date_text(std::string_view published_at);

// The notes as received up to 500 characters; longer notes are cut to 500 and end in "...".
std::string release_notes_text(std::string_view body);

// The ignored release stored in the configuration file, absent when none is stored. A file that
// cannot be read or parsed sets `error`.
std::optional<std::string> load_ignored_version(const std::filesystem::path& config_file,
                                                std::string& error);

// Sets `update` → `ignored_version` in the configuration file, keeping everything else in it (a
// missing or broken file counts as an empty object). Written atomically, indent 2, UTF-8 as is.
FileResult store_ignored_version(const std::filesystem::path& config_file,
                                 const std::string& version);

// Only https addresses are asked or opened by the release check.
bool is_https_address(std::string_view address);

// Why a request gave up: "请求超时（10秒内未完成）" for a limit of 10000 ms (limits that are not
// whole seconds are named in milliseconds).
std::string time_limit_error(int time_limit_ms);

}  // namespace zerivo::update
