#pragma once
// The one log of the program. Each entry "[YYYY-MM-DD HH:MM:SS] message" is appended to the log
// file at once (any thread) and shown in the log box and the header's status text on the GUI
// thread: at once from the GUI thread, batched every 50 ms from workers.

#include <chrono>
#include <filesystem>
#include <mutex>

#include <string>
#include <vector>
#include "core/alive_guard.h"

#include "core/clock.h"
#include "core/dispatcher.h"
#include "core/log.h"
#include "core/log_view.h"

namespace zerivo {

inline constexpr int MAX_LOG_LINES = 500;
inline constexpr int GUI_UPDATE_INTERVAL = 50;  // ms

class LoggingManager {
public:
    LoggingManager(Clock& clock, Dispatcher& dispatcher, std::filesystem::path log_file_path);
    LoggingManager(const LoggingManager&) = delete;
    LoggingManager& operator=(const LoggingManager&) = delete;

    // Any thread; never throws. Failures are printed to standard output.
    void log_message(const std::string& message);
    // A LogFn for lower layers; the manager must outlive it.
    LogFn log_fn();

    // GUI thread. Drops the entries not yet shown and empties the log box; the file is untouched.
    void clear_log();

    // GUI thread. Non-owning; nullptr detaches. Until a view is attached, entries only reach the
    // file (and the pending ones are dropped at the next refresh).
    void set_log_view(LogView* view);
    void set_status_view(StatusView* view);

    const std::filesystem::path& log_file_path() const { return log_file_path_; }

    // "[YYYY-MM-DD HH:MM:SS] message\n", local time.
    static std::string format_entry(Clock::WallTime when, const std::string& message);
    // The header's form of an entry: the text after the last "] ", trimmed, cut before the first
    // ASCII colon.
    static std::string status_text_of(const std::string& entry);

private:
    void _append_to_file(const std::string& entry);
    void _refresh();

    Clock& clock_;
    Dispatcher& dispatcher_;
    AliveGuard alive_;  // the refresh posted to the GUI thread runs only while this lives
    const std::filesystem::path log_file_path_;
    std::mutex file_mutex_;  // one whole entry per write, never interleaved

    std::mutex update_mutex_;  // guards the two fields below only
    std::vector<std::string> pending_entries_;
    bool refresh_pending_ = false;

    LogView* log_view_ = nullptr;        // GUI thread only
    StatusView* status_view_ = nullptr;  // GUI thread only
};

}  // namespace zerivo
