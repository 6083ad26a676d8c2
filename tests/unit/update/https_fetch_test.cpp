// The release check over real HTTPS: a server of the test's own on 127.0.0.1 with a certificate
// signed by a certificate authority the test makes (openssl), trusted only inside this process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/clock.h"
#include "core/dispatcher.h"
#include "update/qt_release_fetcher.h"
#include "update/version_checker.h"

namespace zerivo::update {
namespace {

// The sockets, timers and QTest::qWaitFor in this file need a QCoreApplication. It lives from
// SetUp to TearDown, so every test of the program shares one, and it is gone before static objects
// are destroyed.
class QtCore : public ::testing::Environment {
public:
    void SetUp() override {
        // Static because QCoreApplication keeps a reference to argc and uses argv for as long as
        // it lives, well after SetUp has returned.
        static int argc = 1;
        static char name[] = "unit_update";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QCoreApplication> app_;
};
// The initialiser runs before main, so the environment is registered before the first test starts.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new QtCore);

bool openssl(const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    // False when the program cannot be started, runs past 20 seconds, crashes or exits with a code
    // other than 0. The wait comes first because the exit status and code mean nothing before the
    // process has ended.
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Whether there is an openssl program here at all.
bool openssl_present() {
    return openssl({QStringLiteral("version")}, QDir::tempPath());
}

// A certificate authority and two server certificates for 127.0.0.1: one it signed, one signed by
// nobody the client trusts.
struct Certificates {
    // Holds all keys and certificates and is removed together with this object, so the files must
    // be read while it lives.
    QTemporaryDir dir;
    // True only when each step of the constructor's chain succeeded.
    bool ok = false;
    Certificates() {
        const QString d = dir.path();
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        // The && chain stops at the first failure, and its order matters: signing server.csr needs
        // ca.pem, ca.key and ext.cnf on disk. The address goes into subjectAltName because the
        // client compares the host in the URL with it. self.pem names the same address, so it
        // differs from server.pem in who signed it and not in the host.
        ok = openssl(QStringList{"req", "-x509"} + ec +
                         QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                     "/CN=Zerivo test CA", "-addext",
                                     "basicConstraints=critical,CA:TRUE", "-addext",
                                     "keyUsage=critical,keyCertSign,cRLSign"},
                     d) &&
             openssl(QStringList{"req"} + ec +
                         QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                                     "/CN=127.0.0.1"},
                     d) &&
             write("ext.cnf", "subjectAltName=IP:127.0.0.1\n") &&
             openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                      "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile",
                      "ext.cnf"},
                     d) &&
             openssl(QStringList{"req", "-x509"} + ec +
                         QStringList{"-keyout", "self.key", "-out", "self.pem", "-days", "2",
                                     "-subj", "/CN=127.0.0.1", "-addext",
                                     "subjectAltName=IP:127.0.0.1"},
                     d);
    }
    bool write(const char* name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        // A short write counts as a failure too, which ends the constructor's chain.
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }
    QByteArray read(const char* name) const {
        QFile f(dir.filePath(name));
        // An unreadable file gives an empty array, the same as an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Answers every request with one status and body, or never answers at all.
class ReleaseServer {
public:
    ReleaseServer(const Certificates& certs, bool self_signed) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // Certificate and key have to come from the same pair, so both calls choose by
        // self_signed.
        conf.setLocalCertificate(
            QSslCertificate(certs.read(self_signed ? "self.pem" : "server.pem")));
        conf.setPrivateKey(QSslKey(certs.read(self_signed ? "self.key" : "server.key"),
                                   QSsl::Ec));
        // The server asks the client for no certificate. This has no effect on the client's own
        // check of the server, which is what the tests are about.
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(conf);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // The socket is the context object, so the connection ends with it and the lambda
                // never runs with a dead s.
                QObject::connect(s, &QIODevice::readyRead, s, [this, s] { _serve(s); });
                // Bytes that came in before readyRead was connected raise no new signal, so they
                // are served here at once.
                if (s->bytesAvailable() > 0) {
                    _serve(s);
                }
            }
        });
        // Port 0 lets the system pick a free port, which url() then reads back. Parallel runs
        // therefore do not collide.
        server_.listen(QHostAddress::LocalHost, 0);
    }
    std::string url() const {
        return "https://127.0.0.1:" + std::to_string(server_.serverPort()) + "/latest";
    }
    // These settings are read when a request is served, so a test can change them between two
    // checks on one server.
    int status = 200;
    QByteArray body;
    bool answer = true;
    bool trickle = false;
    // Counts complete request headers only. A client that gives up during the TLS handshake leaves
    // it at 0.
    int requests = 0;

private:
    void _serve(QTcpSocket* s) {
        // A request can arrive in several pieces. They are collected until the blank line that
        // ends the headers; the text is then dropped so the next request starts empty.
        request_ += s->readAll();
        if (!request_.contains("\r\n\r\n")) {
            return;
        }
        request_.clear();
        ++requests;
        // The connection stays open without a word, so only the client's time limit can end the
        // check.
        if (!answer) {
            return;
        }
        if (trickle) {
            // A slow server: the answer never ends, but a byte arrives every 20 ms.
            s->write(
                "HTTP/1.1 200 X\r\nContent-Type: application/json\r\nContent-Length: 100000"
                "\r\n\r\n{");
            // Owned by the socket, so the ticking stops when the socket is deleted. At one byte
            // per 20 ms the promised 100000 bytes would take about 2000 seconds, far beyond any
            // limit used here.
            auto* timer = new QTimer(s);
            QObject::connect(timer, &QTimer::timeout, s, [s] { s->write(" "); });
            timer->start(20);
            return;
        }
        // Content-Length is the size in bytes, which for the Chinese notes is more than the number
        // of characters.
        s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json"
                 "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\n\r\n" + body);
        // Closes only after the pending bytes have been written, so the answer is not cut off.
        s->disconnectFromHost();
    }
    QSslServer server_;
    QByteArray request_;
};

struct Windows final : UpdateWindows {
    std::vector<UpdateNotice> updates;
    int up_to_date = 0;
    void show_update(const UpdateNotice& n) override { updates.push_back(n); }
    void show_up_to_date() override { ++up_to_date; }
    bool open_url(const std::string&, std::string&) override { return true; }
};

class HttpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Made once for the suite, since it starts openssl four times.
        certs_ = new Certificates;
        if (certs_->ok) {
            // Trusted only here: the process's default configuration gains the test's authority.
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            // The authority is added to a copy, which takes effect only when set as the default.
            // This must happen before a test opens its first connection.
            conf.addCaCertificates(QSslCertificate::fromData(certs_->read("ca.pem")));
            QSslConfiguration::setDefaultConfiguration(conf);
        }
    }
    static void TearDownTestSuite() { delete certs_; }
    void SetUp() override {
        // A missing openssl skips the test, while an openssl that is present but failed makes it
        // fail on the assertion below.
        if (!certs_->ok && !openssl_present()) {
            // Windows has no openssl of its own (the Windows build's tests under wine).
            GTEST_SKIP() << "no openssl program here to make the test's certificates";
        }
        ASSERT_TRUE(certs_->ok) << "openssl could not make the certificates";
    }

    // Runs one check against `server` and waits for its outcome (a window or a log line).
    void check(ReleaseServer& server, bool manual, int time_limit_ms = 5000) {
        // The wait below ends at the first log line or window, so leftovers from an earlier check
        // in the same test would end it at once.
        log_.clear();
        windows_ = {};
        UpdateAddresses a;
        a.release_url = server.url();
        // The checker lives only for this call, while the log, windows and dispatcher it uses
        // belong to the fixture and outlive it.
        VersionChecker checker("2.3.0", {}, [this](const std::string& m) { log_.push_back(m); },
                               dispatcher_,
                               std::make_unique<QtReleaseFetcher>("ZerivoOCR/2.3.0"), a,
                               time_limit_ms);
        checker.set_windows(&windows_);
        checker.check_for_updates(manual);
        // Waiting runs the event loop, which both the client and the server need, as they share
        // this thread. Nothing advances clock_ or pumps dispatcher_ here, so a time limit has to
        // run out in the fetcher, in real time.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !log_.empty() || !windows_.updates.empty() || windows_.up_to_date; },
            15000));
    }

    static Certificates* certs_;
    VirtualClock clock_;
    ManualDispatcher dispatcher_{clock_};
    std::vector<std::string> log_;
    Windows windows_;
};
Certificates* HttpsTest::certs_ = nullptr;

TEST_F(HttpsTest, NewerAndEqualReleases) {
    ReleaseServer server(*certs_, false);
    server.body = R"({"tag_name":"2.4.0","published_at":"2026-12-01T08:00:00Z","body":"新功能"})";
    check(server, false);
    ASSERT_EQ(windows_.updates.size(), 1u) << (log_.empty() ? "" : log_[0]);
    EXPECT_EQ(windows_.updates[0].notes, "新功能");
    EXPECT_EQ(windows_.updates[0].date, "2026-12-01");

    // Checked manually, because an automatic check shows no window when there is nothing newer.
    server.body = R"({"tag_name":"2.3.0","body":null})";
    check(server, true);
    EXPECT_EQ(windows_.up_to_date, 1);
    EXPECT_TRUE(log_.empty());
}

TEST_F(HttpsTest, ServiceFailuresAreLoggedAndShowNothing) {
    // The ASSERT leaves only this lambda, which is enough to keep log_[0] from being read when the
    // log is empty.
    const auto expect_only_a_failure_line = [this](const char* what) {
        EXPECT_TRUE(windows_.updates.empty()) << what;
        EXPECT_EQ(windows_.up_to_date, 0) << what;
        ASSERT_EQ(log_.size(), 1u) << what;
        EXPECT_EQ(log_[0].rfind("版本检查失败: ", 0), 0u) << what << ": " << log_[0];
    };
    {
        ReleaseServer untrusted(*certs_, true);
        // Version 9.0.0 would open the update window if the answer were ever used, so an empty
        // list shows that it was not.
        untrusted.body = R"({"tag_name":"9.0.0"})";
        check(untrusted, true);
        expect_only_a_failure_line("untrusted certificate");
        EXPECT_EQ(untrusted.requests, 0) << "no request over an unverified connection";
    }
    {
        ReleaseServer error(*certs_, false);
        error.status = 500;
        error.body = R"({"tag_name":"9.0.0"})";
        check(error, true);
        expect_only_a_failure_line("status 500");
    }
    {
        ReleaseServer silent(*certs_, false);
        silent.answer = false;
        check(silent, true, 300);
        expect_only_a_failure_line("time limit");
        EXPECT_EQ(silent.requests, 1);
    }
    {
        // The limit counts from the request's start, not from the last byte received.
        ReleaseServer slow(*certs_, false);
        slow.trickle = true;
        check(slow, true, 300);
        expect_only_a_failure_line("slow server");
        // A limit of 300 is reported in milliseconds, while the default limit is reported in
        // seconds.
        EXPECT_EQ(log_.front(), "版本检查失败: 请求超时（300毫秒内未完成）");
        EXPECT_EQ(slow.requests, 1);
    }
}

}  // namespace
}  // namespace zerivo::update
