/*
 * Checks that work handed to call_in_window runs on the window's thread and that its value or
 * exception comes back to the caller. The window lives on the test thread, so that thread has to
 * keep handling events while a worker's call is pending; in the modal case box.exec() does so. A
 * call made from the window's own thread has already run when it returns.
 */
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <QDialog>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/test_window.h"

namespace lw {
namespace {

using test::TestWindow;

TEST(CallInWindow, RunsWorkOnTheWindowThreadAndReturnsItsValue) {
  TestWindow w;
  QThread* ran_on = nullptr;
  std::optional<std::string> got;
  ASSERT_TRUE(test::run_on_worker([&] {
    got = w->call_in_window([&] {
      ran_on = QThread::currentThread();
      return std::string("giá trị");
    });
  }));
  EXPECT_EQ(got, "giá trị");
  EXPECT_EQ(ran_on, w->thread());
}

TEST(CallInWindow, RaisesTheWorkFailureAgainOnTheCallingThread) {
  TestWindow w;
  std::string caught;
  std::thread::id caught_on;
  ASSERT_TRUE(test::run_on_worker([&] {
    try {
      w->call_in_window([]() -> int { throw std::invalid_argument("sai mã EPSG"); });
    } catch (const std::invalid_argument& e) {
      caught = e.what();
      caught_on = std::this_thread::get_id();
    }
  }));
  EXPECT_EQ(caught, "sai mã EPSG");
  // The id was taken inside the catch block, so a difference here shows the exception surfaced on
  // the worker.
  EXPECT_NE(caught_on, std::this_thread::get_id());
}

TEST(CallInWindow, OnTheWindowThreadRunsAtOnce) {
  TestWindow w;
  int calls = 0;
  w->call_in_window([&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST(CallInWindow, IsServedWhileAModalDialogIsOpen) {
  TestWindow w;
  QDialog box(w.window.get());
  box.setModal(true);
  std::optional<int> got;
  std::thread worker;
  // Once the modal loop turns, a worker asks the window for work and then
  // closes the box; if the work were not served inside the modal loop, only
  // the guard below would close it.
  QTimer::singleShot(0, [&] {
    worker = std::thread([&] {
      got = w->call_in_window([&] {
        w->write_log("inside");
        return 7;
      });
      // Queued, so the dialog is closed on its own thread and not from the worker.
      QMetaObject::invokeMethod(&box, "accept", Qt::QueuedConnection);
    });
  });
  bool guard_fired = false;
  QTimer::singleShot(10000, &box, [&] {
    guard_fired = true;
    box.reject();
  });
  box.exec();
  worker.join();
  EXPECT_FALSE(guard_fired);
  EXPECT_EQ(got, 7);
  EXPECT_NE(w->log_text().indexOf("> inside"), -1);
}

TEST(CallInWindow, ManyWorkersAreServedOneAtATime) {
  TestWindow w;
  // Plain ints suffice: the work touches them on the window thread alone, and an overlap would
  // raise most to 2.
  int inside = 0, most = 0, total = 0;
  std::vector<std::thread> threads;
  std::atomic<int> finished{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 20; ++k)
        w->call_in_window([&] {
          most = std::max(most, ++inside);
          ++total;
          --inside;
        });
      ++finished;
    });
  // Serving must come before the joins, because a joining test thread could not run the work the
  // workers wait for.
  EXPECT_TRUE(test::serve_until([&] { return finished.load() == 8; }));
  for (auto& t : threads) t.join();
  EXPECT_EQ(total, 160);
  EXPECT_EQ(most, 1);
}

}  // namespace
}  // namespace lw
