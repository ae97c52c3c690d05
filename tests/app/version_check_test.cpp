#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "app/test_window.h"
#include "app/version_check.h"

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
      EXPECT_FALSE(why.isEmpty());
    }
  }
}

// A one-answer HTTP server on 127.0.0.1; with an empty answer it accepts the
// connection and never replies.
class LocalServer {
 public:
  explicit LocalServer(QByteArray answer) : answer_(std::move(answer)) {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        ++connections;
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          request_ += s->readAll();
          if (!request_.contains("\r\n\r\n") || answer_.isEmpty()) return;
          s->write(answer_);
          s->disconnectFromHost();
        });
      }
    });
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
  }
  QString url() const { return QString("http://127.0.0.1:%1/LOAMWRIGHT/version.txt").arg(server_.serverPort()); }
  int connections = 0;

 private:
  QTcpServer server_;
  QByteArray answer_;
  QByteArray request_;
};

QByteArray http(int status, const QByteArray& type, const QByteArray& body) {
  return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type +
         "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

const QString kDownload = "https://loamwright.example.com/LOAMWRIGHT";

struct CheckRun {
  TestWindow w;
  explicit CheckRun(int timeout_ms = 5000) {
    UpdateFetchOptions o;
    o.allow_loopback_http = true;
    o.timeout_ms = timeout_ms;
    w->set_update_fetch_options(o);
  }
  void check(const QString& url) {
    w->check_for_updates(url, "7.1.f", kDownload);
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
      EXPECT_EQ(run.log(), "> Hệ thống đã sẵn sàng. Chào !\n> Đang kiểm tra phiên bản mới...\n");
    }
  }
}

void expect_failed_check(CheckRun& run) {
  ASSERT_EQ(run.w.desktop->boxes.size(), 2u) << run.log();
  // The check's own warning, then the pump's error box for the posted error.
  EXPECT_EQ(run.w.desktop->boxes[0].kind, "warning");
  EXPECT_EQ(run.w.desktop->boxes[0].title, "Lỗi");
  EXPECT_EQ(run.w.desktop->boxes[0].text, "Không kết nối được với máy chủ cập nhật.");
  EXPECT_EQ(run.w.desktop->boxes[1].kind, "error");
  EXPECT_EQ(run.w.desktop->boxes[1].title, "Lỗi");
  EXPECT_EQ(run.w.desktop->boxes[1].text.rfind("Không thể check update: ", 0), 0u);
  EXPECT_NE(run.log().find("> Không thể check update: "), std::string::npos);
  EXPECT_TRUE(run.w.desktop->opened.empty());
}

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

TEST(VersionCheck, AServerThatNeverAnswersTimesOut) {
  LocalServer server{QByteArray()};
  CheckRun run(300);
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
  EXPECT_EQ(server.connections, 0);
  ASSERT_EQ(w.desktop->boxes.size(), 2u);
  EXPECT_EQ(w.desktop->boxes[0].kind, "warning");
}

}  // namespace
}  // namespace lw
