// The check's decisions: which window an answer leads to in automatic and manual mode, the
// ignored version, failures that only log, and the automatic check two seconds after start.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "config/atomic_file.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "update/release.h"
#include "update/version_checker.h"

namespace zerivo::update {
namespace {

// Answers every request at once with what the test set, or (hold) keeps it on its way until the
// test answers it.
struct FakeFetcher final : ReleaseFetcher {
    // By default a successful answer with the version the tests' checkers run as, so a manual
    // check reports up to date. The third field is the error text of a failed fetch.
    FetchResult answer{true, R"({"tag_name":"2.3.0"})", {}};
    bool hold = false;
    // Callbacks of held requests, oldest first.
    std::vector<std::function<void(FetchResult)>> waiting;
    std::vector<std::string> asked;
    int last_timeout_ms = 0;
    int cancels = 0;
    // Without hold, done runs inside this call, so a test can look at the windows and the log as
    // soon as check_for_updates returns.
    void fetch(const std::string& url, int timeout_ms,
               std::function<void(FetchResult)> done) override {
        asked.push_back(url);
        last_timeout_ms = timeout_ms;
        if (hold) {
            waiting.push_back(std::move(done));
        } else {
            done(answer);
        }
    }
    // Only counts. The held callbacks stay in place, so a test can still deliver an answer after
    // the cancel.
    void cancel() override { ++cancels; }
    // Answers the oldest request still held (a late answer after a cancel included).
    void answer_held() {
        ASSERT_FALSE(waiting.empty());
        // Taken out of the list before it is called, so a callback that starts another fetch can
        // append to waiting without disturbing this one.
        auto done = std::move(waiting.front());
        waiting.erase(waiting.begin());
        // Sends the answer as it is set now, not as it was when the request was made.
        done(answer);
    }
};

struct RecordingWindows final : UpdateWindows {
    std::vector<UpdateNotice> updates;
    int up_to_date = 0;
    std::vector<std::string> opened;
    void show_update(const UpdateNotice& n) override { updates.push_back(n); }
    void show_up_to_date() override { ++up_to_date; }
    // Reports success without opening anything; the tests read the addresses from opened.
    bool open_url(const std::string& url, std::string&) override {
        opened.push_back(url);
        return true;
    }
};

std::string release(const std::string& tag, const std::string& body = "notes") {
    // Tag and body are pasted in unescaped, so they must not contain quotes, backslashes or line
    // breaks.
    return R"({"tag_name":")" + tag + R"(","published_at":"2026-12-01T08:00:00Z","body":")" +
           body + R"("})";
}

class CheckerTest : public ::testing::Test {
protected:
    // May be called several times in one test, each call replacing the checker and its fetcher.
    // With an empty argument the configuration file is left as it is, so a choice stored earlier
    // survives. The windows and the log are not cleared here.
    void make(const std::string& stored_json = {}) {
        config_ = dir_.filePath("zerivo_config.json").toStdString();
        if (!stored_json.empty()) {
            ASSERT_TRUE(write_file_atomically(config_, stored_json));
        }
        auto f = std::make_unique<FakeFetcher>();
        // The checker owns the fetcher. This pointer is valid only as long as checker_ is neither
        // reset nor replaced.
        fetcher_ = f.get();
        checker_ = std::make_unique<VersionChecker>(
            "2.3.0", config_, [this](const std::string& m) { log_.push_back(m); }, dispatcher_,
            std::move(f));
        checker_->set_windows(&windows_);
    }
    QTemporaryDir dir_;
    std::filesystem::path config_;
    VirtualClock clock_;
    ManualDispatcher dispatcher_{clock_};
    std::vector<std::string> log_;
    FakeFetcher* fetcher_ = nullptr;
    RecordingWindows windows_;
    // Declared last so that it is destroyed first, while the dispatcher, log and windows it refers
    // to still exist.
    std::unique_ptr<VersionChecker> checker_;
};

TEST_F(CheckerTest, AnswersLeadToTheRightWindow) {
    struct Case {
        const char* tag;
        const char* ignored;  // stored before the check, or null
        bool manual;
        int updates;
        int up_to_date;
    };
    // An ignored version silences automatic checks for itself and for older ones: 2.3.1 stays
    // quiet when 2.4.0 is ignored, but 2.4.0 is shown when 2.3.1 is. A manual check shows an
    // update even if it is ignored, and reports up to date when the tag is equal, older or not
    // comparable.
    const Case cases[] = {
        {"2.3.1", nullptr, false, 1, 0}, {"2.3.1", nullptr, true, 1, 0},
        {"2.3", nullptr, true, 0, 1},    {"2.2.9", nullptr, true, 0, 1},
        {"2.2.9", nullptr, false, 0, 0}, {"v2.4.0", nullptr, true, 0, 1},
        {"2.3.1", "2.3.1", false, 0, 0}, {"2.4.0", "2.3.1", false, 1, 0},
        {"2.3.1", "2.4.0", false, 0, 0}, {"2.3.1", "2.3.1", true, 1, 0},
    };
    for (const Case& c : cases) {
        windows_ = {};
        log_.clear();
        // A case without an ignored version writes "{}" and not an empty text, since an empty text
        // would leave the previous case's file in place.
        make(c.ignored ? std::string(R"({"update":{"ignored_version":")") + c.ignored + "\"}}"
                       : std::string("{}"));
        fetcher_->answer.body = release(c.tag);
        checker_->check_for_updates(c.manual);
        EXPECT_EQ(windows_.updates.size(), size_t(c.updates))
            << c.tag << " ignored " << (c.ignored ? c.ignored : "-") << " manual " << c.manual;
        EXPECT_EQ(windows_.up_to_date, c.up_to_date) << c.tag << " manual " << c.manual;
        EXPECT_EQ(fetcher_->last_timeout_ms, VersionChecker::TIME_LIMIT_MS);
    }
}

TEST_F(CheckerTest, NotificationTextsAndButtons) {
    make();
    fetcher_->answer.body = release("2.4.0", std::string(501, 'x'));
    checker_->check_for_updates(true);
    ASSERT_EQ(windows_.updates.size(), 1u);
    // A copy, because a later show_update may move the vector's elements.
    const UpdateNotice n = windows_.updates[0];
    EXPECT_EQ(n.version, "2.4.0");
    EXPECT_EQ(n.date, "2026-12-01");
    EXPECT_EQ(n.notes, std::string(500, 'x') + "...");

    n.open_download();
    ASSERT_EQ(windows_.opened.size(), 1u);
    EXPECT_EQ(windows_.opened[0], checker_->addresses().intro_url);

    // The choice has to reach three places: the checker's memory, the log and the configuration
    // file.
    n.ignore();
    EXPECT_EQ(checker_->ignored_version(), "2.4.0");
    EXPECT_EQ(log_.back(), "已忽略版本: 2.4.0");
    std::string error;
    EXPECT_EQ(load_ignored_version(config_, error), "2.4.0");
    // The next automatic check passes over it.
    checker_->check_for_updates(false);
    // The fetcher still answers with 2.4.0, so a count that stays at 1 means the ignored version
    // was passed over.
    EXPECT_EQ(windows_.updates.size(), 1u);
}

TEST_F(CheckerTest, FailuresOnlyLog) {
    // The second text is the start the log line must have. The last two cases leave the parser's
    // own wording open. All run as manual checks, where a window would be most expected.
    const std::pair<FetchResult, const char*> cases[] = {
        {{false, {}, "Connection refused"}, "版本检查失败: Connection refused"},
        {{true, "<html>502</html>", {}}, "版本检查失败: "},
        {{true, "[]", {}}, "版本检查失败: "},
    };
    for (const auto& [answer, line] : cases) {
        windows_ = {};
        log_.clear();
        make();
        fetcher_->answer = answer;
        checker_->check_for_updates(true);
        EXPECT_TRUE(windows_.updates.empty());
        EXPECT_EQ(windows_.up_to_date, 0);
        ASSERT_EQ(log_.size(), 1u);
        EXPECT_EQ(log_[0].rfind(line, 0), 0u) << log_[0];
    }
}

TEST_F(CheckerTest, PlainHttpAddressesAreNeitherAskedNorOpened) {
    ASSERT_TRUE(write_file_atomically(
        dir_.filePath("zerivo_config.json").toStdString(),
        R"({"update":{"release_url":"http://example.org/latest","intro_url":"https://example.org/i"}})"));
    std::string rejected;
    const auto a = UpdateAddresses::from_config_file(
        dir_.filePath("zerivo_config.json").toStdString(), rejected);
    EXPECT_EQ(rejected, "http://example.org/latest");
    // The refused address falls back to the built-in one, while the valid intro_url beside it is
    // still taken.
    EXPECT_EQ(a.release_url, UpdateAddresses{}.release_url);
    EXPECT_EQ(a.intro_url, "https://example.org/i");

    // Addresses built directly do not pass through from_config_file, so this shows that the
    // checker refuses plain HTTP by itself, before the fetcher is asked.
    UpdateAddresses plain;
    plain.release_url = "http://example.org/latest";
    auto f = std::make_unique<FakeFetcher>();
    FakeFetcher* fetcher = f.get();
    VersionChecker checker("2.3.0", {}, [this](const std::string& m) { log_.push_back(m); },
                           dispatcher_, std::move(f), plain);
    checker.set_windows(&windows_);
    checker.check_for_updates(true);
    EXPECT_TRUE(fetcher->asked.empty());
    EXPECT_EQ(log_.back(), "版本检查失败: 只允许HTTPS地址: http://example.org/latest");
    // The link is tested when it is opened too: another scheme reaches no window and leaves a log
    // line.
    checker.open_update_link("javascript:alert(1)");
    EXPECT_TRUE(windows_.opened.empty());
    EXPECT_EQ(log_.back().rfind("打开更新链接失败: ", 0), 0u);
}

TEST_F(CheckerTest, AutomaticCheckRunsOnceTwoSecondsAfterStart) {
    make();
    fetcher_->answer.body = release("2.3.1");
    checker_->start_auto_check();
    // Advancing only moves the clock; due work runs in pump. The two steps of 1999 ms and 1 ms pin
    // the delay to exactly 2000 ms.
    clock_.advance(std::chrono::milliseconds(1999));
    dispatcher_.pump();
    EXPECT_TRUE(fetcher_->asked.empty());
    clock_.advance(std::chrono::milliseconds(1));
    dispatcher_.pump();
    EXPECT_EQ(fetcher_->asked.size(), 1u);
    EXPECT_EQ(windows_.updates.size(), 1u);
    // Ten more seconds without a second request show that the check does not repeat.
    clock_.advance(std::chrono::seconds(10));
    dispatcher_.pump();
    EXPECT_EQ(fetcher_->asked.size(), 1u);

    // A checker gone before its time asks nothing.
    make();
    checker_->start_auto_check();
    // The fetcher goes with the checker, so fetcher_ must not be used from here on. The result of
    // pump is examined instead: 0 although the delay has passed.
    checker_.reset();
    clock_.advance(std::chrono::seconds(3));
    EXPECT_EQ(dispatcher_.pump(), 0);
}

// Clicks while a check is on its way start nothing new; the one answer opens one window, and a
// click during the automatic check makes that check a manual one.
TEST_F(CheckerTest, OneCheckAtATime) {
    make();
    fetcher_->hold = true;
    for (int click = 0; click < 3; ++click) {
        checker_->check_for_updates(true);
    }
    // All three clicks were made while the first request was held, so only that one was sent.
    EXPECT_EQ(fetcher_->asked.size(), 1u);
    fetcher_->answer_held();
    EXPECT_EQ(windows_.up_to_date, 1);
    EXPECT_TRUE(fetcher_->waiting.empty());

    // The hold is still on, so the automatic check also stays on its way until answered.
    checker_->start_auto_check();
    clock_.advance(std::chrono::milliseconds(VersionChecker::AUTO_CHECK_DELAY_MS));
    dispatcher_.pump();
    EXPECT_EQ(fetcher_->asked.size(), 2u);
    checker_->check_for_updates(true);
    EXPECT_EQ(fetcher_->asked.size(), 2u);
    fetcher_->answer_held();
    // The answer names the running version, which an automatic check would pass over in silence.
    // The second window therefore proves that the click turned the running check into a manual
    // one.
    EXPECT_EQ(windows_.up_to_date, 2);
    EXPECT_TRUE(log_.empty());

    checker_->check_for_updates(true);  // the previous check is over: this one asks again
    EXPECT_EQ(fetcher_->asked.size(), 3u);
}

// The limit counts from the request's start, whatever arrives meanwhile; an answer after it is
// dropped, and the next click asks again.
TEST_F(CheckerTest, TimeLimitCountsFromTheStartOfTheRequest) {
    make();
    fetcher_->hold = true;
    fetcher_->answer.body = release("2.4.0");
    checker_->check_for_updates(true);
    // One millisecond before the limit nothing may be logged yet; the next millisecond ends the
    // check and cancels the fetch once.
    clock_.advance(std::chrono::milliseconds(VersionChecker::TIME_LIMIT_MS - 1));
    dispatcher_.pump();
    EXPECT_TRUE(log_.empty());
    clock_.advance(std::chrono::milliseconds(1));
    dispatcher_.pump();
    EXPECT_EQ(log_, std::vector<std::string>{"版本检查失败: 请求超时（10秒内未完成）"});
    EXPECT_EQ(fetcher_->cancels, 1);

    // This answer carries a newer version and would open a window if it were still accepted.
    fetcher_->answer_held();  // a fetcher that answers anyway
    EXPECT_TRUE(windows_.updates.empty());
    EXPECT_EQ(log_.size(), 1u);

    checker_->check_for_updates(true);
    EXPECT_EQ(fetcher_->asked.size(), 2u);
    fetcher_->answer_held();
    EXPECT_EQ(windows_.updates.size(), 1u);
    // Runs past the limit of the second request, which was answered in time. A limit left active
    // would add a second log line here.
    clock_.advance(std::chrono::milliseconds(VersionChecker::TIME_LIMIT_MS));
    dispatcher_.pump();
    EXPECT_EQ(log_.size(), 1u) << "the limit of an answered request still ran out: " << log_.back();
}

TEST_F(CheckerTest, WithoutTheMainWindowNothingIsShown) {
    make();
    checker_->set_windows(nullptr);
    fetcher_->answer.body = release("2.4.0");
    // Without windows the two messages go to stderr, so the capture has to start before the first
    // check. The newer answer leads to the first message and the equal one to the second.
    testing::internal::CaptureStderr();
    checker_->check_for_updates(true);
    fetcher_->answer.body = release("2.3.0");
    checker_->check_for_updates(true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("显示更新通知失败: root 窗口未初始化"), std::string::npos);
    EXPECT_NE(err.find("显示无更新通知失败: root 窗口未初始化"), std::string::npos);
    EXPECT_TRUE(windows_.updates.empty());
}

}  // namespace
}  // namespace zerivo::update
