/*
 * Takes log messages from any thread, writes each to the log file, then shows it in the window.
 * log_message stamps and saves the entry and queues it in pending_entries_; _refresh takes the
 * whole queue and passes it to the log box and the status text. While refresh_pending_ is set, new
 * entries just join the queue and leave with the refresh already scheduled. File and queue have
 * separate mutexes, so a slow disk does not keep _refresh from taking the queue.
 */
#include "core/logging_manager.h"

#include <QDateTime>
#include <QString>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <system_error>

#include "core/text.h"
#include "platform/utf8_path.h"

namespace zerivo {

namespace {

// One write per line, so lines printed by several threads stay whole.
void print_line(const std::string& text) {
    // The line feed is joined on first so the stream gets a single insertion; with two, another
    // thread's output could land between them.
    std::cout << (text + "\n") << std::flush;
}

}  // namespace

LoggingManager::LoggingManager(Clock& clock, Dispatcher& dispatcher,
                               std::filesystem::path log_file_path)
    : clock_(clock), dispatcher_(dispatcher), log_file_path_(std::move(log_file_path)) {}

std::string LoggingManager::format_entry(Clock::WallTime when, const std::string& message) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const QString stamp = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms))
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return "[" + stamp.toStdString() + "] " + message + "\n";
}

std::string LoggingManager::status_text_of(const std::string& entry) {
    std::string text = entry;
    // Searching from the end means brackets in the message count too: "[stamp] [A] ready: 3\n"
    // becomes "ready: 3\n", is trimmed and ends as "ready". The stamp must go before the colon
    // search, because it contains colons itself.
    if (auto pos = entry.rfind("] "); pos != std::string::npos) {
        text = entry.substr(pos + 2);
    }
    text = trim(text);
    if (auto colon = text.find(':'); colon != std::string::npos) {
        text.resize(colon);
    }
    return text;
}

void LoggingManager::log_message(const std::string& message) {
    try {
        const std::string entry = format_entry(clock_.wall_now(), message);
        _append_to_file(entry);

        bool must_start = false;
        {
            std::lock_guard lock(update_mutex_);
            pending_entries_.push_back(entry);
            if (!refresh_pending_) {
                refresh_pending_ = true;
                must_start = true;
            }
        }
        if (!must_start) {
            return;  // goes out with the refresh already scheduled
        }
        // _refresh clears refresh_pending_, which was set just above; if it stayed set, no later
        // entry would start a refresh.
        if (dispatcher_.on_gui_thread()) {
            _refresh();
            return;
        }
        try {
            dispatcher_.post_after(GUI_UPDATE_INTERVAL, alive_.guard([this] { _refresh(); }));
        } catch (...) {
            // The entry stays pending and goes out with the next refresh.
            std::lock_guard lock(update_mutex_);
            refresh_pending_ = false;
        }
    } catch (...) {
        // Logging never fails its caller.
    }
}

LogFn LoggingManager::log_fn() {
    return [this](const std::string& message) { log_message(message); };
}

void LoggingManager::_append_to_file(const std::string& entry) {
    std::string error;
    {
        std::lock_guard lock(file_mutex_);
        // A failing stream need not set errno, so a value left by an earlier call could otherwise
        // be reported as the cause. Zero afterwards selects the message with the path.
        errno = 0;
        std::ofstream out(log_file_path_, std::ios::app | std::ios::binary);
        if (out) {
            out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
            // Pushes the buffered bytes out now, so that a failed write shows in the stream state
            // tested next.
            out.flush();
        }
        if (!out) {
            const int code = errno;
            error = code != 0 ? std::generic_category().message(code)
                              : "cannot write " + platform::path_to_utf8(log_file_path_);
        }
    }
    if (!error.empty()) {
        // Goes to standard output, since logging it would lead straight back to the failing file.
        print_line("写入日志文件失败: " + error);
    }
}

void LoggingManager::_refresh() {
    std::vector<std::string> entries;
    {
        std::lock_guard lock(update_mutex_);
        // The swap empties the queue and lets the lock go before the views are called, so a view
        // that logs does not deadlock on update_mutex_.
        entries.swap(pending_entries_);
        refresh_pending_ = false;
    }
    if (entries.empty()) {
        return;
    }
    if (log_view_ != nullptr) {
        try {
            std::string text;
            for (const auto& e : entries) {
                text += e;
            }
            log_view_->append_text(text);
            // The text ends on the empty line after the last line feed, so this keeps the newest
            // MAX_LOG_LINES - 1 complete lines.
            const int lines = log_view_->line_count();
            if (lines > MAX_LOG_LINES) {
                // With 503 lines the first 3 are removed and 500 stay.
                log_view_->remove_first_lines(lines - MAX_LOG_LINES);
            }
            log_view_->scroll_to_end();
        } catch (const std::exception& e) {
            print_line(std::string("写入日志文本框失败: ") + e.what());
        } catch (...) {
            print_line("写入日志文本框失败: unknown error");
        }
    }
    if (status_view_ != nullptr) {
        try {
            status_view_->set_status(status_text_of(entries.back()));
        } catch (...) {
            // The status text is a convenience; its failures are ignored.
        }
    }
}

void LoggingManager::clear_log() {
    {
        std::lock_guard lock(update_mutex_);
        // refresh_pending_ is left alone: a refresh already scheduled finds the queue empty and
        // returns, or shows what was logged since.
        pending_entries_.clear();  // already in the file
    }
    if (log_view_ == nullptr) {
        return;
    }
    try {
        log_view_->clear();
    } catch (const std::exception& e) {
        print_line(std::string("清除日志失败: ") + e.what());
    } catch (...) {
        print_line("清除日志失败: unknown error");
    }
}

void LoggingManager::set_log_view(LogView* view) {
    log_view_ = view;
}

void LoggingManager::set_status_view(StatusView* view) {
    status_view_ = view;
}

}  // namespace zerivo
