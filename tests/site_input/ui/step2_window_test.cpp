/*
 * Checks the step 2 window from the choice of the KML file to the build request it hands over.
 * Scripted writes small input files, answers the file dialogs in order and collects the requests,
 * so in most tests no build runs and the request itself is examined. The KML file is asked for
 * first; on confirming, a mode that needs heights asks for an elevation file, and then the project
 * folder is made and the request started. One test goes through the main window instead and lets a
 * substitute build body run on its own thread.
 */
#include "site_input/ui/step2_window.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <mutex>

#include "app/test_window.h"
#include "common/files.h"
#include "site_input/ui/feature_table.h"
#include "support/test_support.h"

namespace lw {
namespace {

// Three placemarks of three kinds, which the tests select by index: 0 is the area, 1 the point and
// 2 the line.
const char* kKml = R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document>
<Placemark><name>Lô A</name><Polygon><outerBoundaryIs><LinearRing><coordinates>
105.0,21.0 105.01,21.0 105.01,21.01 105.0,21.0</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>
<Placemark><name>Mốc 1</name><Point><coordinates>105.005,21.005</coordinates></Point></Placemark>
<Placemark><name>Đường</name><LineString><coordinates>105.0,21.0 105.01,21.01</coordinates></LineString></Placemark>
</Document></kml>)";

// Answers the file dialogs from a script, records boxes, log and builds.
struct Scripted {
  // Holds the input files and also the project folders, which are created beside the KML file. It
  // is removed with this object.
  test::TempDir dir;
  std::vector<QString> files;  // answers of the file dialogs, in order
  std::vector<std::string> file_titles;
  std::vector<std::string> log;
  std::vector<std::string> boxes;
  std::vector<QWidget*> box_parents;
  std::vector<BuildRequest> builds;

  // The elevation file has a single data row, so a request that read it carries exactly one
  // height, 10.5.
  Scripted() {
    test::write_text(dir / "site.kml", kKml);
    test::write_text(dir / "elev.txt", "type\tlatitude\tlongitude\taltitude (m)\nW\t21.0\t105.0\t10.5\n");
  }
  QString path(const std::string& name) { return QString::fromStdString(path_to_utf8(dir / name)); }

  // Each call returns a new set of callbacks, all recording into this one object, so several
  // windows can share it. It must stay alive and in place while they are used.
  Step2Services services() {
    Step2Services s;
    s.write_log = [this](const std::string& t) { log.push_back(t); };
    // One recorder serves all three kinds of box, so the title is what tells them apart.
    auto box = [this](QWidget* parent, const QString& title, const QString& text) {
      box_parents.push_back(parent);
      boxes.push_back(title.toStdString() + "|" + text.toStdString());
    };
    s.dialogs.information = box;
    s.dialogs.warning = box;
    s.dialogs.error = box;
    s.dialogs.open_file = [this](QWidget*, const QString& title, const QString&) {
      file_titles.push_back(title.toStdString());
      // An exhausted list answers with an empty path, the same as a cancelled dialog. A dialog
      // that a test did not plan for therefore shows up as a cancel.
      if (files.empty()) return QString();
      QString f = files.front();
      files.erase(files.begin());
      return f;
    };
    // The request is only stored, so everything checked about it was settled before the build
    // started.
    s.start_build = [this](BuildRequest r) { builds.push_back(std::move(r)); };
    return s;
  }
};

TEST(Step2Window, LayoutModesAndTable) {
  QWidget main;
  Scripted s;
  s.files = {s.path("site.kml")};
  QPointer<Step2Window> w = step2_build_3d(&main, s.services());
  ASSERT_TRUE(w);
  EXPECT_EQ(s.file_titles, std::vector<std::string>{"1. Chọn sơ đồ KML"});
  ASSERT_GE(s.log.size(), 1u);
  EXPECT_EQ(s.log[0], "Đã chọn Sơ đồ: site.kml");
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Cấu hình Dựng 3D "));
  EXPECT_TRUE(w->isWindow());
  EXPECT_EQ(w->parentWidget(), &main);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(w->isModal());
  EXPECT_EQ(w->size(), QSize(700, 850));

  FeatureTable* t = w->table();
  ASSERT_EQ(t->topLevelItemCount(), 3);
  EXPECT_EQ(t->headerItem()->text(1), QStringLiteral("TÊN LAYER"));
  EXPECT_EQ(t->headerItem()->text(2), QStringLiteral("LOẠI HÌNH HỌC"));
  EXPECT_EQ(t->topLevelItem(2)->text(0), QStringLiteral("3"));
  EXPECT_EQ(t->topLevelItem(2)->text(2), QStringLiteral("LineString"));
  EXPECT_EQ(t->selectionMode(), QAbstractItemView::ExtendedSelection);

  // The keys are the values that build_mode() and the request carry, while the labels are what the
  // user sees.
  const std::vector<std::pair<std::string, QString>> modes = {
      {"contour", QStringLiteral("3D - Dựng Bề mặt (Mesh + Đồng mức + Cắt băng)")},
      {"line", QStringLiteral("3D - Trắc dọc Tuyến ")},
      {"3dRoad", QStringLiteral("3D - Dựng Bảng Vẽ 3D Đường Đi (Mặt & Vách)")},
      {"auto_route", QStringLiteral("3D - Phóng tuyến đường tự động (Đang thử nghiệm)")},
      {"generate_straight_rows", QStringLiteral("2D - Phân luống vào lô trồng (giữ Ctr để chọn nhiều lô )")}};
  for (const auto& [mode, label] : modes) {
    ASSERT_NE(w->mode_button(mode), nullptr) << mode;
    // A doubled "&" shows as one.
    EXPECT_EQ(w->mode_button(mode)->text().replace(QStringLiteral("&&"), QStringLiteral("&")), label);
  }
  // The surface mode is preselected, so a test that does not touch the mode buttons needs an
  // elevation file.
  EXPECT_EQ(w->build_mode(), "contour");
  EXPECT_TRUE(w->mode_button("contour")->isChecked());
  EXPECT_EQ(w->confirm_button()->text(), QStringLiteral("XÁC NHẬN DỰNG 3D"));
  delete w;
}

TEST(Step2Window, ConfirmStartsExactlyOneBuildWithTheRequest) {
  QWidget main;
  Scripted s;
  s.files = {s.path("site.kml"), s.path("elev.txt")};
  QPointer<Step2Window> w = step2_build_3d(&main, s.services());
  ASSERT_TRUE(w);
  // No selection yet: only the reminder, the window stays.
  QTest::mouseClick(w->confirm_button(), Qt::LeftButton);
  // The reminder goes to the log alone; the empty box list at the end of the test confirms that.
  EXPECT_EQ(s.log.back(), "Vui lòng chọn 1 ranh giới tuyến gốc");
  EXPECT_TRUE(s.builds.empty());
  ASSERT_TRUE(w);

  // Given out of order on purpose: the request below must list 0 before 2 and take its main
  // feature and name from index 0.
  w->table()->select_indices({2, 0});
  QTest::mouseClick(w->mode_button("line"), Qt::LeftButton);
  EXPECT_EQ(w->build_mode(), "line");
  QTest::mouseClick(w->confirm_button(), Qt::LeftButton);
  // Delivers the deferred deletion, after which the QPointer turns null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(w);  // the window is gone

  ASSERT_EQ(s.builds.size(), 1u);
  const BuildRequest& r = s.builds[0];
  EXPECT_EQ(r.idx, 0);
  EXPECT_EQ(r.mode, "line");
  EXPECT_EQ(r.kml_path, s.path("site.kml").toStdString());
  EXPECT_EQ(r.selected_name, "Lô A");
  // The main feature, index 0, is part of this list as well, and the features field still carries
  // all three placemarks of the file.
  EXPECT_EQ(r.selected_indices, std::optional<std::vector<int>>({0, 2}));
  EXPECT_EQ(r.features.size(), 3u);
  EXPECT_EQ(r.alts, std::vector<double>{10.5});
  EXPECT_EQ(r.elevation_type, ".txt");
  EXPECT_EQ(r.timemask.size(), 17u);
  // Built from the stem of the KML file, the names of the selected features joined with a hyphen,
  // with blanks turned into underscores, and the time mask.
  EXPECT_EQ(r.namemask, "site_Lô_A-Đường_" + r.timemask);
  EXPECT_EQ(r.output_folder, path_to_utf8(s.dir / r.namemask));
  // The folder already exists when the build is requested, so the build body can write into it
  // straight away.
  EXPECT_TRUE(fs::is_directory(path_from_utf8(r.output_folder)));
  EXPECT_EQ(s.file_titles.back(), "Chọn dữ liệu cao độ (Dữ liệu phải bao phủ đối tượng muốn vẽ)");
  // Counted from the end, so that entries logged earlier, such as the reminder, do not shift the
  // positions.
  EXPECT_EQ(s.log[s.log.size() - 4], "Đã chọn : CHỌN RANH GIỚI / TUYẾN GỐC : Lô A-Đường , KIỂU DỰNG 3D :line ");
  EXPECT_EQ(s.log[s.log.size() - 3], "Đã nạp 1 điểm từ file TXT.");
  EXPECT_EQ(s.log[s.log.size() - 2], "Đã nạp dữ liệu cao độ: elev.txt");
  EXPECT_EQ(s.log[s.log.size() - 1], "Tạo thư mục dự án: " + r.namemask);
  EXPECT_TRUE(s.boxes.empty());
}

TEST(Step2Window, BadElevationFileShowsABoxOnTheMainWindowAndStartsNothing) {
  QWidget main;
  Scripted s;
  // The csv file has one line and no row of heights, so reading it must fail.
  test::write_text(s.dir / "elev.csv", "a,b\n");
  s.files = {s.path("site.kml"), s.path("elev.csv")};
  QPointer<Step2Window> w = step2_build_3d(&main, s.services());
  ASSERT_TRUE(w);
  w->table()->select_indices({1});
  w->confirm_build();
  EXPECT_TRUE(s.builds.empty());
  ASSERT_EQ(s.boxes.size(), 1u);
  EXPECT_EQ(s.boxes[0].rfind("Lỗi|", 0), 0u);
  // The box hangs on the main window, as the closing box of step 1 does.
  EXPECT_EQ(s.box_parents[0], &main);
}

TEST(Step2Window, EachWindowStartsItsOwnBuild) {
  QWidget main;
  Scripted s;
  // Two answers for two windows, both used up on opening. The row mode must not ask for heights,
  // as nothing is left to answer with.
  s.files = {s.path("site.kml"), s.path("site.kml")};
  QPointer<Step2Window> a = step2_build_3d(&main, s.services());
  QPointer<Step2Window> b = step2_build_3d(&main, s.services());
  ASSERT_TRUE(a && b);
  a->table()->select_indices({0});
  b->table()->select_indices({0, 1});
  a->mode_button("generate_straight_rows")->setChecked(true);
  b->mode_button("generate_straight_rows")->setChecked(true);
  a->confirm_build();
  b->confirm_build();
  ASSERT_EQ(s.builds.size(), 2u);
  EXPECT_EQ(s.builds[0].selected_indices, std::optional<std::vector<int>>(std::vector<int>{0}));
  EXPECT_EQ(s.builds[1].selected_indices, std::optional<std::vector<int>>({0, 1}));
  // Without an elevation file the heights stay empty and so does the type, which is how a request
  // shows that none was read.
  EXPECT_TRUE(s.builds[1].alts.empty());
  EXPECT_EQ(s.builds[1].elevation_type, "");
}

TEST(Step2Window, SideBarButtonStartsOneBuildThreadWithTheBusyCursor) {
  test::TestWindow w;
  Scripted s;
  s.files = {s.path("site.kml"), s.path("elev.txt")};
  const Step2Services scripted = s.services();
  // Only the file choice is scripted here; the remaining dialogs stay with the test window, whose
  // desktop list is checked for error boxes at the end.
  w->site_dialogs.open_file = scripted.dialogs.open_file;
  // The build body runs on another thread than the checks, so access to received goes through this
  // mutex.
  std::mutex mutex;
  std::vector<BuildRequest> received;
  w->set_build_body([&](WindowPort& port, BuildRequest request) {
    {
      std::lock_guard lock(mutex);
      received.push_back(std::move(request));
    }
    // The lock is released before posting, so the body never holds the mutex while it deals with
    // the window.
    port.post("done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---");
  });

  QTest::mouseClick(w->btn_step2, Qt::LeftButton);
  auto* step2 = w->findChild<Step2Window*>();
  ASSERT_NE(step2, nullptr);
  step2->table()->select_indices({1});
  QTest::mouseClick(step2->mode_button("3dRoad"), Qt::LeftButton);
  QTest::mouseClick(step2->confirm_button(), Qt::LeftButton);
  // Checked straight after the click, before the wait below gives the window a chance to handle
  // the end of the build.
  EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
  // received may only be judged once the number of running builds is back to 0; a timeout stops
  // the test here.
  ASSERT_TRUE(test::serve_until([&] { return w->running_builds() == 0; }));

  std::lock_guard lock(mutex);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].mode, "3dRoad");
  EXPECT_EQ(received[0].idx, 1);
  EXPECT_EQ(received[0].selected_name, "Mốc 1");
  EXPECT_EQ(received[0].alts, std::vector<double>{10.5});
  EXPECT_TRUE(fs::is_directory(path_from_utf8(received[0].output_folder)));
  EXPECT_NE(w->log_text().indexOf(QStringLiteral("> Đã nạp dữ liệu cao độ: elev.txt")), -1);
  // A build that ended normally may show other boxes, but none of the kind "error".
  for (const auto& box : w.desktop->boxes) EXPECT_NE(box.kind, "error") << box.text;
}

TEST(Step2Window, CancelledKmlChoiceOpensNothing) {
  QWidget main;
  Scripted s;
  // No answers are scripted, so the first file dialog counts as cancelled. That gives no window
  // and no log entry.
  EXPECT_EQ(step2_build_3d(&main, s.services()), nullptr);
  EXPECT_TRUE(s.log.empty());
}

}  // namespace
}  // namespace lw
