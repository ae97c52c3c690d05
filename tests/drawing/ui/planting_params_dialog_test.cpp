/*
 * Exercises the row planting dialog from prefilled texts to the PlantingRowParams it returns. Each
 * test types into entries by index, clicks a button and looks at result(), at the visibility and
 * at the boxes collected by the FakeDesktop. Some fields depend on another: a bed value of 0 or
 * less switches beds off, which changes how the centre distance and edge margin are derived and
 * checked. The colour comes from a callback, so tests can answer it without a window.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/fake_desktop.h"
#include "drawing/ui/planting_params_dialog.h"

namespace lw {
namespace {

TEST(RowPlantingParamsDialog, OpensPrefilledAndConfirmsTheDefaults) {
  test::FakeDesktop desk;
  RowPlantingParamsDialog d(nullptr, desk);
  EXPECT_EQ(d.windowTitle().toStdString(), "Cấu hình Phân luống & Hàng trồng");
  EXPECT_EQ(d.size(), QSize(600, 680));
  EXPECT_EQ(d.windowModality(), Qt::ApplicationModal);
  ASSERT_EQ(d.entries.size(), 10u);
  const char* initial[] = {"...", "0", "3.0", "3.0", "1.0", "3", "0.5", "1.5", "2.0", "2"};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(d.entries[i]->text().toStdString(), initial[i]);
    EXPECT_EQ(d.entries[i]->width(), 150);
  }
  EXPECT_EQ(d.btn_color->text(), "#00FF00");
  d.show();
  QTest::mouseClick(d.btn_ok, Qt::LeftButton);
  ASSERT_TRUE(d.result().has_value());
  // The prefilled texts must parse to exactly the struct's default values, so a default changed in
  // one place has to be changed in the other.
  EXPECT_EQ(*d.result(), PlantingRowParams{});  // "...", 0, 3, 3, 1, 3, 0.5, 1.5, 2, 2, "#00FF00"
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(desk.boxes.empty());
}

TEST(RowPlantingParamsDialog, WithoutBedsTheCentreDistanceIsTheRowSpacing) {
  // Zero and negative both mean "no beds"; neither is refused.
  for (const char* bed : {"0", "-1"}) {
    test::FakeDesktop desk;
    RowPlantingParamsDialog d(nullptr, desk);
    d.show();
    d.entries[0]->setText("");
    d.entries[2]->setText(bed);
    // The 5 here and the 7 in entry 6 must not reach the result: without beds the centre distance
    // follows the row spacing of 0.8 and the edge margin becomes 0.
    d.entries[3]->setText("5");
    d.entries[4]->setText(" 0.8 ");
    d.entries[6]->setText("7");
    QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    ASSERT_TRUE(d.result().has_value()) << bed;
    EXPECT_EQ(d.result()->plant, "");
    EXPECT_EQ(d.result()->center_dist, 0.8);
    EXPECT_EQ(d.result()->row_spacing, 0.8);
    EXPECT_EQ(d.result()->edge_margin, 0.0);
    EXPECT_FALSE(d.result()->has_beds());
  }
}

TEST(RowPlantingParamsDialog, RefusesBadValuesAndStaysOpen) {
  // The field number indexes d.entries. "1e308" is a finite number, so it passes the number check
  // and is refused by the bearing's range instead.
  const struct {
    int field;
    const char* text;
    bool not_a_number;
  } cases[] = {
      {1, "3,5", true},  {4, "", true},     {9, "2 px", true}, {1, "inf", true}, {7, "nan", true},
      {4, "0", false},   {4, "-1", false},  {3, "0", false},   {5, "0", false},  {9, "0", false},
      {7, "-0.5", false},
      // The first row never stands outside the border offset; the bearing is
      // one turn at most either way.
      {8, "-0.1", false},  {1, "-360", false}, {1, "360.5", false}, {1, "1e308", false},
  };
  for (const auto& c : cases) {
    test::FakeDesktop desk;
    RowPlantingParamsDialog d(nullptr, desk);
    d.show();
    d.entries[c.field]->setText(c.text);
    QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible()) << c.text;
    EXPECT_FALSE(d.result().has_value()) << c.text;
    ASSERT_EQ(desk.boxes.size(), 1u) << c.text;
    EXPECT_EQ(desk.boxes[0].kind, "warning");
    EXPECT_EQ(desk.boxes[0].title, "Lỗi");
    EXPECT_EQ(desk.boxes[0].parent, &d);
    // For fields other than 1 and 8 a range refusal is checked by its box alone, not by its
    // wording.
    if (c.not_a_number) {
      EXPECT_EQ(desk.boxes[0].text, "Vui lòng nhập số hợp lệ") << c.text;
    } else if (c.field == 8) {
      EXPECT_TRUE(desk.boxes[0].text.starts_with("Khoảng cách hàng đầu tiên cách mép lô không được âm")) << desk.boxes[0].text;
    } else if (c.field == 1) {
      EXPECT_TRUE(desk.boxes[0].text.starts_with("Hướng hàng phải lớn hơn -360 và không quá 360 độ")) << desk.boxes[0].text;
    }
    EXPECT_EQ(d.entries[c.field]->text(), c.text);

    // 2.5 is acceptable in each field that the table spoils, so one correction serves all cases.
    d.entries[c.field]->setText("2.5");
    QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    EXPECT_TRUE(d.result().has_value()) << c.text;
    EXPECT_FALSE(d.isVisible());
  }
  // Without beds the centre distance is not used, so 0 passes there.
  test::FakeDesktop desk;
  RowPlantingParamsDialog d(nullptr, desk);
  d.show();
  d.entries[2]->setText("0");
  d.entries[3]->setText("0");
  // The upper end of the bearing is included, while -360 was refused above: the range is open
  // below and closed above.
  d.entries[1]->setText("360");
  // Zero is the smallest first row distance accepted; -0.1 was refused above.
  d.entries[8]->setText("0");
  QTest::mouseClick(d.btn_ok, Qt::LeftButton);
  ASSERT_TRUE(d.result().has_value());
  EXPECT_EQ(d.result()->angle, 360.0);
  EXPECT_EQ(d.result()->first_row_dist, 0.0);
}

TEST(RowPlantingParamsDialog, ColourChooserAndCancel) {
  test::FakeDesktop desk;
  // One answer per click, taken from the front: the first stands for a cancelled chooser, the
  // second for a picked colour. A further click on this dialog would need another entry, because
  // front() on an empty deque is undefined.
  std::deque<std::optional<QString>> picks = {std::nullopt, QString("#ff8000")};
  std::vector<QString> asked;
  RowPlantingParamsDialog d(nullptr, desk, [&](QWidget*, const QString& title, const QString& initial) {
    // Title and initial colour are recorded together. Both calls start from #00FF00, since the
    // cancelled first pick must not change the current colour.
    asked.push_back(title + " " + initial);
    auto a = picks.front();
    picks.pop_front();
    return a;
  });
  d.show();
  QTest::mouseClick(d.btn_color, Qt::LeftButton);  // cancelled: nothing changes
  EXPECT_EQ(d.current_color, "#00FF00");
  EXPECT_EQ(d.btn_color->text(), "#00FF00");
  QTest::mouseClick(d.btn_color, Qt::LeftButton);
  EXPECT_EQ(d.current_color, "#ff8000");
  EXPECT_EQ(d.btn_color->text(), "#ff8000");
  EXPECT_EQ(asked, (std::vector<QString>{"Chọn màu hàng trồng #00FF00", "Chọn màu hàng trồng #00FF00"}));
  // A colour picked before Cancel is dropped with everything else.
  QTest::mouseClick(d.btn_cancel, Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  EXPECT_FALSE(d.result().has_value());

  RowPlantingParamsDialog closed(nullptr, desk, [](QWidget*, const QString&, const QString&) {
    return std::optional<QString>("#112233");
  });
  closed.show();
  QTest::mouseClick(closed.btn_color, Qt::LeftButton);
  // On OK the picked colour ends up in kml_color, while the other fields keep their defaults.
  QTest::mouseClick(closed.btn_ok, Qt::LeftButton);
  ASSERT_TRUE(closed.result().has_value());
  EXPECT_EQ(closed.result()->kml_color, "#112233");

  RowPlantingParamsDialog by_title_bar(nullptr, desk);
  by_title_bar.show();
  by_title_bar.close();
  EXPECT_FALSE(by_title_bar.result().has_value());
}

}  // namespace
}  // namespace lw
