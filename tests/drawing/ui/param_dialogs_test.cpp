/*
 * Drives two parameter dialogs as a user would: show the window, type into its entries, click a
 * button, then read result() and the visibility. An accepted OK hides the dialog and fills
 * result(); a refused one leaves it open without a result and adds one box to the FakeDesktop
 * handed to the constructor. Entries are addressed by index, so their order in the dialog is part
 * of what is tested here.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/fake_desktop.h"
#include "drawing/ui/param_dialogs.h"

namespace lw {
namespace {

TEST(TerraceParamsDialog, OpensPrefilledAndConfirmsTheDefaults) {
  test::FakeDesktop desk;
  TerraceParamsDialog d(nullptr, desk);
  EXPECT_EQ(d.windowTitle().toStdString(), "Cài đặt thông số San lấp thích ứng");
  EXPECT_EQ(d.size(), QSize(500, 350));
  // Equal minimum and maximum sizes mean the user cannot resize the window.
  EXPECT_EQ(d.minimumSize(), d.maximumSize());
  EXPECT_EQ(d.windowModality(), Qt::ApplicationModal);
  ASSERT_EQ(d.entries.size(), 4u);
  const char* initial[] = {"3.0", "3.0", "60", "3.0"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.entries[i]->text().toStdString(), initial[i]);
    EXPECT_EQ(d.entries[i]->width(), 120);
  }
  // Showing first gives the later isVisible() check its meaning: a dialog that was never shown
  // would report false as well.
  d.show();
  QTest::mouseClick(d.btn_ok, Qt::LeftButton);
  ASSERT_TRUE(d.result().has_value());
  EXPECT_EQ(d.result()->w_bench, 3.0);
  EXPECT_EQ(d.result()->w_slope_target, 3.0);
  EXPECT_EQ(d.result()->angle_target, 60.0);
  EXPECT_EQ(d.result()->z_offset, 3.0);
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(desk.boxes.empty());
}

TEST(TerraceParamsDialog, ReadsTypedNumbersInOrder) {
  test::FakeDesktop desk;
  TerraceParamsDialog d(nullptr, desk);
  d.show();
  // Four different values, unlike the defaults where 3.0 occurs three times, so two swapped fields
  // would be noticed here. Blanks around a number are dropped and exponents are read: "1e1" gives
  // 10.
  const char* typed[] = {" 2.5 ", "4", "1e1", "-1.5"};
  for (int i = 0; i < 4; ++i) d.entries[i]->setText(typed[i]);
  QTest::mouseClick(d.btn_ok, Qt::LeftButton);
  ASSERT_TRUE(d.result().has_value());
  EXPECT_EQ(d.result()->w_bench, 2.5);
  EXPECT_EQ(d.result()->w_slope_target, 4.0);
  EXPECT_EQ(d.result()->angle_target, 10.0);
  EXPECT_EQ(d.result()->z_offset, -1.5);  // any finite offset is fine
}

TEST(TerraceParamsDialog, RefusesBadValuesWithItsWarningAndStaysOpen) {
  // "inf" and "nan" count as not numbers although floating-point parsers commonly take them. The
  // angle in field 2 must lie strictly between 0 and 90, so both ends are refused.
  const struct {
    int field;
    const char* text;
    bool not_a_number;
  } cases[] = {
      {0, "2,5", true}, {1, "3 m", true},  {3, "", true},     {2, "inf", true},  {3, "nan", true},
      {0, "0", false},  {1, "-1", false},  {2, "90", false},  {2, "0", false},   {2, "120", false},
  };
  for (const auto& c : cases) {
    test::FakeDesktop desk;
    TerraceParamsDialog d(nullptr, desk);
    d.show();
    // Just one field is spoilt; the others keep their valid prefilled texts, so the single warning
    // must come from this one.
    d.entries[c.field]->setText(c.text);
    QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible()) << c.text;
    EXPECT_FALSE(d.result().has_value()) << c.text;
    ASSERT_EQ(desk.boxes.size(), 1u) << c.text;
    EXPECT_EQ(desk.boxes[0].kind, "warning");
    EXPECT_EQ(desk.boxes[0].title, "Lỗi nhập liệu");
    EXPECT_EQ(desk.boxes[0].parent, &d);
    // The exact wording is checked for unreadable input only; for range refusals the kind, title
    // and parent are enough.
    if (c.not_a_number) {
      EXPECT_EQ(desk.boxes[0].text, "Vui lòng chỉ nhập số (ví dụ: 3.0)");
    }
    EXPECT_EQ(d.entries[c.field]->text(), c.text);  // left as typed

    // Corrected, the dialog closes with all four values.
    d.entries[c.field]->setText(c.field == 2 ? "45" : "1.5");
    // The same dialog object must recover from a refusal, without being built again.
    QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    EXPECT_TRUE(d.result().has_value()) << c.text;
    EXPECT_FALSE(d.isVisible());
  }
}

TEST(TerraceParamsDialog, CancelAndCloseGiveNothing) {
  for (int way = 0; way < 2; ++way) {
    test::FakeDesktop desk;
    TerraceParamsDialog d(nullptr, desk);
    d.show();
    if (way == 0)
      QTest::mouseClick(d.btn_cancel, Qt::LeftButton);
    else
      d.close();
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.result().has_value());
  }
}

TEST(ContourParamsDialog, PrefillsReadsAndRefusesNonNumbers) {
  test::FakeDesktop desk;
  // The initial texts come from the caller as strings, and are shown unchanged.
  ContourParamsDialog d(nullptr, "2.0", "0.7", desk);
  EXPECT_EQ(d.windowTitle().toStdString(), "Cài đặt thông số cắt tầng cố định");
  EXPECT_EQ(d.size(), QSize(400, 250));
  ASSERT_EQ(d.entries.size(), 2u);
  EXPECT_EQ(d.entries[0]->text(), "2.0");
  EXPECT_EQ(d.entries[1]->text(), "0.7");
  d.show();
  d.entries[1]->setText("0,5");
  QTest::mouseClick(d.btn_ok, Qt::LeftButton);
  EXPECT_TRUE(d.isVisible());
  ASSERT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(desk.boxes[0].title, "Lỗi");
  EXPECT_EQ(desk.boxes[0].text, "Vui lòng nhập số hợp lệ!");
  d.entries[1]->setText(" 0.5");
  QTest::mouseClick(d.btn_ok, Qt::LeftButton);
  ASSERT_TRUE(d.result().has_value());
  EXPECT_EQ(d.result()->interval, 2.0);
  EXPECT_EQ(d.result()->ratio, 0.5);

  // Out of range: an interval not above 0, a ratio not strictly between 0
  // and 1; the dialog stays open with its warning.
  for (const auto& [interval, ratio] : {std::pair{"0", "0.5"}, std::pair{"-2", "0.5"}, std::pair{"2", "1"},
                                        std::pair{"2", "0"}, std::pair{"2", "1.5"}}) {
    // Here the prefilled texts are themselves out of range. The constructor takes them as they
    // are; the check runs on OK.
    ContourParamsDialog bad(nullptr, interval, ratio, desk);
    bad.show();
    // All five dialogs report to the same desk, so the count is compared with its value just
    // before the click.
    const std::size_t before = desk.boxes.size();
    QTest::mouseClick(bad.btn_ok, Qt::LeftButton);
    EXPECT_TRUE(bad.isVisible()) << interval << " " << ratio;
    EXPECT_FALSE(bad.result().has_value());
    ASSERT_EQ(desk.boxes.size(), before + 1);
    EXPECT_EQ(desk.boxes.back().title, "Lỗi");
  }

  // Both prefilled values are valid, so the missing result is due to Cancel and not to a refusal.
  ContourParamsDialog cancelled(nullptr, "1", "0.7", desk);
  cancelled.show();
  QTest::mouseClick(cancelled.btn_cancel, Qt::LeftButton);
  EXPECT_FALSE(cancelled.result().has_value());
}

}  // namespace
}  // namespace lw
