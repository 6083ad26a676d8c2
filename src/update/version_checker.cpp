/*
 * Carries a release check from a timer or a button press to a window, a log line or silence.
 * check_for_updates starts a time limit and a fetch; whichever first reaches _end_check with the
 * current id ends the check, and the other is ignored. An accepted answer goes to _on_answer,
 * which compares versions and picks the window. The update window's buttons lead back to
 * open_update_link and ignore_version.
 */
#include "update/version_checker.h"

#include <iostream>

#include <nlohmann/json.hpp>

#include "config/atomic_file.h"
#include "update/release.h"

namespace zerivo::update {

UpdateAddresses UpdateAddresses::from_config_file(const std::filesystem::path& config_file,
                                                  std::string& rejected) {
    UpdateAddresses a;
    std::string content;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(config_file, ec) || !read_file(config_file, content)) {
        return a;
    }
    const auto doc = nlohmann::json::parse(content, nullptr, false);
    // The contains test has to come first: operator[] on a const object requires the key to exist.
    if (!doc.is_object() || !doc.contains("update") || !doc["update"].is_object()) {
        return a;
    }
    const auto& u = doc["update"];
    // Pairing each key with a pointer to its field lets one loop apply the same checks. A value
    // that is not a string leaves the default in place without being named in `rejected`.
    for (auto [key, field] : {std::pair{"release_url", &a.release_url},
                              std::pair{"intro_url", &a.intro_url},
                              std::pair{"maker_url", &a.maker_url}}) {
        const auto it = u.find(key);
        if (it == u.end() || !it->is_string()) {
            continue;
        }
        const std::string value = it->get<std::string>();
        if (is_https_address(value)) {
            *field = value;
        } else {
            rejected += (rejected.empty() ? "" : ", ") + value;
        }
    }
    return a;
}

VersionChecker::VersionChecker(std::string current_version, std::filesystem::path config_file,
                               LogFn log, Dispatcher& dispatcher,
                               std::unique_ptr<ReleaseFetcher> fetcher, UpdateAddresses addresses,
                               int time_limit_ms)
    : current_version_(std::move(current_version)),
      config_file_(std::move(config_file)),
      log_(log ? std::move(log) : LogFn([](const std::string& m) { std::cout << m << '\n'; })),
      dispatcher_(dispatcher),
      fetcher_(std::move(fetcher)),
      addresses_(std::move(addresses)),
      time_limit_ms_(time_limit_ms) {
    std::string error;
    // A failed load is only logged; the checker then works as if nothing were ignored.
    ignored_version_ = load_ignored_version(config_file_, error);
    if (!error.empty()) {
        log_("加载已忽略版本失败: " + error);
    }
}

// Withdraws the pending timers. A request still on its way is left to the fetcher:
// QtReleaseFetcher cancels its own on destruction.
VersionChecker::~VersionChecker() {
    auto_check_.cancel();
    time_limit_.cancel();
}

// Cancelling first means a second call within the delay starts the wait again instead of adding
// another check.
void VersionChecker::start_auto_check() {
    auto_check_.cancel();
    auto_check_ = dispatcher_.post_after(AUTO_CHECK_DELAY_MS,
                                         alive_.guard([this] { check_for_updates(false); }));
}

void VersionChecker::check_for_updates(bool manual) {
    if (checking_) {
        // Repeated clicks would otherwise stack requests, and a window per answer.
        checking_manual_ = checking_manual_ || manual;
        return;
    }
    if (!is_https_address(addresses_.release_url)) {
        log_("版本检查失败: 只允许HTTPS地址: " + addresses_.release_url);
        return;
    }
    if (!fetcher_) {
        log_("版本检查失败: 没有可用的网络访问");
        return;
    }
    // Set before fetch because the answer may come inside that call, as from QtReleaseFetcher for
    // an address it refuses, and it must find the check running.
    checking_ = true;
    checking_manual_ = manual;
    const std::uint64_t id = ++check_id_;
    // Counted here from the start, whatever the fetcher's own limit does: the check ends in time
    // even with a server that keeps sending a byte now and then.
    time_limit_ = dispatcher_.post_after(time_limit_ms_, alive_.guard([this, id] {
        if (_end_check(id)) {
            fetcher_->cancel();
            log_("版本检查失败: " + time_limit_error(time_limit_ms_));
        }
    }));
    fetcher_->fetch(addresses_.release_url, time_limit_ms_,
                    alive_.guard([this, id](const FetchResult& r) {
                        // Read on arrival, not captured at the start: a press during the request
                        // may have made the check manual.
                        const bool manual_now = checking_manual_;
                        if (_end_check(id)) {
                            _on_answer(r, manual_now);
                        }
                    }));
}

// If check 1 runs out of time and check 2 starts, a late answer with id 1 does not match 2 and so
// cannot end the new check.
bool VersionChecker::_end_check(std::uint64_t id) {
    if (!checking_ || id != check_id_) {
        return false;
    }
    checking_ = false;
    time_limit_.cancel();
    return true;
}

void VersionChecker::_on_answer(const FetchResult& result, bool manual) {
    if (!result.ok) {
        log_("版本检查失败: " + result.error);
        return;
    }
    std::string error;
    const auto release = parse_release(result.body, error);
    if (!release) {
        log_("版本检查失败: " + error);
        return;
    }
    const std::string& latest = release->tag_name;
    // With 2.3 running and 2.5 ignored, an automatic check stays quiet for 2.4 and 2.5 but shows
    // 2.6; a manual one shows whichever of them is latest.
    if (is_newer_version(current_version_, latest)) {
        // An automatic check passes over the ignored release and any older one.
        if (!manual && ignored_version_ && compare_versions(*ignored_version_, latest) != 1) {
            return;
        }
        _show_update_notification(latest, release->published_at, release->body);
    } else if (manual) {
        _show_no_update_notification();
    }
}

void VersionChecker::_show_update_notification(const std::string& latest,
                                               const std::string& published_at,
                                               const std::string& body) {
    if (!windows_) {
        std::cerr << "显示更新通知失败: root 窗口未初始化\n";
        return;
    }
    UpdateNotice notice;
    notice.version = latest;
    notice.date = release_date_text(published_at);
    notice.notes = release_notes_text(body);
    // The buttons may be clicked long after this call returns, so `latest` is captured by value
    // and both functions go through alive_.
    notice.open_download = alive_.guard([this] { open_update_link(addresses_.intro_url); });
    notice.ignore = alive_.guard([this, latest] { ignore_version(latest); });
    windows_->show_update(notice);
}

void VersionChecker::_show_no_update_notification() {
    if (!windows_) {
        std::cerr << "显示无更新通知失败: root 窗口未初始化\n";
        return;
    }
    windows_->show_up_to_date();
}

// Addresses from the configuration file were filtered on loading, but the constructor takes others
// as they are, so the scheme is tested here too.
void VersionChecker::open_update_link(const std::string& address) {
    if (!is_https_address(address)) {
        log_("打开更新链接失败: 只允许HTTPS地址: " + address);
        return;
    }
    std::string error;
    if (!windows_) {
        error = "窗口未初始化";
    } else if (windows_->open_url(address, error)) {
        return;
    }
    log_("打开更新链接失败: " + error);
}

void VersionChecker::ignore_version(const std::string& version) {
    // Without a configuration file the choice is not kept, not even for this run.
    if (config_file_.empty()) {
        return;
    }
    // Set before writing, so automatic checks in this run respect the choice even when the file
    // cannot be saved.
    ignored_version_ = version;
    if (const FileResult r = store_ignored_version(config_file_, version); !r) {
        log_("忽略版本失败: " + r.message);
        return;
    }
    log_("已忽略版本: " + version);
}

}  // namespace zerivo::update
