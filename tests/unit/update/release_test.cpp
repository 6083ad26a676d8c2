// The release check's pure parts: comparison, the release record, the window texts and the stored
// choice in the configuration file.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <nlohmann/json.hpp>

#include "config/atomic_file.h"
#include "update/release.h"

namespace zerivo::update {
namespace {

TEST(CompareVersions, TableOfCases) {
    struct Case {
        const char* current;
        const char* latest;
        int expected;
    };
    const Case cases[] = {
        {"2.3.0", "2.3.1", 1},   {"2.3.0", "2.3", 0},       {"2.3.0", "2.2.9", -1},
        {"2.3.0", "2.3.0", 0},   {"2.3.0", "2.10.0", 1},    {"2.3.0", "3", 1},
        {"2.3.0", "v2.4.0", 0},  {"2.3.0", "2.4.0-beta", 0}, {"2.3.0", "", 0},
        {"2.3.0", "2..4", 0},    {"2.3.1", "2.3.0.1", -1},  {"2.3.0", "2.3.0.0.1", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_versions(c.current, c.latest), c.expected)
            << c.current << " vs " << c.latest;
    }
    EXPECT_TRUE(is_newer_version("2.3.0", "2.3.1"));
    // A tag with a prefix cannot be compared, so it is never newer, however high its number.
    EXPECT_FALSE(is_newer_version("2.3.0", "v9.9.9"));
}

TEST(ParseRelease, ReadsTheRecordAndRefusesWhatIsNotAnObject) {
    std::string error;
    auto r = parse_release(
        R"({"tag_name":"2.4.0","published_at":"2026-12-01T08:00:00Z","body":"修复"})", error);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->tag_name, "2.4.0");
    EXPECT_EQ(r->published_at, "2026-12-01T08:00:00Z");
    EXPECT_EQ(r->body, "修复");

    // Missing keys, null body and wrong types read as empty texts.
    r = parse_release(R"({"body":null,"tag_name":7})", error);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->tag_name, "");
    EXPECT_EQ(r->body, "");

    // The last two are valid JSON but not objects, and they are refused just like text that is no
    // JSON. The error is cleared each time so that every input has to set its own.
    for (const char* bad : {"<html>rate limited</html>", "", "[1,2]", "\"2.4.0\""}) {
        error.clear();
        EXPECT_FALSE(parse_release(bad, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(ReleaseTexts, DateAsWrittenOrAsReceived) {
    // The date is taken as written, without conversion to another time zone: 23:30Z stays on 1
    // December. Text that is no real date or time, such as 30 February or hour 25, comes back
    // whole, and an empty text becomes 未知.
    const std::pair<const char*, const char*> cases[] = {
        {"2026-12-01T23:30:00Z", "2026-12-01"},
        {"2026-12-01T23:30:00+08:00", "2026-12-01"},
        {"2026-12-01T23:30:00.123456", "2026-12-01"},
        {"2026-12-01", "2026-12-01"},
        {"", "未知"},
        {"yesterday", "yesterday"},
        {"2026-02-30T00:00:00Z", "2026-02-30T00:00:00Z"},
        {"2026-12-01T25:00:00Z", "2026-12-01T25:00:00Z"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(release_date_text(in), out) << in;
    }
}

TEST(ReleaseTexts, NotesAreCutAfter500Characters) {
    // The boundary itself: 500 characters stay untouched, while the 501st is replaced by three
    // dots.
    const std::string exactly(500, 'a');
    EXPECT_EQ(release_notes_text(exactly), exactly);
    EXPECT_EQ(release_notes_text(exactly + "b"), exactly + "...");
    // Characters, not bytes: 501 Chinese characters keep 500 whole ones.
    std::string chinese;
    for (int i = 0; i < 501; ++i) {
        chinese += "新";
    }
    const std::string cut = release_notes_text(chinese);
    // The character takes three bytes in UTF-8, so 500 of them are 1500 bytes. A cut at byte 500
    // would fall inside the 167th character.
    EXPECT_EQ(cut, chinese.substr(0, 500 * 3) + "...");
}

TEST(IgnoredVersion, StoredInTheUpdateObjectKeepingTheRest) {
    QTemporaryDir dir;
    const std::filesystem::path file = dir.filePath("sub/zerivo_config.json").toStdString();
    std::string error;
    // A file that does not exist yet is no error, only an absent choice.
    EXPECT_FALSE(load_ignored_version(file, error));
    EXPECT_TRUE(error.empty());

    // A missing folder and file: both made.
    ASSERT_TRUE(store_ignored_version(file, "2.3.1"));
    EXPECT_EQ(load_ignored_version(file, error), "2.3.1");

    // Replaces the whole file, so the 2.3.1 stored above is gone and the next store has to add its
    // key beside "other".
    ASSERT_TRUE(write_file_atomically(
        file, R"({"version":"2.3.0","alarm":{"volume":70},"update":{"other":"kept"}})"));
    ASSERT_TRUE(store_ignored_version(file, "2.4.0"));
    std::string content;
    ASSERT_TRUE(read_file(file, content));
    const auto doc = nlohmann::json::parse(content);
    EXPECT_EQ(doc["alarm"]["volume"], 70);
    EXPECT_EQ(doc["update"]["other"], "kept");
    EXPECT_EQ(doc["update"]["ignored_version"], "2.4.0");
    // A line break and exactly two spaces before the key show that the file is written indented.
    EXPECT_NE(content.find("\n  \"alarm\""), std::string::npos) << "indent of 2";

    // A broken file counts as an empty object when storing, and as an error when loading.
    ASSERT_TRUE(write_file_atomically(file, "{broken"));
    EXPECT_FALSE(load_ignored_version(file, error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(store_ignored_version(file, "2.5.0"));
    error.clear();
    EXPECT_EQ(load_ignored_version(file, error), "2.5.0");
}

TEST(Addresses, OnlyHttps) {
    EXPECT_TRUE(is_https_address("https://example.org/x"));
    // The scheme is matched without regard to case.
    EXPECT_TRUE(is_https_address("HTTPS://example.org"));
    // An https scheme with no host after it is refused as well.
    for (const char* a : {"http://example.org", "https://", "file:///etc/passwd", "ftp://x", ""}) {
        EXPECT_FALSE(is_https_address(a)) << a;
    }
}

}  // namespace
}  // namespace zerivo::update
