/*
 * Tests the update check from its address and answer rules up to what the user sees. The rule
 * tests run tables through plain functions; the others start a LocalServer on the loopback
 * address, point a window at it and read the fake desktop's boxes, the opened pages and the log. A
 * check takes two calls in order: check_for_updates, then check_queue for what it posted. The
 * server lives on the test's own thread, so it answers only while that thread serves events.
 */
#include <memory>

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "app/test_window.h"
#include "app/version_check.h"
#include "support/test_support.h"

namespace lw {
namespace {

using test::TestWindow;

TEST(UpdateAddress, OnlyHttpsUnlessTheLoopbackSeamIsOn) {
  const struct {
    const char* url;
    bool allowed;
    bool allowed_with_seam;
  } cases[] = {
      {"https://loamwright.example.com/LOAMWRIGHT/version.txt", true, true},
      {"HTTPS://loamwright.example.com/x", true, true},
      {"http://loamwright.example.com/LOAMWRIGHT/version.txt", false, false},
      {"http://127.0.0.1:8080/LOAMWRIGHT/version.txt", false, true},
      {"http://127.0.0.2/x", false, false},
      {"http://localhost/x", false, false},
      {"ftp://loamwright.example.com/x", false, false},
      {"file:///etc/passwd", false, false},
      {"https:///no-host", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update_url_allowed(QUrl(c.url), false), c.allowed) << c.url;
    EXPECT_EQ(update_url_allowed(QUrl(c.url), true), c.allowed_with_seam) << c.url;
  }
}

// White space around the version is dropped, so "  7.1.g\r\n" gives "7.1.g", and a missing content
// type is accepted. A good body does not make up for a wrong status or an html type. A second
// line, a byte that is not valid UTF-8, a word without a number and 40 digits in a row are
// refused.
TEST(UpdateAnswer, OnlyOneShortVersionLineWithASuccessStatusCounts) {
  const struct {
    int status;
    const char* type;
    QByteArray body;
    const char* version;  // nullptr: refused
  } cases[] = {
      {200, "text/plain", "7.1.f\n", "7.1.f"},
      {200, "", "  7.1.g\r\n", "7.1.g"},
      {200, "text/plain; charset=utf-8", "7.1.F", "7.1.F"},
      {200, "text/plain", "7.0", "7.0"},
      {404, "text/plain", "7.1.g", nullptr},
      {500, "text/plain", "7.1.g", nullptr},
      {200, "text/html", "7.1.g", nullptr},
      {200, "text/plain", "<html><body>Not found</body></html>", nullptr},
      {200, "text/plain", "7.1.g\n7.1.h", nullptr},
      {200, "text/plain", "", nullptr},
      {200, "text/plain", "   \n", nullptr},
      {200, "text/plain", "Bản mới", nullptr},
      {200, "text/plain", "version", nullptr},
      {200, "text/plain", QByteArray("7.1.\xff", 5), nullptr},
      {200, "text/plain", QByteArray(40, '7'), nullptr},
  };
  for (const auto& c : cases) {
    QString why;
    auto v = version_from_answer(c.status, c.type, c.body, &why);
    if (c.version) {
      ASSERT_TRUE(v.has_value()) << c.body.toStdString() << ": " << why.toStdString();
      EXPECT_EQ(v->toStdString(), c.version);
    } else {
      EXPECT_FALSE(v.has_value()) << c.body.toStdString();
      // A refusal must also give its reason.
      EXPECT_FALSE(why.isEmpty());
    }
  }
}

// The local HTTPS test server's own certificate (tools/make_test_tls_cert.sh).
QByteArray tls_fixture(const char* name) {
  // A file that cannot be opened is recorded as a failure here, but the function still returns,
  // with empty bytes.
  QFile f(QString::fromStdString(test::data_path(std::string("app/tls/") + name).string()));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return f.readAll();
}
// Used on both sides: the server presents this certificate, and CheckRun adds it to the
// authorities its window accepts. Replacing the fixture therefore changes both together, but the
// key file must be replaced with it.
QSslCertificate local_certificate() { return QSslCertificate(tls_fixture("local_server.crt"), QSsl::Pem); }

// A one-answer HTTP (or, with `tls`, HTTPS) server on 127.0.0.1; with an
// empty answer it accepts the connection and never replies.
class LocalServer {
 public:
  explicit LocalServer(QByteArray answer, bool tls = false) : answer_(std::move(answer)), tls_(tls) {
    if (tls) {
      auto ssl = std::make_unique<QSslServer>();
      QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
      conf.setLocalCertificate(local_certificate());
      conf.setPrivateKey(QSslKey(tls_fixture("local_server.key"), QSsl::Ec, QSsl::Pem));
      // This is the server's side: it asks the client for no certificate. The client's check of
      // the server is not affected.
      conf.setPeerVerifyMode(QSslSocket::VerifyNone);
      ssl->setSslConfiguration(conf);
      server_ = std::move(ssl);
    } else {
      server_ = std::make_unique<QTcpServer>();
    }
    // This signal comes once a connection is in the pending queue. With TLS that is after the
    // handshake, so nextPendingConnection() has a socket to give and `connections` counts finished
    // handshakes only.
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, [this] {
      while (QTcpSocket* s = server_->nextPendingConnection()) {
        ++connections;
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          request_ += s->readAll();
          // A request can arrive in pieces, so the answer waits for the blank line that ends the
          // headers. With an empty answer the socket just stays open, which is what the timeout
          // test needs.
          if (!request_.contains("\r\n\r\n") || answer_.isEmpty()) return;
          s->write(answer_);
          // Closes only after the written bytes have gone out. The close also ends the answers
          // that are cut short on purpose.
          s->disconnectFromHost();
        });
      }
    });
    // No port is given, so the system picks a free one, and url() reads it back.
    EXPECT_TRUE(server_->listen(QHostAddress::LocalHost));
  }
  QString url(const QString& path = "/LOAMWRIGHT/version.txt") const {
    return QString("%1://127.0.0.1:%2%3").arg(tls_ ? "https" : "http").arg(server_->serverPort()).arg(path);
  }
  int connections = 0;

 private:
  std::unique_ptr<QTcpServer> server_;
  QByteArray answer_;
  bool tls_;
  QByteArray request_;
};

// The length is taken from the body itself, so answers built here are complete; the cut-short ones
// are written out by hand.
QByteArray http(int status, const QByteArray& type, const QByteArray& body) {
  return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type +
         "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

const QString kDownload = "https://loamwright.example.com/LOAMWRIGHT";

QByteArray redirect(const QString& to) {
  return "HTTP/1.1 302 Found\r\nLocation: " + to.toUtf8() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

struct CheckRun {
  TestWindow w;
  // `loopback_http`: the test seam that lets plain http reach 127.0.0.1;
  // without it the program's own rules apply (the local HTTPS server's
  // certificate is trusted either way).
  explicit CheckRun(int timeout_ms = 5000, bool loopback_http = true) {
    UpdateFetchOptions o;
    o.allow_loopback_http = loopback_http;
    o.timeout_ms = timeout_ms;
    // Lets the local HTTPS server pass the certificate check, which stays on.
    o.extra_ca_certificates = {local_certificate()};
    w->set_update_fetch_options(o);
  }
  void check(const QString& url) {
    w->check_for_updates(url, "7.1.f", kDownload);
    // Runs the window's queue by hand, so that an error posted by the check has been shown before
    // the test looks at the boxes.
    w->check_queue();
  }
  std::string log() { return w->log_text().toStdString(); }
};

TEST(VersionCheck, SameVersionSaysSoAndLogsIt) {
  LocalServer server(http(200, "text/plain", "7.1.f\n"));
  CheckRun run;
  run.check(server.url());
  ASSERT_EQ(run.w.desktop->boxes.size(), 1u);
  EXPECT_EQ(run.w.desktop->boxes[0].kind, "info");
  EXPECT_EQ(run.w.desktop->boxes[0].title, "Thông báo");
  EXPECT_EQ(run.w.desktop->boxes[0].text, "Bạn đang dùng bản mới nhất (v7.1.f) rồi!");
  EXPECT_NE(run.log().find("> Đang kiểm tra phiên bản mới...\n> Đang dùng phiên bản mới nhất.\n"), std::string::npos);
}

TEST(VersionCheck, NewerVersionOffersTheDownloadPage) {
  for (bool yes : {false, true}) {
    LocalServer server(http(200, "text/plain", "7.1.g"));
    CheckRun run;
    // The fake desktop answers from this list, so it is filled before the check asks.
    run.w.desktop->yes_no_answers = {yes};
    run.check(server.url());
    ASSERT_EQ(run.w.desktop->boxes.size(), 1u);
    EXPECT_EQ(run.w.desktop->boxes[0].kind, "yes_no");
    EXPECT_EQ(run.w.desktop->boxes[0].title, "Cập nhật phần mềm");
    EXPECT_EQ(run.w.desktop->boxes[0].text,
              "Đã có phiên bản mới: v7.1.g\n(Bản hiện tại: v7.1.f)\n\nBạn có muốn mở trang tải về không?");
    if (yes) {
      EXPECT_EQ(run.w.desktop->opened, std::vector<std::string>{kDownload.toStdString()});
      EXPECT_NE(run.log().find("> Đã mở trang tải bản cập nhật.\n"), std::string::npos);
    } else {
      EXPECT_TRUE(run.w.desktop->opened.empty());
      // The whole log is compared, so a declined offer must add no line after the start of the
      // check.
      EXPECT_EQ(run.log(), "> Hệ thống đã sẵn sàng. Chào !\n> Đang kiểm tra phiên bản mới...\n");
    }
  }
}

void expect_failed_check(CheckRun& run) {
  // Guards the indexes below. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(run.w.desktop->boxes.size(), 2u) << run.log();
  // The check's own warning, then the pump's error box for the posted error.
  EXPECT_EQ(run.w.desktop->boxes[0].kind, "warning");
  EXPECT_EQ(run.w.desktop->boxes[0].title, "Lỗi");
  EXPECT_EQ(run.w.desktop->boxes[0].text, "Không kết nối được với máy chủ cập nhật.");
  EXPECT_EQ(run.w.desktop->boxes[1].kind, "error");
  EXPECT_EQ(run.w.desktop->boxes[1].title, "Lỗi");
  // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
  // reason after it free.
  EXPECT_EQ(run.w.desktop->boxes[1].text.rfind("Không thể check update: ", 0), 0u);
  EXPECT_NE(run.log().find("> Không thể check update: "), std::string::npos);
  EXPECT_TRUE(run.w.desktop->opened.empty());
}

// The cases are an html type, html sent as plain text, a 404 with a good version, a second line
// and a body of 10000 digits. Each must end in the same two boxes as a lost connection, with no
// page opened.
TEST(VersionCheck, AnAnswerThatIsNotAVersionIsAFailedCheck) {
  const QByteArray answers[] = {
      http(200, "text/html", "<!doctype html><html><body>Trang lỗi</body></html>"),
      http(200, "text/plain", "<html>oops</html>"),
      http(404, "text/plain", "7.1.g"),
      http(200, "text/plain", "7.1.g\nmore\n"),
      http(200, "text/plain", QByteArray(10000, '7')),
  };
  for (const auto& answer : answers) {
    LocalServer server(answer);
    CheckRun run;
    run.check(server.url());
    expect_failed_check(run);
  }
}

// The first answer promises 10 bytes and sends 3; the second sends one chunk of 3 bytes without
// the closing zero chunk. What did arrive, "7.1", looks like a version, so the check has to notice
// the broken transfer and not just judge the text.
TEST(VersionCheck, AnAnswerCutShortIsAFailedCheck) {
  // Status 200, then the connection closes before the body is complete:
  // a body shorter than its length, and a chunked body without its end.
  const QByteArray answers[] = {
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\n7.1",
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n7.1\r\n",
  };
  for (const auto& answer : answers) {
    LocalServer server(answer);
    CheckRun run;
    run.check(server.url());
    expect_failed_check(run);
    // A "yes_no" box would mean that the partial "7.1" had been offered as an update.
    for (const auto& box : run.w.desktop->boxes) EXPECT_NE(box.kind, "yes_no") << box.text;
  }
}

TEST(VersionCheck, HttpsAnswersAndRedirectsWithinHttpsAreTaken) {
  // The program's own rules (no seam for plain http): the local HTTPS
  // server answers directly and through a redirect to another https path.
  LocalServer direct(http(200, "text/plain", "7.1.f\n"), true);
  CheckRun run(5000, false);
  run.check(direct.url());
  ASSERT_EQ(run.w.desktop->boxes.size(), 1u) << run.log();
  EXPECT_EQ(run.w.desktop->boxes[0].kind, "info");

  // `moved` only points to `direct`, so the "info" box below shows that the redirect was followed
  // to the real answer.
  LocalServer moved(redirect(direct.url()), true);
  CheckRun again(5000, false);
  again.check(moved.url("/old/version.txt"));
  ASSERT_EQ(again.w.desktop->boxes.size(), 1u) << again.log();
  EXPECT_EQ(again.w.desktop->boxes[0].kind, "info");
  // One connection from the direct check and one from the redirected check.
  EXPECT_EQ(direct.connections, 2);
}

TEST(VersionCheck, AnHttpsAddressRedirectingToPlainHttpIsRefused) {
  // The plain http server would answer a new version; it is never asked,
  // also with the seam that lets plain http reach 127.0.0.1 directly.
  for (bool seam : {false, true}) {
    LocalServer plain(http(200, "text/plain", "7.1.g"));
    LocalServer secure(redirect(plain.url()), true);
    CheckRun run(5000, seam);
    run.check(secure.url());
    expect_failed_check(run);
    EXPECT_EQ(secure.connections, 1);
    EXPECT_EQ(plain.connections, 0);
    // The reason in the log names the refused target, not just the address first asked.
    EXPECT_NE(run.log().find("http://127.0.0.1"), std::string::npos) << run.log();
  }
}

TEST(UpdateAddress, RedirectsNeverGoToALessSafeOrRefusedAddress) {
  const struct {
    const char* from;
    const char* to;
    bool allowed;
    bool allowed_with_seam;
  } cases[] = {
      {"https://a.example.com/v.txt", "https://b.example.com/v.txt", true, true},
      {"https://a.example.com/v.txt", "/LOAMWRIGHT/version.txt", true, true},
      {"https://a.example.com/v.txt", "http://a.example.com/v.txt", false, false},
      {"https://a.example.com/v.txt", "http://127.0.0.1:8080/v.txt", false, false},
      {"http://127.0.0.1:8080/v.txt", "http://127.0.0.1:9090/v.txt", false, true},
      {"http://127.0.0.1:8080/v.txt", "https://a.example.com/v.txt", true, true},
      {"http://127.0.0.1:8080/v.txt", "http://a.example.com/v.txt", false, false},
      {"https://a.example.com/v.txt", "file:///etc/passwd", false, false},
      {"https://a.example.com/v.txt", "ftp://a.example.com/v.txt", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update_redirect_allowed(QUrl(c.from), QUrl(c.to), false), c.allowed) << c.from << " -> " << c.to;
    EXPECT_EQ(update_redirect_allowed(QUrl(c.from), QUrl(c.to), true), c.allowed_with_seam) << c.from << " -> " << c.to;
  }
}

TEST(VersionCheck, AServerThatNeverAnswersTimesOut) {
  // The braces matter: with round brackets this line would declare a function. The empty answer
  // makes the server accept the connection and stay silent.
  LocalServer server{QByteArray()};
  // Short enough to keep the test quick, but it must leave time to connect, as one connection is
  // expected below.
  CheckRun run(300);
  // Set beforehand so that the arrow expected at the end proves a change.
  run.w->setCursor(Qt::WaitCursor);
  run.check(server.url());
  expect_failed_check(run);
  EXPECT_EQ(server.connections, 1);
  EXPECT_EQ(run.w->cursor().shape(), Qt::ArrowCursor);  // the error restores the cursor
}

TEST(VersionCheck, PlainHttpIsRefusedWithoutConnecting) {
  LocalServer server(http(200, "text/plain", "7.1.g"));
  TestWindow w;  // the program's own options: https only
  w->check_for_updates(server.url(), "7.1.f", kDownload);
  w->check_queue();
  // The server is up and would offer a newer version, so zero connections shows that the address
  // was refused before any request.
  EXPECT_EQ(server.connections, 0);
  ASSERT_EQ(w.desktop->boxes.size(), 2u);
  EXPECT_EQ(w.desktop->boxes[0].kind, "warning");
}

}  // namespace
}  // namespace lw
