// Step 1 from the main window's side bar through to the closing box.
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/test_window.h"
#include "common/files.h"
#include "site_input/ui/feature_table.h"
#include "site_input/ui/step1_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

// Drives the whole path with real clicks: side bar, file choice, step 1 window, spacing question,
// batch, closing box. Only the file and text dialogs are replaced.
TEST(Step1FromMainWindow, SideBarButtonRunsABatch) {
  test::TempDir dir;
  // The batch writes beside the KML file, so a copy in the temporary folder keeps the output out
  // of the test data.
  fs::copy_file(test::data_path("kml/site_mixed.kml"), dir / "site.kml");
  test::TestWindow w;
  // Both dialogs record into one list, so the comparison below also proves their order and that
  // neither was asked twice.
  std::vector<std::string> asked;
  w->site_dialogs.open_file = [&](QWidget*, const QString& title, const QString& filter) {
    asked.push_back(title.toStdString() + "|" + filter.toStdString());
    return QString::fromStdString(path_to_utf8(dir / "site.kml"));
  };
  w->site_dialogs.ask_text = [&](QWidget*, const QString& title, const QString& prompt) -> std::optional<QString> {
    asked.push_back(title.toStdString() + "|" + prompt.toStdString());
    return QStringLiteral("50");
  };
  QTest::mouseClick(w->btn_step1, Qt::LeftButton);

  Step1Window* step1 = w->findChild<Step1Window*>();
  ASSERT_NE(step1, nullptr);
  EXPECT_TRUE(step1->isVisible());
  // Indices count from 0, so this is the second row, "Đường lên đồi" in the log below.
  step1->table()->select_indices({1});
  step1->line_button()->setChecked(true);
  QTest::mouseClick(step1->continue_button(), Qt::LeftButton);

  EXPECT_EQ(asked, (std::vector<std::string>{"Chọn file KML ranh giới|KML (*.kml)",
                                             "Cấu hình|Khoảng cách rải điểm (m):"}));
  const std::string log = w->log_text().toStdString();
  const std::string expected =
      "> Đã tải thành công 3 đối tượng từ KML.\n"
      "> --- BẮT ĐẦU XỬ LÝ BATCH RẢI ĐIỂM (1 ĐỐI TƯỢNG) ---\n"
      "> [1/1] Đang rải điểm cho: Đường lên đồi...\n"
      ">    > THÀNH CÔNG\n"
      "> --- HOÀN THÀNH: 1/1 file đã xuất ---\n";
  // The main window puts "> " before each entry, so the indented success line shows the mark
  // twice.
  EXPECT_NE(log.find(expected), std::string::npos) << log;
  ASSERT_FALSE(w.desktop->boxes.empty());
  EXPECT_EQ(w.desktop->boxes.back().kind, "info");
  EXPECT_EQ(w.desktop->boxes.back().title, "Xong");
  EXPECT_EQ(w.desktop->boxes.back().text, "Đã rải xong 1 đối tượng.");
  // The box belongs to the main window, not to the step 1 window.
  EXPECT_EQ(w.desktop->boxes.back().parent, w.window.get());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / path_from_utf8("Rải điểm")), fs::directory_iterator()),
            1);
}

}  // namespace
}  // namespace lw
