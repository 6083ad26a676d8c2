#pragma once
// The release service over HTTPS with Qt's network access: certificate checks on, no redirect to a
// less safe address, a time limit per request counted from its start. Lives on the GUI thread and
// answers there.

#include <memory>
#include <string>

#include "update/version_checker.h"

class QNetworkAccessManager;

namespace zerivo::update {

class QtReleaseFetcher final : public ReleaseFetcher {
public:
    explicit QtReleaseFetcher(std::string user_agent);
    ~QtReleaseFetcher() override;
    void fetch(const std::string& url, int timeout_ms,
               std::function<void(FetchResult)> done) override;
    void cancel() override;

private:
    std::string user_agent_;
    // Made at the first request, when the event loop exists.
    std::unique_ptr<QNetworkAccessManager> manager_;
};

}  // namespace zerivo::update
