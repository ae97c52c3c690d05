/*
 * Exercises the calls a build makes on the window from another thread: filling the result list,
 * raising boxes, asking through modal dialogs and being started by the window itself. The bodies
 * run on a worker while the test's own thread keeps Qt events moving, so the dialogs can open and
 * be answered. Dialog answers are scheduled with when_open before the asking call starts, because
 * that call returns only once the dialog is closed. Boxes are recorded by the test desktop and
 * read back afterwards. The last tests cover leaving the process while a build runs, and while
 * none does.
 */
#include <optional>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/smart_input_dialog.h"
#include "app/test_window.h"
#include "app/window_port_impl.h"
#include "drawing/ui/param_dialogs.h"
#include "drawing/ui/planting_params_dialog.h"

namespace lw {
namespace {

using test::TestWindow;

TEST(WindowPort, FillsTheResultListAndStoresTheTransformerFromABuildThread) {
  TestWindow w;
  WindowPortImpl port(w.window.get());
  w->tree->addTopLevelItem(new QTreeWidgetItem(QStringList{"old"}));
  auto transformer = std::make_shared<int>(4326);
  // The lambda uses the test's locals by reference, which holds because the result is awaited here
  // before any of them is read or destroyed.
  ASSERT_TRUE(test::run_on_worker([&] {
    port.clear_results();
    port.add_result({1, "", "Lô A", "1.25 ha", "ghi chú"});
    port.add_result({2, "", "Đường 1", "120.5 m", ""});
    const std::vector<AreaReportEntry> more = {{3, "", "Lô B", "2.00 ha", ""}, {4, "", "Lô C", "3.00 ha", "x"}};
    // The batch goes in after the two single rows, so its entries are expected at indexes 2 and 3.
    port.add_results(more);
    port.store_forward_transformer(transformer);
  }));
  // Two single rows and two from the batch make 4; a fifth would mean the "old" row outlived
  // clear_results.
  ASSERT_EQ(w->tree->topLevelItemCount(), 4);
  EXPECT_EQ(w->tree->topLevelItem(2)->text(2).toStdString(), "Lô B");
  EXPECT_EQ(w->tree->topLevelItem(3)->text(4).toStdString(), "x");
  // The mask keeps the horizontal flag alone, so a vertical flag stored in the same value does not
  // affect the comparison.
  EXPECT_EQ(w->tree->topLevelItem(3)->textAlignment(3) & Qt::AlignHCenter, Qt::AlignHCenter);
  auto* row = w->tree->topLevelItem(0);
  const char* expected[] = {"1", "", "Lô A", "1.25 ha", "ghi chú"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(row->text(i).toStdString(), expected[i]);
  EXPECT_EQ(row->textAlignment(0) & Qt::AlignHCenter, Qt::AlignHCenter);
  EXPECT_EQ(row->textAlignment(3) & Qt::AlignHCenter, Qt::AlignHCenter);
  EXPECT_EQ(w->tree->topLevelItem(1)->text(2).toStdString(), "Đường 1");
  // Compares pointers, so the window must hold the very object handed in and not another one that
  // also contains 4326.
  EXPECT_EQ(w->proj, transformer);
}

TEST(WindowPort, BoxesAndQuestionsBelongToTheMainWindow) {
  TestWindow w;
  WindowPortImpl port(w.window.get());
  // Consumed in order: the first question gets yes, the second no.
  w.desktop->yes_no_answers = {true, false};
  // Both start as the opposite of the expected answer, so a question that never wrote its result
  // would fail the checks below.
  bool first = false, second = true;
  ASSERT_TRUE(test::run_on_worker([&] {
    first = port.ask_yes_no("Tùy chọn", "Có không?");
    second = port.ask_yes_no("Tùy chọn", "Lần hai?");
    port.show_info("i", "a");
    port.show_warning("w", "b");
    port.show_error("e", "c");
    port.post("log", "posted");
  }));
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  // Six calls were made but five boxes are expected, because post puts its text on the log queue
  // and opens nothing.
  ASSERT_EQ(w.desktop->boxes.size(), 5u);
  const char* kinds[] = {"yes_no", "yes_no", "info", "warning", "error"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(w.desktop->boxes[i].kind, kinds[i]);
    EXPECT_EQ(w.desktop->boxes[i].parent, w.window.get());
  }
  EXPECT_EQ(w.desktop->boxes[0].title, "Tùy chọn");
  EXPECT_EQ(w->log_queue->take_all().at(0).text, "posted");
}

// Finds the open modal dialog of type D and acts on it.
template <class D, class F>
void when_open(F act) {
  // act is copied into the timer because when_open returns at once, before the dialog exists.
  // Looking again through a new 20 ms shot, rather than in a loop, leaves the event loop free to
  // open the dialog meanwhile.
  QTimer::singleShot(20, [act] {
    // The cast gives null both when no modal widget is active and when the active one is of
    // another type, so either case leads to another try.
    auto* d = dynamic_cast<D*>(QApplication::activeModalWidget());
    if (!d) {
      when_open<D>(act);  // not open yet: look again
      return;
    }
    // act, or something it schedules, has to close the dialog, since the worker is waiting for the
    // answer.
    act(*d);
  });
}

TEST(WindowPort, AskTextOpensTheInputDialogModallyAndKeepsThePumpRunning) {
  TestWindow w;
  WindowPortImpl port(w.window.get());
  bool log_seen_while_open = false;
  when_open<SmartInputDialog>([&](SmartInputDialog& d) {
    EXPECT_EQ(d.parentWidget(), w.window.get());
    // The first of the offered choices is the one shown when the dialog opens.
    EXPECT_EQ(d.combo->currentText(), "9210");
    w->log_queue->put("log", "while waiting");
    // The delay gives the queued line time to reach the log view while the dialog is still open,
    // which is the point of the test. With the dialog as context object, Qt drops the shot if the
    // dialog is destroyed first.
    QTimer::singleShot(300, &d, [&] {
      log_seen_while_open = w->log_text().contains("while waiting");
      // This code is not among the choices, so free typing must be accepted, and the blanks around
      // it must be gone from the answer.
      d.combo->setEditText(" 32648 ");
      QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    });
  });
  std::optional<std::string> answer;
  ASSERT_TRUE(test::run_on_worker(
      [&] { answer = port.ask_text("Hệ tọa độ", "Chọn hoặc nhập mã EPSG:", {"9210", "3405", "4326"}); }));
  EXPECT_EQ(answer, "32648");
  EXPECT_TRUE(log_seen_while_open);

  // answer still holds "32648" from the first question, so the nullopt expected below proves that
  // cancelling overwrites it.
  when_open<SmartInputDialog>([](SmartInputDialog& d) { QTest::mouseClick(d.btn_cancel, Qt::LeftButton); });
  ASSERT_TRUE(test::run_on_worker([&] { answer = port.ask_text("t", "l", {"V1"}); }));
  EXPECT_EQ(answer, std::nullopt);
}

TEST(WindowPort, ParameterDialogsAnswerThroughThePort) {
  TestWindow w;
  WindowPortImpl port(w.window.get());
  // OK is pressed with no field touched, so the 60.0 checked below is the value the dialog starts
  // with.
  when_open<TerraceParamsDialog>([](TerraceParamsDialog& d) { QTest::mouseClick(d.btn_ok, Qt::LeftButton); });
  std::optional<TerraceParams> terrace;
  ASSERT_TRUE(test::run_on_worker([&] { terrace = port.ask_terrace_params(); }));
  ASSERT_TRUE(terrace.has_value());
  EXPECT_EQ(terrace->angle_target, 60.0);

  when_open<ContourParamsDialog>([](ContourParamsDialog& d) {
    EXPECT_EQ(d.entries[0]->text(), "5");
    EXPECT_EQ(d.entries[1]->text(), "0.7");
    QTest::mouseClick(d.btn_cancel, Qt::LeftButton);
  });
  // Starts out filled, so an empty result can only come from the cancelled dialog.
  std::optional<ContourParams> contour{ContourParams{}};
  ASSERT_TRUE(test::run_on_worker([&] { contour = port.ask_contour_params("5", "0.7"); }));
  EXPECT_FALSE(contour.has_value());
}

TEST(WindowPort, PlantingDialogAnswersThroughThePort) {
  TestWindow w;
  WindowPortImpl port(w.window.get());
  when_open<RowPlantingParamsDialog>([&](RowPlantingParamsDialog& d) {
    EXPECT_EQ(d.parentWidget(), w.window.get());
    d.entries[1]->setText("45");
    QTest::mouseClick(d.btn_ok, Qt::LeftButton);
  });
  std::optional<PlantingRowParams> rows;
  ASSERT_TRUE(test::run_on_worker([&] { rows = port.ask_planting_params(); }));
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->angle, 45.0);

  // Closing the dialog without either button must count as a cancel and replace the earlier 45
  // degree answer with nothing.
  when_open<RowPlantingParamsDialog>([](RowPlantingParamsDialog& d) { d.close(); });
  ASSERT_TRUE(test::run_on_worker([&] { rows = port.ask_planting_params(); }));
  EXPECT_FALSE(rows.has_value());
}

TEST(StartBuild, RunsTheBuildOnItsOwnThreadWithTheBusyCursor) {
  TestWindow w;
  std::thread::id body_thread;
  w->set_build_body([&](WindowPort& port, BuildRequest r) {
    body_thread = std::this_thread::get_id();
    port.add_result({1, "", r.selected_name, "1 m", ""});
    port.post("done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---");
  });
  BuildRequest request;
  request.mode = "line";
  request.selected_name = "Tuyến 1";
  w->start_build(request);
  // Checked before any events are served, so the busy cursor has to be set within start_build
  // itself.
  EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
  // Waits for both conditions, because the closing box comes from the posted "done" message and
  // need not appear at the moment the build count drops to zero.
  ASSERT_TRUE(test::serve_until([&] { return w->running_builds() == 0 && !w.desktop->boxes.empty(); }));
  EXPECT_EQ(w.desktop->boxes.back().title, "Thành công");
  EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
  EXPECT_NE(body_thread, std::this_thread::get_id());
  EXPECT_EQ(w->tree->topLevelItem(0)->text(2).toStdString(), "Tuyến 1");
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

// Closing the window while a build still posts and calls into it ends the
// process cleanly with status 0 instead of destroying what the build uses.
TEST(ExitWithARunningBuild, EndsTheProcessWithoutTearingTheWindowDown) {
  // This style runs the test binary afresh for the child process instead of continuing from a bare
  // fork, which is unreliable once a process has several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto w = std::make_unique<test::TestWindow>();
        std::atomic<bool> started{false};
        (*w)->set_build_body([&started](WindowPort& port, BuildRequest) {
          started = true;
          // The loop has no end, so the build is certain to be still running when the window
          // closes, and waiting for it to finish would hang.
          for (int i = 0;; ++i) {
            port.post("status", "bước " + std::to_string(i));
            port.clear_results();
          }
        });
        (*w)->start_build(BuildRequest{});
        test::serve_until([&] { return started.load(); });
        test::serve_until([] { return false; }, 100);
        (*w)->close();
        end_process_if_builds_run(**w);
        std::_Exit(3);  // not reached when the process ended as it should
      },
      testing::ExitedWithCode(0), "");
}

TEST(ExitWithARunningBuild, ReturnsWhenNoBuildRuns) {
  test::TestWindow w;
  // Getting past this call is the whole check: had it ended the process, the test run would have
  // stopped here.
  end_process_if_builds_run(*w);
  SUCCEED();
}

}  // namespace
}  // namespace lw
