/*
 * Exercises the step 1 window without the rest of the application: its layout, the refusals that
 * keep it open, the batch it starts and the ways of opening it. Scripted takes the place of the
 * dialogs and the log, feeding in answers and recording what was shown. The windows are children
 * of a plain QWidget and close through deferred deletion, so tests flush those events before they
 * check whether a window is still there. Callbacks given to a window point back into its Scripted
 * object, which therefore has to outlive their use.
 */
#include "site_input/ui/step1_window.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/files.h"
#include "site_input/ui/feature_table.h"
#include "support/test_support.h"

namespace lw {
namespace {

using test::TempDir;

// Answers every box and question from a script and records what was shown.
struct Scripted {
  // Log entries are kept apart from the boxes, so the order between a log entry and a box is not
  // recorded.
  std::vector<std::string> log;
  std::vector<std::string> boxes;  // "kind|title|text"
  // Answers to the spacing question, used up from the front. Both an empty optional and an
  // exhausted list act as a cancel, while an empty string is an answer.
  std::vector<std::optional<QString>> answers;
  // Left unset, it makes open_file return an empty path, which is how a cancelled file choice
  // looks.
  QString open_path;
  QWidget* last_box_parent = nullptr;

  WriteLogFn write_log() {
    return [this](const std::string& t) { log.push_back(t); };
  }
  WindowDialogs dialogs() {
    WindowDialogs d;
    // Builds one recorder per kind of box. The inner lambda copies kind, since it runs long after
    // box has returned, and uses this for the shared lists.
    auto box = [this](const char* kind) {
      return [this, kind](QWidget* parent, const QString& title, const QString& text) {
        last_box_parent = parent;
        boxes.push_back(std::string(kind) + "|" + title.toStdString() + "|" + text.toStdString());
      };
    };
    d.information = box("info");
    d.warning = box("warning");
    d.error = box("error");
    d.ask_text = [this](QWidget*, const QString& title, const QString& prompt) -> std::optional<QString> {
      boxes.push_back("ask|" + title.toStdString() + "|" + prompt.toStdString());
      if (answers.empty()) return std::nullopt;
      auto a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    d.open_file = [this](QWidget*, const QString&, const QString&) { return open_path; };
    return d;
  }
};

KmlFeature feature(const std::string& name, GeomKind kind, XYList coords) {
  KmlFeature f;
  f.name = name;
  f.kind = kind;
  f.coords = std::move(coords);
  return f;
}

// One feature of each kind, in an order the tests rely on: 0 is an area, 1 a point, 2 a line with
// two vertices.
std::vector<KmlFeature> three_features() {
  return {feature("Lô A", GeomKind::Polygon,
                  {{106.0, 10.0}, {106.0005, 10.0}, {106.0005, 10.0005}, {106.0, 10.0005}, {106.0, 10.0}}),
          feature("Mốc", GeomKind::Point, {{106.0002, 10.0002}}),
          feature("Đường", GeomKind::LineString, {{106.0, 10.0}, {106.001, 10.0}})};
}

TEST(Step1Window, LayoutAndTable) {
  QWidget main;
  Scripted s;
  // The window lives on the stack although it has a parent. It is declared after main and so
  // destroyed first, which takes it out of main's children before main deletes those.
  Step1Window w(&main, "/tmp/x.kml", three_features(), s.write_log(), s.dialogs());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Cấu hình rải điểm "));
  // A widget with a parent is normally embedded in it; this one has to be a window of its own and
  // still belong to main.
  EXPECT_TRUE(w.isWindow());
  EXPECT_EQ(w.parentWidget(), &main);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(w.isModal());
  EXPECT_EQ(w.size(), QSize(600, 650));
  FeatureTable* t = w.table();
  ASSERT_EQ(t->topLevelItemCount(), 3);
  EXPECT_EQ(t->headerItem()->text(0), QStringLiteral("STT"));
  EXPECT_EQ(t->headerItem()->text(1), QStringLiteral("TÊN ĐỐI TƯỢNG"));
  EXPECT_EQ(t->headerItem()->text(2), QStringLiteral("LOẠI"));
  EXPECT_EQ(t->topLevelItem(2)->text(0), QStringLiteral("3"));
  EXPECT_EQ(t->topLevelItem(2)->text(1), QStringLiteral("Đường"));
  EXPECT_EQ(t->topLevelItem(1)->text(2), QStringLiteral("Point"));
  EXPECT_EQ(t->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(w.grid_button()->isChecked());
  EXPECT_EQ(w.mode(), "grid");
  EXPECT_EQ(w.continue_button()->text(), QStringLiteral("TIẾP TỤC"));
}

TEST(Step1Window, RefusalsKeepTheWindowAndLogNothing) {
  QWidget main;
  Scripted s;
  // QPointer becomes null when the window is deleted, so the test can ask whether it is alive
  // without touching freed memory.
  QPointer<Step1Window> w = new Step1Window(&main, "/tmp/x.kml", three_features(), s.write_log(), s.dialogs());
  w->show();

  QTest::mouseClick(w->continue_button(), Qt::LeftButton);  // nothing selected
  w->table()->select_indices({1});
  w->line_button()->setChecked(true);
  // One cancel followed by seven answers that are no spacing. "2,5" fails because of the decimal
  // comma. "-3" and "inf" are numbers, but the dialog refuses them, even though the sampling
  // functions themselves accept a negative spacing.
  s.answers = {std::nullopt, QString(), QStringLiteral("   "), QStringLiteral("2,5"), QStringLiteral("abc"),
               QStringLiteral("0"), QStringLiteral("-3"), QStringLiteral("inf")};
  for (int i = 0; i < 8; ++i) w->confirm_step1();

  const std::string ask = "ask|Cấu hình|Khoảng cách rải điểm (m):";
  const std::string bad = "error|Lỗi|Vui lòng nhập con số hợp lệ.";
  // Only the cancel goes without a box; an empty spacing is refused like
  // any other text that is no spacing.
  EXPECT_EQ(s.boxes, (std::vector<std::string>{"warning|Chú ý|Vui lòng chọn ít nhất một đối tượng trên bảng.", ask,
                                               ask, bad, ask, bad, ask, bad, ask, bad, ask, bad, ask, bad, ask, bad}));
  EXPECT_TRUE(s.log.empty());
  // Carries out any deletion that is still pending. Without this a window that had wrongly closed
  // itself would still look alive below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->table()->selected_indices(), std::vector<int>{1});
  EXPECT_EQ(w->mode(), "line");
  // Deleted here because main would otherwise delete it only after s, which its callbacks refer
  // to, has been destroyed.
  delete w;
}

TEST(Step1Window, BatchRunsSelectedRowsInTableOrder) {
  TempDir dir;
  QWidget main;
  Scripted s;
  const std::string kml = path_to_utf8(dir.path() / "site.kml");
  QPointer<Step1Window> w = new Step1Window(&main, kml, three_features(), s.write_log(), s.dialogs());
  w->show();
  // Rows 3 then 1 clicked, grid mode: the point feature is not chosen.
  QTest::mouseClick(w->table()->viewport(), Qt::LeftButton, {},
                    w->table()->visualItemRect(w->table()->topLevelItem(2)).center());
  // The Ctrl key adds this row to the selection; a plain click would replace the first one.
  QTest::mouseClick(w->table()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    w->table()->visualItemRect(w->table()->topLevelItem(0)).center());
  // Indices come back in table order, 0 then 2, although row 3 was clicked first. The batch
  // follows this order.
  ASSERT_EQ(w->table()->selected_indices(), (std::vector<int>{0, 2}));
  // The blanks around the number are ignored: the file name below shows the spacing as 5.0.
  s.answers = {QStringLiteral("  5 ")};
  QTest::mouseClick(w->continue_button(), Qt::LeftButton);

  EXPECT_EQ(s.log[0], "--- BẮT ĐẦU XỬ LÝ BATCH RẢI ĐIỂM (2 ĐỐI TƯỢNG) ---");
  EXPECT_EQ(s.log[1], "[1/2] Đang rải điểm cho: Lô A...");
  EXPECT_EQ(s.log[2], "   > THÀNH CÔNG");
  EXPECT_EQ(s.log[3], "[2/2] Đang rải điểm cho: Đường...");
  // A two-vertex line cannot be closed into an area.
  ASSERT_EQ(s.log.size(), 7u);
  EXPECT_EQ(s.log[4].rfind("LỖI: ", 0), 0u) << s.log[4];
  EXPECT_EQ(s.log[5], "   > THẤT BẠI");
  EXPECT_EQ(s.log[6], "--- HOÀN THÀNH: 1/2 file đã xuất ---");
  // The box counts the files that were written, not the features chosen, and one failed feature
  // does not stop the batch.
  EXPECT_EQ(s.boxes.back(), "info|Xong|Đã rải xong 1 đối tượng.");
  // The step 1 window is on its way out, so the closing box must hang on the main window.
  EXPECT_EQ(s.last_box_parent, &main);

  const fs::path folder = dir.path() / path_from_utf8("Rải điểm");
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    ++files;
    EXPECT_EQ(path_to_utf8(e.path().filename()).rfind("Lô_A_STEP5.0_GRID_", 0), 0u);
  }
  EXPECT_EQ(files, 1);

  // The window closes by deferred deletion, which happens only when its event is delivered. Until
  // then the pointer would still be set.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(w);  // the window is gone once the batch started
}

TEST(Step1Window, LineModeWhenEveryFeatureFails) {
  TempDir dir;
  QWidget main;
  Scripted s;
  Step1Window* w = new Step1Window(&main, path_to_utf8(dir.path() / "site.kml"),
                                   {feature("Mốc", GeomKind::Point, {{106.0, 10.0}})}, s.write_log(), s.dialogs());
  w->table()->select_indices({0});
  w->line_button()->setChecked(true);
  s.answers = {QStringLiteral("10")};
  w->confirm_step1();
  // A point has no length to sample along, so the single feature fails. The run still ends with
  // the closing line and an information box that reports 0.
  ASSERT_EQ(s.log.size(), 5u);
  EXPECT_EQ(s.log[0], "--- BẮT ĐẦU XỬ LÝ BATCH RẢI ĐIỂM (1 ĐỐI TƯỢNG) ---");
  EXPECT_EQ(s.log[3], "   > THẤT BẠI");
  EXPECT_EQ(s.log[4], "--- HOÀN THÀNH: 0/1 file đã xuất ---");
  EXPECT_EQ(s.boxes.back(), "info|Xong|Đã rải xong 0 đối tượng.");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(Step1Window, OpeningStep1) {
  QWidget main;
  {
    Scripted s;  // cancelled file choice
    // A cancel is no error, so it leaves neither a log entry nor a box.
    EXPECT_EQ(step1_grid_gen(&main, s.write_log(), s.dialogs()), nullptr);
    EXPECT_TRUE(s.log.empty());
    EXPECT_TRUE(s.boxes.empty());
  }
  {
    Scripted s;  // a file without Placemarks: no window, the reason in the log and a box
    TempDir dir;
    const fs::path empty = dir.path() / "trong.kml";
    // Well-formed KML without a single Placemark, so the refusal comes from the missing features
    // and not from the XML.
    test::write_text(empty, "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document/></kml>");
    s.open_path = QString::fromStdString(path_to_utf8(empty));
    EXPECT_EQ(step1_grid_gen(&main, s.write_log(), s.dialogs()), nullptr);
    ASSERT_EQ(s.log.size(), 1u);
    EXPECT_EQ(s.log[0].rfind("LỖI đọc file KML: tệp không có Placemark nào", 0), 0u) << s.log[0];
    ASSERT_EQ(s.boxes.size(), 1u);
    EXPECT_EQ(s.boxes[0].rfind("error|Lỗi|Không đọc được KML: tệp không có Placemark nào", 0), 0u) << s.boxes[0];
  }
  {
    Scripted s;  // a file of an older Google Earth namespace opens the window
    s.open_path = QString::fromStdString(path_to_utf8(test::shared_data_path("real/kml/google_kml_samples.kml")));
    Step1Window* w = step1_grid_gen(&main, s.write_log(), s.dialogs());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->table()->topLevelItemCount(), 19);
    EXPECT_EQ(s.log, std::vector<std::string>{"Đã tải thành công 19 đối tượng từ KML."});
    // Deleted before the block ends, because the window's callbacks point into this block's s.
    delete w;
  }
  {
    Scripted s;  // malformed: the reader's log entry and its box on the main window
    s.open_path = QString::fromStdString(path_to_utf8(test::data_path("kml/malformed.kml")));
    // Busy while reading; the box itself shows the normal cursor.
    std::vector<bool> busy_at_log, busy_at_box;
    // The null check comes first, since overrideCursor() returns a null pointer when no override
    // is set.
    auto busy = [] { return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor; };
    WindowDialogs d = s.dialogs();
    // Copied before d.error is replaced. Calling d.error from inside the new lambda would call
    // that lambda again without end.
    auto error_box = d.error;
    d.error = [&](QWidget* parent, const QString& title, const QString& text) {
      busy_at_box.push_back(busy());
      error_box(parent, title, text);
    };
    EXPECT_EQ(step1_grid_gen(&main, [&](const std::string& t) { busy_at_log.push_back(busy()); s.log.push_back(t); }, d),
              nullptr);
    // The one-element lists check two things at once: exactly one entry and one box appeared, and
    // the cursor was busy for the first and normal for the second.
    EXPECT_EQ(busy_at_log, std::vector<bool>{true});
    EXPECT_EQ(busy_at_box, std::vector<bool>{false});
    // The wait cursor must also be taken back on the failure path, otherwise the application would
    // stay busy for good.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(s.boxes.size(), 1u);
    EXPECT_EQ(s.boxes[0].rfind("error|Lỗi|Không đọc được KML: ", 0), 0u);
    EXPECT_EQ(s.last_box_parent, &main);
  }
  {
    Scripted s;
    s.open_path = QString::fromStdString(path_to_utf8(test::data_path("kml/site_mixed.kml")));
    Step1Window* w = step1_grid_gen(&main, s.write_log(), s.dialogs());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->table()->topLevelItemCount(), 3);
    EXPECT_EQ(s.log, std::vector<std::string>{"Đã tải thành công 3 đối tượng từ KML."});
    delete w;
  }
}

}  // namespace
}  // namespace lw
