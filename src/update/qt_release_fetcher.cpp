#include "update/qt_release_fetcher.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace zerivo::update {

QtReleaseFetcher::QtReleaseFetcher(std::string user_agent) : user_agent_(std::move(user_agent)) {}

QtReleaseFetcher::~QtReleaseFetcher() {
    if (manager_) {
        // Requests still on their way end here without answering anyone.
        for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>()) {
            reply->disconnect();
            reply->abort();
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
    request.setTransferTimeout(timeout_ms);
    QNetworkReply* reply = manager_->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        FetchResult result;
        if (reply->error() != QNetworkReply::NoError) {
            result.error = reply->errorString().toStdString();
        } else {
            result.ok = true;
            result.body = reply->readAll().toStdString();
        }
        done(std::move(result));
    });
}

}  // namespace zerivo::update
