#pragma once
// Tells the user when a newer release exists: asks the release service once, two seconds after
// start-up, and again whenever the user presses "检查更新". The request never blocks the window:
// the answer arrives later on the GUI thread, and everything the check shows or stores happens
// there.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/alive_guard.h"
#include "core/dispatcher.h"
#include "core/log.h"

namespace zerivo::update {

// The three addresses of the release check. Defaults here; the configuration file's `update`
// object may set `release_url`, `intro_url` and `maker_url`. Only https addresses are used.
struct UpdateAddresses {
    std::string release_url = "https://api.github.com/repos/zerivo/zerivo-ocr/releases/latest";
    std::string intro_url = "https://github.com/zerivo/zerivo-ocr";  // also the download page
    std::string maker_url = "https://github.com/zerivo";

    // The defaults with what the configuration file sets (plain-http addresses are left out and
    // named in `rejected`).
    static UpdateAddresses from_config_file(const std::filesystem::path& config_file,
                                            std::string& rejected);
};

struct FetchResult {
    bool ok = false;
    std::string body;   // the answer when ok
    std::string error;  // why not, otherwise
};

// One HTTPS GET. `done` runs once, on the GUI thread, after the answer, an error status, a failed
// certificate check or the time limit, which counts from the request's start.
class ReleaseFetcher {
public:
    virtual ~ReleaseFetcher() = default;
    virtual void fetch(const std::string& url, int timeout_ms,
                       std::function<void(FetchResult)> done) = 0;
    // Drops the requests on their way; their `done` need not run. (The checker ignores an answer
    // that comes anyway, so a fetcher with nothing to free may keep this.)
    virtual void cancel() {}
};

// What the notification window offers; filled by the checker.
struct UpdateNotice {
    std::string version;  // the release's tag as received
    std::string date;     // release_date_text
    std::string notes;    // release_notes_text
    std::function<void()> open_download;  // "查看更新": the window stays open
    std::function<void()> ignore;         // "忽略此版本": stores the choice; the window closes
};

// The window's side, installed by the user interface once the main window exists.
class UpdateWindows {
public:
    virtual ~UpdateWindows() = default;
    virtual void show_update(const UpdateNotice& notice) = 0;  // "发现新版本"
    virtual void show_up_to_date() = 0;                        // "检查更新"
    // Opens an address in the default browser; false with `error` set when that fails.
    virtual bool open_url(const std::string& url, std::string& error) = 0;
};

class VersionChecker {
public:
    static constexpr int AUTO_CHECK_DELAY_MS = 2000;
    static constexpr int TIME_LIMIT_MS = 10000;

    // Loads the ignored version from the configuration file.
    VersionChecker(std::string current_version, std::filesystem::path config_file, LogFn log,
                   Dispatcher& dispatcher, std::unique_ptr<ReleaseFetcher> fetcher,
                   UpdateAddresses addresses = {}, int time_limit_ms = TIME_LIMIT_MS);
    ~VersionChecker();

    // The window's side; null until the main window exists, and again once it is gone.
    void set_windows(UpdateWindows* windows) { windows_ = windows; }

    // One automatic check, AUTO_CHECK_DELAY_MS from now.
    void start_auto_check();
    // Starts a check; returns at once. Manual mode shows the up-to-date window too and does not
    // pass over the ignored version. One check at a time: while one is on its way this starts
    // nothing (a manual call makes the running check manual). A check gives up TIME_LIMIT_MS
    // after its start.
    void check_for_updates(bool manual = false);

    void open_update_link(const std::string& address);
    void open_tool_intro() { open_update_link(addresses_.intro_url); }
    void open_maker_page() { open_update_link(addresses_.maker_url); }
    // Stores `version` as ignored (the notification window closes on its own afterwards).
    void ignore_version(const std::string& version);

    const std::string& current_version() const { return current_version_; }
    const std::optional<std::string>& ignored_version() const { return ignored_version_; }
    const UpdateAddresses& addresses() const { return addresses_; }

private:
    // Ends check `id` if it is the one running; false for one already ended (answered, or out of
    // time).
    bool _end_check(std::uint64_t id);
    void _on_answer(const FetchResult& result, bool manual);
    void _show_update_notification(const std::string& latest, const std::string& published_at,
                                   const std::string& body);
    void _show_no_update_notification();

    std::string current_version_;
    std::filesystem::path config_file_;
    LogFn log_;
    Dispatcher& dispatcher_;
    std::unique_ptr<ReleaseFetcher> fetcher_;
    UpdateAddresses addresses_;
    int time_limit_ms_;
    std::optional<std::string> ignored_version_;
    UpdateWindows* windows_ = nullptr;
    Dispatcher::Handle auto_check_;
    // The check on its way (GUI thread only).
    bool checking_ = false;
    bool checking_manual_ = false;
    std::uint64_t check_id_ = 0;
    Dispatcher::Handle time_limit_;
    AliveGuard alive_;
};

}  // namespace zerivo::update
