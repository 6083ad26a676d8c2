/*
 * Checks where a log entry goes: to the file, to the log box and to the status text. Entries
 * logged on the test's own thread, which plays the GUI thread, reach the box at once. Those from
 * another thread wait for one shared refresh, which runs only after the virtual clock has moved 50
 * ms and the dispatcher is pumped, in that order. The views are fakes that tests read directly,
 * and they receive nothing until attach has connected them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <thread>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "core/logging_manager.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zerivo::LoggingManager;
using zerivo::ManualDispatcher;
using zerivo::VirtualClock;

namespace {

// The log box as a plain string, with a record of how often it was written.
class FakeLogView : public zerivo::LogView {
  public:
    void append_text(const std::string& text) override {
        // Throws before anything changes, so a failed write alters neither the text nor the count.
        if (fail) {
            throw std::runtime_error("box gone");
        }
        // The parameter hides the member of the same name, so this-> is needed.
        this->text += text;
        ++appends;
    }
    int line_count() const override {
        // The text after the last newline counts as a line even when it is empty: "a\nb\n" has 3
        // lines here, while lines() returns 2.
        return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    }
    // Each round moves pos just past the next newline: with "a\nb\nc\n" and n = 2 it goes to 2,
    // then 4, and "c\n" remains. If the newlines run out first, the whole text is removed.
    void remove_first_lines(int n) override {
        std::size_t pos = 0;
        for (int i = 0; i < n && pos != std::string::npos; ++i) {
            pos = text.find('\n', pos);
            if (pos != std::string::npos) {
                ++pos;
            }
        }
        text.erase(0, pos == std::string::npos ? text.size() : pos);
    }
    void scroll_to_end() override {}
    void clear() override { text.clear(); }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::size_t start = 0;
        // Only text closed by a newline becomes an entry, so an empty box gives an empty list.
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            out.push_back(text.substr(start, nl - start));
        }
        return out;
    }

    std::string text;
    // Counts calls, not lines, which is how a test tells one batch from many single writes.
    int appends = 0;
    bool fail = false;
};

class FakeStatusView : public zerivo::StatusView {
  public:
    void set_status(const std::string& text) override { status = text; }
    std::string status;
};

// The message part of a log-box line ("[stamp] message").
std::string message_of(const std::string& line) {
    // The first "] " is the one that closes the stamp, so brackets inside the message are kept.
    return line.substr(line.find("] ") + 2);
}

std::string read_file(const fs::path& p) {
    // Binary mode keeps the bytes as written, so the result can be compared with the box text. A
    // file that cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class LoggingManagerTest : public ::testing::Test {
  protected:
    LoggingManagerTest() {
        // The test's name is part of the path, so tests of this fixture do not share a directory.
        // Whatever an earlier run left there is removed first.
        dir = fs::temp_directory_path() /
              ("zerivo_log_test_" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~LoggingManagerTest() override { fs::remove_all(dir); }

    LoggingManager& attach(LoggingManager& m) {
        m.set_log_view(&view);
        m.set_status_view(&status);
        return m;
    }

    fs::path dir;
    VirtualClock clock;
    // Built from clock, so it has to be declared after it.
    ManualDispatcher dispatcher{clock};
    FakeLogView view;
    FakeStatusView status;
};

}  // namespace

TEST_F(LoggingManagerTest, WorkerBurstGoesOutAsOneBatchAfterFiftyMilliseconds) {
    LoggingManager log(clock, dispatcher, dir / "zerivo.log");
    attach(log);

    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            log.log_message("条目 " + std::to_string(i));
        }
        log.log_message("配置版本: 2.3.0");
    });
    // Joined before the first pump, so all 21 entries are already waiting for the same refresh.
    worker.join();

    EXPECT_EQ(dispatcher.pump(), 0);
    EXPECT_EQ(dispatcher.pending(), 1u);  // one refresh for the whole burst
    // 49 ms and then 1 ms test both sides of the 50 ms delay.
    clock.advance(49ms);
    EXPECT_EQ(dispatcher.pump(), 0);
    EXPECT_TRUE(view.text.empty());
    clock.advance(1ms);
    EXPECT_EQ(dispatcher.pump(), 1);

    EXPECT_EQ(view.appends, 1);
    const auto lines = view.lines();
    ASSERT_EQ(lines.size(), 21u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(message_of(lines[i]), "条目 " + std::to_string(i));
    }
    // Only the last entry of the batch is left in the status text, cut at its colon.
    EXPECT_EQ(status.status, "配置版本");

    // The next worker entry starts a new batch.
    std::thread([&] { log.log_message("后续"); }).join();
    clock.advance(50ms);
    dispatcher.pump();
    EXPECT_EQ(view.appends, 2);
    EXPECT_EQ(status.status, "后续");
}

TEST_F(LoggingManagerTest, GuiThreadEntriesAreShownAtOnceAndFileGetsEveryEntry) {
    const auto path = dir / "zerivo.log";
    LoggingManager log(clock, dispatcher, path);
    attach(log);

    log.log_message("第一行\n第二行");  // one entry, two lines
    EXPECT_EQ(view.appends, 1);
    log.log_message("程序正在退出...");
    EXPECT_EQ(view.appends, 2);
    EXPECT_EQ(dispatcher.pending(), 0u);

    // The stamp is expected once per entry, so the second line of the first entry has none. Inside
    // the raw strings, \n is the regex escape for a newline.
    const std::regex entry(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] 第一行\n第二行\n)"
                           R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] 程序正在退出\.\.\.\n)");
    EXPECT_TRUE(std::regex_match(read_file(path), entry)) << read_file(path);
    EXPECT_EQ(view.text, read_file(path));
}

TEST_F(LoggingManagerTest, EntriesBeforeTheViewExistReachOnlyTheFile) {
    const auto path = dir / "zerivo.log";
    LoggingManager log(clock, dispatcher, path);
    log.log_message("[Linux] 日志文件路径: /tmp/zerivo.log");
    attach(log);
    log.log_message("配置已保存");
    // One line only: attaching the view does not bring back the entry logged before it.
    EXPECT_EQ(view.lines().size(), 1u);
    EXPECT_EQ(status.status, "配置已保存");
    EXPECT_NE(read_file(path).find("日志文件路径"), std::string::npos);
}

TEST_F(LoggingManagerTest, LogBoxKeepsTheNewest499LinesWhileTheFileKeepsAll) {
    const auto path = dir / "zerivo.log";
    LoggingManager log(clock, dispatcher, path);
    attach(log);
    for (int i = 1; i <= 600; ++i) {
        log.log_message("entry " + std::to_string(i));
    }
    const auto lines = view.lines();
    ASSERT_EQ(lines.size(), 499u);
    // 600 entries with 499 kept leaves 102 to 600. The empty line after the last newline brings
    // line_count() to 500, the limit.
    EXPECT_EQ(message_of(lines.front()), "entry 102");
    EXPECT_EQ(message_of(lines.back()), "entry 600");
    EXPECT_EQ(view.line_count(), zerivo::MAX_LOG_LINES);

    const std::string file = read_file(path);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 600);
}

TEST_F(LoggingManagerTest, ClearWhileARefreshIsPendingDropsThoseEntries) {
    const auto path = dir / "zerivo.log";
    LoggingManager log(clock, dispatcher, path);
    attach(log);
    log.log_message("旧的");
    std::thread([&] { log.log_message("未显示"); }).join();

    log.clear_log();
    EXPECT_TRUE(view.text.empty());
    // Lets the refresh that was pending at the time of the clear come due; it must not bring the
    // dropped entry back.
    clock.advance(50ms);
    dispatcher.pump();
    EXPECT_TRUE(view.text.empty());
    EXPECT_EQ(status.status, "旧的");  // the status text keeps its value
    EXPECT_NE(read_file(path).find("未显示"), std::string::npos);

    log.log_message("新的");
    EXPECT_EQ(view.lines().size(), 1u);
}

TEST_F(LoggingManagerTest, FileAndBoxFailuresArePrintedAndNeverThrow) {
    // The "missing" directory is not created, so writing the file fails for every entry in this
    // test.
    LoggingManager log(clock, dispatcher, dir / "missing" / "zerivo.log");
    attach(log);

    ::testing::internal::CaptureStdout();
    log.log_message("仍然显示");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("写入日志文件失败: ", 0), 0u) << out;
    EXPECT_EQ(view.lines().size(), 1u);

    view.fail = true;
    ::testing::internal::CaptureStdout();
    log.log_message("坏的文本框");
    out = ::testing::internal::GetCapturedStdout();
    // Searched for anywhere in the output, since the file error is printed for this entry as well.
    EXPECT_NE(out.find("写入日志文本框失败: box gone"), std::string::npos) << out;
    EXPECT_EQ(status.status, "坏的文本框");
}

TEST(LoggingManagerFormat, StampIsLocalTimeZeroPaddedOn24HourClock) {
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so month 2 is March.
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 17;
    tm.tm_min = 8;
    tm.tm_sec = 9;
    // Lets mktime work out whether daylight saving time applies. The time is built and formatted
    // as local time, so the expected text does not depend on the time zone.
    tm.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    EXPECT_EQ(LoggingManager::format_entry(when, "消息"), "[2024-03-05 17:08:09] 消息\n");
}

TEST(LoggingManagerFormat, StatusTextRules) {
    struct Case {
        std::string entry, status;
    };
    // The stamp and a following tag such as [Windows] are dropped, the rest is cut at the first
    // ASCII colon, and blanks at both ends are trimmed. The full-width colon does not cut.
    const std::vector<Case> cases{
        {"[2024-01-01 00:00:00] 配置版本: 2.3.0\n", "配置版本"},
        {"[2024-01-01 00:00:00] [Windows] 执行按键: a (映射: a)\n", "执行按键"},
        {"[2024-01-01 00:00:00] 程序正在退出...\n", "程序正在退出..."},
        {"[2024-01-01 00:00:00] 全角冒号：不截断\n", "全角冒号：不截断"},
        {"[2024-01-01 00:00:00]   前后空白  \n", "前后空白"},
        {"no brackets: here", "no brackets"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoggingManager::status_text_of(c.entry), c.status) << c.entry;
    }
}
