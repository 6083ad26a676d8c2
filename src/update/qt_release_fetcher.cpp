#include "update/qt_release_fetcher.h"

#include <algorithm>
#include <memory>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "update/release.h"

namespace zerivo::update {

QtReleaseFetcher::QtReleaseFetcher(std::string user_agent) : user_agent_(std::move(user_agent)) {}

QtReleaseFetcher::~QtReleaseFetcher() {
    cancel();
}

void QtReleaseFetcher::cancel() {
    if (manager_) {
        // Requests still on their way end here without answering anyone.
        for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>()) {
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        }
    }
}

void QtReleaseFetcher::fetch(const std::string& url, int timeout_ms,
                             std::function<void(FetchResult)> done) {
    const QUrl address(QString::fromStdString(url));
    if (!address.isValid() || address.scheme() != QLatin1String("https")) {
        done({false, {}, "只允许HTTPS地址: " + url});
        return;
    }
    if (!QCoreApplication::instance()) {
        // Nothing would ever deliver the answer, and the request's objects would stay behind.
        done({false, {}, "没有事件循环"});
        return;
    }
    if (!manager_) {
        manager_ = std::make_unique<QNetworkAccessManager>();
    }
    QNetworkRequest request(address);
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(user_agent_));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager_->get(request);
    // One limit from the start. (Qt's transfer timeout starts again with every byte received: a
    // server trickling its answer would hold the request open as long as it liked.)
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    auto timed_out = std::make_shared<bool>(false);
    QObject::connect(limit, &QTimer::timeout, reply, [reply, timed_out] {
        *timed_out = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, timed_out, timeout_ms, done = std::move(done)] {
                         reply->deleteLater();
                         FetchResult result;
                         if (*timed_out) {
                             result.error = time_limit_error(timeout_ms);
                         } else if (reply->error() != QNetworkReply::NoError) {
                             result.error = reply->errorString().toStdString();
                         } else {
                             result.ok = true;
                             result.body = reply->readAll().toStdString();
                         }
                         done(std::move(result));
                     });
    limit->start(std::max(0, timeout_ms));
}

}  // namespace zerivo::update
