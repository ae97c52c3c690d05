/*
 * Checks the road dialog, which turns two number fields and two pairs of radio buttons into one
 * record. OK either closes the window with a filled result() or leaves it open with a warning in
 * the FakeDesktop. The radio choices arrive in the record as the strings "center" or "edge" and
 * "optimize" or "follow". There is no visible Cancel button, so closing the window is how a user
 * leaves without a record.
 */
#include "drawing/ui/road_params_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/fake_desktop.h"

namespace lw {
namespace {

TEST(RoadParamsDialog, OpensWithDefaultsAndConfirmsThem) {
  test::FakeDesktop desk;
  RoadParamsDialog d(nullptr, desk);
  EXPECT_EQ(d.windowTitle().toStdString(), "Thiết kế Đường 3D LOAMWRIGHT");
  EXPECT_EQ(d.size(), QSize(450, 450));
  EXPECT_EQ(d.windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(d.e_width->text().toStdString(), "4.0");
  EXPECT_EQ(d.e_slope->text().toStdString(), "0.75");
  EXPECT_EQ(d.e_width->width(), 120);
  EXPECT_EQ(d.rb_center->text().toStdString(), "Tim đường");
  EXPECT_EQ(d.rb_edge->text().toStdString(), "Mép biên");
  EXPECT_EQ(d.rb_optimize->text().toStdString(), "Tối ưu độ dốc (Mượt)");
  EXPECT_EQ(d.rb_follow->text().toStdString(), "Bám sát Line gốc (Thực tế)");
  // Must come before the visibility check on btn_cancel: children of a window not yet shown report
  // isVisible() as false anyway.
  d.show();
  EXPECT_FALSE(d.btn_cancel->isVisible());  // closing the window is the only way out
  EXPECT_TRUE(d.rb_center->isChecked());
  EXPECT_TRUE(d.rb_optimize->isChecked());
  QTest::mouseClick(d.btn_ok, Qt::LeftButton);
  ASSERT_TRUE(d.result().has_value());
  EXPECT_EQ(d.result()->width, 4.0);
  EXPECT_EQ(d.result()->slope, 0.75);
  EXPECT_EQ(d.result()->pos, "center");
  EXPECT_EQ(d.result()->mode, "optimize");
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(desk.boxes.empty());
}

TEST(RoadParamsDialog, ReadsTypedValuesAndChoices) {
  test::FakeDesktop desk;
  RoadParamsDialog d(nullptr, desk);
  d.show();
  d.e_width->setText(" 6 ");
  d.e_slope->setText("1.5e0");
  QTest::mouseClick(d.rb_edge, Qt::LeftButton);
  // The two pairs have to be separate button groups. In a single group this click would clear
  // rb_edge, and pos could not be "edge" together with mode "follow".
  QTest::mouseClick(d.rb_follow, Qt::LeftButton);
  EXPECT_FALSE(d.rb_center->isChecked());
  QTest::mouseClick(d.btn_ok, Qt::LeftButton);
  ASSERT_TRUE(d.result().has_value());
  EXPECT_EQ(d.result()->width, 6.0);
  EXPECT_EQ(d.result()->slope, 1.5);
  EXPECT_EQ(d.result()->pos, "edge");
  EXPECT_EQ(d.result()->mode, "follow");
}

TEST(RoadParamsDialog, RefusesBadValuesAndStaysOpen) {
  // The last two rows show that both fields have an upper limit as well: a width of 1e6 and a
  // slope of 1000 are refused although they are positive numbers.
  const struct {
    const char* width;
    const char* slope;
    bool not_a_number;
  } cases[] = {
      {"4,5", "0.75", true}, {"4.0", "abc", true}, {"", "0.75", true},  {"inf", "1", true},
      {"nan", "1", true},    {"0", "0.75", false}, {"-3", "0.75", false}, {"4", "0", false},
      {"4", "-1", false},    {"1e6", "1", false},  {"4", "1000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " / " + c.slope);
    test::FakeDesktop desk;
    RoadParamsDialog d(nullptr, desk);
    d.show();
    d.e_width->setText(c.width);
    d.e_slope->setText(c.slope);
    QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.result().has_value());
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0].kind, "warning");
    EXPECT_EQ(desk.boxes[0].title, "Lỗi");
    EXPECT_EQ(desk.boxes[0].parent, &d);
    // The too-large values share the range message, so it must contain "lớn hơn 0" (greater than
    // 0) for them too.
    if (c.not_a_number)
      EXPECT_EQ(desk.boxes[0].text, "Nhập số liệu sai rồi bạn!");
    else
      EXPECT_NE(desk.boxes[0].text.find("lớn hơn 0"), std::string::npos);
    EXPECT_EQ(d.e_width->text().toStdString(), c.width);  // left as typed

    // Corrected, the dialog closes with the record.
    d.e_width->setText("4.5");
    // Both fields are rewritten because either one may have been the bad one in this case.
    d.e_slope->setText("1");
    QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    ASSERT_TRUE(d.result().has_value());
    EXPECT_EQ(d.result()->width, 4.5);
    EXPECT_FALSE(d.isVisible());
  }
}

TEST(RoadParamsDialog, ClosingTheWindowGivesNoRecord) {
  test::FakeDesktop desk;
  RoadParamsDialog d(nullptr, desk);
  d.show();
  // Leaves a refused attempt behind, so closing afterwards also shows that no partial record was
  // kept.
  d.e_slope->setText("x");
  QTest::mouseClick(d.btn_ok, Qt::LeftButton);  // refused first
  d.close();
  EXPECT_FALSE(d.isVisible());
  EXPECT_FALSE(d.result().has_value());
}

}  // namespace
}  // namespace lw
