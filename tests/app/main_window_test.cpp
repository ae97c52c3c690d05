/*
 * Drives a whole main window through start-up, its message queue and its side bar, mostly by
 * comparing the exact log text. Tests put a kind and a text into log_queue, then call check_queue,
 * which turns them into log entries, a live status line or boxes that the fake desktop records
 * instead of showing. Two tests also let the window's own passes run under serve_until. Start-up
 * failures are read from captured standard output, and link clicks from the addresses the fake
 * desktop collects.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/settings.h"
#include "app/test_window.h"
#include "common/files.h"
#include "support/test_support.h"

namespace lw {
namespace {

using test::TestWindow;

// A new window's log holds exactly this, so expected texts build on it. The newline belongs to it:
// a finished entry ends with one, while the live status line does not.
const std::string kReady = "> Hệ thống đã sẵn sàng. Chào !\n";

std::string log_of(Loamwright& w) { return w.log_text().toStdString(); }

TEST(MainWindow, StartsWithSideBarHeadingsAndTheReadyLine) {
  TestWindow w;
  EXPECT_EQ(log_of(*w), kReady);
  EXPECT_EQ(w->btn_step1->text().toStdString(), "BƯỚC 1: RẢI ĐIỂM");
  EXPECT_EQ(w->btn_step2->text().toStdString(), "BƯỚC 2: DỰNG 3D");
  EXPECT_EQ(w->update_label->text().toStdString(), "Phiên bản: v7.1.f (Kiểm tra cập nhật)");
  EXPECT_EQ(w->help_label->text().toStdString(), "Lấy cao độ tại:");
  auto* head = w->tree->headerItem();
  ASSERT_EQ(w->tree->columnCount(), 5);
  const char* headings[] = {"STT", "MÃ", "TÊN", "DIỆN TÍCH - ĐỘ DÀI", "NOTE"};
  const int widths[] = {50, 80, 250, 180, 200};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(head->text(i).toStdString(), headings[i]);
    EXPECT_EQ(w->tree->columnWidth(i), widths[i]);
  }
  EXPECT_EQ(w->tree->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_FALSE(w->icon_photo.isNull());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::temp_directory_path() / "loamwright_icon.ico"));
  EXPECT_EQ(w->size(), QSize(1000, 700));  // maximised only once the loop runs
}

TEST(MainWindow, IconFileReplacesAnEarlierOneAndReportsAFailureOnStandardOutput) {
  test::TempDir dir;
  test::write_text(dir / "loamwright_icon.ico", "old");
  set_app_icon(dir.path());
  const std::string bytes = test::read_text(dir / "loamwright_icon.ico");
  ASSERT_GT(bytes.size(), 6u);
  // The explicit length 4 is needed because the literal starts with a zero byte; without it the
  // string would end there and be empty.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\1\0", 4));  // ICO header
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 6);         // six images

  testing::internal::CaptureStdout();
  set_app_icon(dir.path() / "no" / "such" / "folder");
  const std::string out = testing::internal::GetCapturedStdout();
  // With start position 0, rfind can match only at the very beginning, so this is a prefix test.
  EXPECT_EQ(out.rfind("Lỗi nạp icon: ", 0), 0u) << out;
}

// Sets an environment variable for one scope, restoring it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because setenv may invalidate the pointer getenv
    // returned. An unset variable leaves old_ empty, which the destructor turns into unsetenv and
    // not into an empty value.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(MainWindow, StartsWithAnUnusableTemporaryFolder) {
  // The temporary folder names a folder that does not exist: the icon file
  // cannot be written, which start-up reports on standard output and
  // otherwise passes over (no delayed icon, no log entry).
  std::unique_ptr<TestWindow> w;
  testing::internal::CaptureStdout();
  {
    // The inner block limits the changed TMPDIR to construction, while w is declared outside it so
    // that the window can be inspected afterwards.
    ScopedEnv tmp("TMPDIR", "/nonexistent/loamwright-test");
    EXPECT_NO_THROW(w = std::make_unique<TestWindow>());
  }
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(w);
  EXPECT_EQ(out.rfind("Lỗi nạp icon: ", 0), 0u) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // the failure line only, no icon path
  EXPECT_EQ(log_of(**w), kReady);
  EXPECT_FALSE((*w)->icon_photo.isNull());
}

TEST(MessagePump, ShowsMessagesInOrderAndKeepsOneLiveStatusLine) {
  TestWindow w;
  auto& q = *w->log_queue;
  q.put("log", "a");
  q.put("status", "s1");
  q.put("status", "s2");
  // The two-line status checks that a replacement removes the whole previous status: s4 must leave
  // nothing of "second line" behind.
  q.put("status", "s3\nsecond line");
  q.put("status", "s4");
  q.put("log", "b");
  q.put("status", "s5");
  w->check_queue();
  // s1 to s4 replace one another in place; entry b then ends that line, so s5 opens a new one and
  // s4 stays as history.
  EXPECT_EQ(log_of(*w), kReady + "> a\n>[status] s4\n> b\n>[status] s5");
  EXPECT_TRUE(w.desktop->boxes.empty());

  // The next entry closes the live status line into history.
  w->write_log("c\nd");
  w->update_log("");
  EXPECT_EQ(log_of(*w), kReady + "> a\n>[status] s4\n> b\n>[status] s5\n> c\nd\n>[status] ");
}

TEST(MessagePump, TextTypedAfterTheStatusLineStaysWhenTheStatusChanges) {
  TestWindow w;
  w->update_log("s1");
  // keyClicks types at the text cursor, so it is first moved behind the status line.
  w->log_textbox->moveCursor(QTextCursor::End);
  QTest::keyClicks(w->log_textbox, "abc");
  EXPECT_EQ(log_of(*w), kReady + ">[status] s1abc");
  w->update_log("s2");
  // Only the status's own characters are exchanged: s1 becomes s2 and the typed abc after it
  // survives.
  EXPECT_EQ(log_of(*w), kReady + ">[status] s2abc");
  // Typed in front of the status line: also kept.
  QTextCursor before(w->log_textbox->document());
  // Cursor positions count UTF-16 units, hence the size of the QString; the byte length of kReady
  // is larger because of its accented letters and would point too far.
  before.setPosition(static_cast<int>(QString::fromStdString(kReady).size()));
  w->log_textbox->setTextCursor(before);
  QTest::keyClicks(w->log_textbox, "xy");
  w->update_log("s3");
  EXPECT_EQ(log_of(*w), kReady + "xy>[status] s3abc");
  w->write_log("e");
  EXPECT_EQ(log_of(*w), kReady + "xy>[status] s3abc\n> e\n");
}

TEST(MessagePump, StatusOnAnEmptyLogStartsAtTheTop) {
  TestWindow w;
  // Clearing also removes the ready line, so the expected text has no kReady and no line break
  // ahead of the status.
  w->log_textbox->clear();
  w->update_log("x");
  w->update_log("y");
  EXPECT_EQ(log_of(*w), ">[status] y");
}

TEST(MessagePump, ErrorBoxComesBeforeALaterDoneBoxEachAfterItsLogEntry) {
  TestWindow w;
  std::vector<std::string> log_at_box;
  // The hook runs inside the show call, so each snapshot is the log as it stood when that box
  // opened. The first must not yet contain "xong".
  w.desktop->while_open = [&](const test::FakeDesktop::Box&) { log_at_box.push_back(log_of(*w)); };
  w->log_queue->put("error", "hỏng <b>x</b>");
  w->log_queue->put("done", "xong");
  w->check_queue();
  ASSERT_EQ(w.desktop->boxes.size(), 2u);
  EXPECT_EQ(w.desktop->boxes[0].kind, "error");
  EXPECT_EQ(w.desktop->boxes[0].title, "Lỗi");
  EXPECT_EQ(w.desktop->boxes[0].text, "hỏng <b>x</b>");
  EXPECT_EQ(w.desktop->boxes[0].parent, w.window.get());
  EXPECT_EQ(w.desktop->boxes[1].kind, "info");
  EXPECT_EQ(w.desktop->boxes[1].title, "Thành công");
  EXPECT_EQ(log_at_box[0], kReady + "> hỏng <b>x</b>\n");
  EXPECT_EQ(log_at_box[1], kReady + "> hỏng <b>x</b>\n> xong\n");
}

TEST(MessagePump, MessagesPutWhileABoxIsOpenFollowInTheSamePass) {
  TestWindow w;
  w.desktop->while_open = [&](const test::FakeDesktop::Box& b) {
    if (b.text == "done 1") {
      // These are put while check_queue is still waiting for the box to return. The single call
      // below must show them too, so a pass may not work from a list of messages taken at its
      // start.
      w->log_queue->put("log", "late");
      w->log_queue->put("status", "st");
    }
  };
  w->log_queue->put("done", "done 1");
  w->check_queue();
  EXPECT_EQ(log_of(*w), kReady + "> done 1\n> late\n>[status] st");
}

// A flood of messages (the plan of a site of many features) is shown in
// passes of a slice of time each, in order, the window answering between them.
TEST(MessagePump, AFloodIsShownInShortPassesInOrder) {
  TestWindow w;
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) w->log_queue->put("log", std::to_string(i));
  w->check_queue();
  const std::string last = "> " + std::to_string(kCount - 1) + "\n";
  const std::string after_one_pass = log_of(*w);
  // The newest entry, "> 19999", must still be missing after one pass; this shows that the pass
  // stopped early and did not drain the queue.
  EXPECT_NE(after_one_pass.substr(after_one_pass.size() - last.size()), last);
  EXPECT_EQ(after_one_pass.rfind(kReady + "> 0\n> 1\n", 0), 0u);
  ASSERT_TRUE(test::serve_until([&] { return w->log_queue->empty() && log_of(*w).ends_with(last); }, 60000));
  const std::string all = log_of(*w);
  // One newline for each of the 20000 entries plus the ready line's own gives 20001, so a lost or
  // doubled entry changes the count.
  EXPECT_EQ(static_cast<int>(std::count(all.begin(), all.end(), '\n')), kCount + 1);
  EXPECT_NE(all.find("> 9999\n> 10000\n> 10001\n"), std::string::npos);
}

TEST(MessagePump, UnknownKindsAreDroppedAndTheRestShown) {
  TestWindow w;
  // Kinds are matched exactly: "Log" differs from "log" only in case and is still dropped.
  w->log_queue->put("Log", "x");
  w->log_queue->put("warning", "y");
  w->log_queue->put("log", "after");
  w->check_queue();
  EXPECT_EQ(log_of(*w), kReady + "> after\n");
  EXPECT_TRUE(w.desktop->boxes.empty());
}

TEST(MessagePump, DoneAndErrorRestoreTheNormalCursorOthersDoNot) {
  for (const char* kind : {"done", "error"}) {
    TestWindow w;
    // Set before any message, so the first pass can show that log and status leave the wait cursor
    // alone, and the second that the ending kind resets it.
    w->setCursor(Qt::WaitCursor);
    w->log_queue->put("log", "x");
    w->log_queue->put("status", "y");
    w->check_queue();
    EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor) << kind;
    w->log_queue->put(kind, "end");
    w->check_queue();
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor) << kind;
  }
}

TEST(MessagePump, AFailingBoxLosesItsMessageAndLeavesTheRestForTheNextPass) {
  TestWindow w;
  // The fake throws after recording the box, from inside the pass. The exception must not leave
  // check_queue, or the test would fail at that call.
  w.desktop->while_open = [](const test::FakeDesktop::Box&) { throw std::runtime_error("box failed"); };
  w->setCursor(Qt::WaitCursor);
  w->log_queue->put("error", "e");
  w->log_queue->put("log", "behind");
  w->check_queue();
  EXPECT_EQ(log_of(*w), kReady + "> e\n");
  EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);  // its cursor reset did not happen
  w.desktop->while_open = nullptr;
  w->check_queue();
  // "e" appears once: it had already left the queue when its box failed, so the second pass finds
  // only "behind".
  EXPECT_EQ(log_of(*w), kReady + "> e\n> behind\n");
}

TEST(MessagePump, RunsByItselfEveryHundredMilliseconds) {
  TestWindow w;
  w->log_queue->put("log", "from a thread");
  // Nothing here calls check_queue, so the entry can appear only through a pass the window starts
  // itself while serve_until waits.
  EXPECT_TRUE(test::serve_until([&] { return log_of(*w).find("from a thread") != std::string::npos; }, 2000));
}

TEST(SideBar, LinksOpenTheirAddressesAndStepButtonsLog) {
  TestWindow w;
  struct Case {
    ClickableLabel* label;
    const char* address;
  } cases[] = {{w->link_label, settings::kElevationUrl},
               {w->guide_label, settings::kGuideUrl},
               {w->email_label, settings::kSupportEmailUrl},
               {w->phone_label, settings::kSupportMessagingUrl}};
  for (const auto& c : cases) {
    // Emptied for each label, so that exactly one address, at index 0, belongs to the click just
    // made.
    w.desktop->opened.clear();
    QTest::mouseClick(c.label, Qt::LeftButton);
    ASSERT_EQ(w.desktop->opened.size(), 1u);
    EXPECT_EQ(w.desktop->opened[0], c.address);
  }
  EXPECT_EQ(std::string(settings::kElevationUrl).rfind("https://", 0), 0u);
  EXPECT_EQ(log_of(*w), kReady);  // opening addresses logs nothing

  // Both steps start with the file choice; cancelled, nothing else happens.
  int file_questions = 0;
  w->site_dialogs.open_file = [&](QWidget*, const QString&, const QString&) {
    ++file_questions;
    return QString();
  };
  QTest::mouseClick(w->btn_step1, Qt::LeftButton);
  QTest::mouseClick(w->btn_step2, Qt::LeftButton);
  // One question per button: an empty file name ends each step before it logs anything.
  EXPECT_EQ(file_questions, 2);
  EXPECT_EQ(log_of(*w), kReady);
}

}  // namespace
}  // namespace lw
