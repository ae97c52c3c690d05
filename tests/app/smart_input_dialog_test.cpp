/*
 * Drives the input dialog without a modal loop: each test builds it, shows it where clicks or keys
 * are needed, acts on its public widgets and reads result(). That result is an optional which
 * stays empty until a confirm with text that is not blank. The tests go from the opening state and
 * focus, through the room for a long prompt, to the ways of leaving the dialog or staying in it.
 */
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/smart_input_dialog.h"

namespace lw {
namespace {

const QStringList kEpsg{"9210", "3405", "4326"};

TEST(SmartInputDialog, OpensWithTheFirstSuggestionAndTheFixedFrame) {
  SmartInputDialog d(nullptr, QString::fromUtf8("Hệ tọa độ"), QString::fromUtf8("Chọn hoặc nhập mã EPSG:"), kEpsg);
  EXPECT_EQ(d.windowTitle().toStdString(), "Hệ tọa độ");
  EXPECT_EQ(d.combo->currentText(), "9210");
  ASSERT_EQ(d.combo->count(), 3);
  EXPECT_EQ(d.combo->itemText(2), "4326");
  EXPECT_TRUE(d.combo->isEditable());
  EXPECT_EQ(d.size(), QSize(400, 220));
  EXPECT_EQ(d.minimumSize(), d.maximumSize());  // not resizable
  EXPECT_EQ(d.windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(d.btn_ok->text().toStdString(), "XÁC NHẬN");
  EXPECT_EQ(d.btn_ok->width(), 120);
  EXPECT_EQ(d.btn_cancel->text().toStdString(), "HỦY");
  EXPECT_EQ(d.btn_cancel->width(), 100);
  EXPECT_FALSE(d.result().has_value());
}

TEST(SmartInputDialog, TypingGoesIntoTheBoxAsSoonAsItOpens) {
  SmartInputDialog d(nullptr, QString::fromUtf8("Hệ tọa độ"), QString::fromUtf8("Chọn hoặc nhập mã EPSG:"), kEpsg);
  d.show();
  // Keyboard focus needs an active window. The keys below go to whichever widget has the focus, so
  // they reach the box only if the dialog put the focus there itself.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
  ASSERT_TRUE(d.combo->hasFocus()) << (d.focusWidget() ? d.focusWidget()->metaObject()->className() : "none");
  // Selects the suggestion "9210" so that the typed digits replace it instead of being added to
  // it.
  d.combo->lineEdit()->selectAll();
  QTest::keyClicks(QApplication::focusWidget(), "32717");
  EXPECT_EQ(d.combo->currentText(), "32717");
}

TEST(SmartInputDialog, LongPromptIsShownWholeInsideTheFixedFrame) {
  const QString prompt = QString::fromUtf8("Chọn hoặc nhập bước cho coutour ( tính bằng mét):");
  SmartInputDialog d(nullptr, QString::fromUtf8("Bước nhảy đồng mức"), prompt, {"1", "3", "5"});
  d.show();
  QLabel* label = nullptr;
  for (auto* l : d.findChildren<QLabel*>())
    if (l->text() == prompt) label = l;
  ASSERT_NE(label, nullptr);
  const QRect room = label->contentsRect();
  // Measures the prompt wrapped to the label's own width. A prompt that needs more lines than fit
  // gives a height above the room's, which means text cut off at the fixed size.
  const QRect needed = QFontMetrics(label->font()).boundingRect(room, Qt::TextWordWrap | Qt::AlignHCenter, prompt);
  EXPECT_LE(needed.width(), room.width());
  EXPECT_LE(needed.height(), room.height());
  EXPECT_EQ(d.size(), QSize(400, 220));
}

TEST(SmartInputDialog, ConfirmReturnsTheTrimmedText) {
  const struct {
    QString typed;
    // Only white space at the ends is removed: the tab and the last space of "\tV 2 " go, the
    // inner space stays.
    QString expected;
  } cases[] = {{"", "9210"}, {"  3405 ", "3405"}, {"32648", "32648"}, {QString::fromUtf8("\tV 2 "), "V 2"}};
  for (const auto& c : cases) {
    SmartInputDialog d(nullptr, "t", "l", kEpsg);
    d.show();
    // An empty `typed` means the box is left alone, so the first case confirms the opening
    // suggestion "9210", not a blank text.
    if (!c.typed.isEmpty()) d.combo->setEditText(c.typed);
    QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    ASSERT_TRUE(d.result().has_value()) << c.typed.toStdString();
    EXPECT_EQ(*d.result(), c.expected);
    EXPECT_FALSE(d.isVisible());
  }
}

TEST(SmartInputDialog, BlankTextKeepsItOpenAndCancelOrCloseGiveNothing) {
  for (int way = 0; way < 2; ++way) {
    SmartInputDialog d(nullptr, "t", "l", kEpsg);
    d.show();
    // Three spaces trim to nothing, so the confirm is refused, and the text stays as typed.
    d.combo->setEditText("   ");
    QTest::mouseClick(d.btn_ok, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.combo->currentText(), "   ");
    if (way == 0)
      QTest::mouseClick(d.btn_cancel, Qt::LeftButton);
    else
      d.close();  // the title bar's close button
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.result().has_value());
    // Qualified because the dialog's own result() hides the result code of QDialog.
    EXPECT_EQ(d.QDialog::result(), QDialog::Rejected);
  }
}

TEST(SmartInputDialog, ReturnAndEscapeNeitherConfirmNorCancel) {
  SmartInputDialog d(nullptr, "t", "l", kEpsg);
  d.show();
  // By default an editable combo box adds its text to the list on Return, and a QDialog rejects
  // itself on Escape; this dialog must do neither. Escape is sent both to the edit line and to the
  // dialog itself, as the key can arrive at either.
  QTest::keyClick(d.combo->lineEdit(), Qt::Key_Return);
  QTest::keyClick(d.combo->lineEdit(), Qt::Key_Escape);
  QTest::keyClick(&d, Qt::Key_Escape);
  EXPECT_TRUE(d.isVisible());
  EXPECT_FALSE(d.result().has_value());
  EXPECT_EQ(d.combo->count(), 3);  // Return added nothing to the list
}

}  // namespace
}  // namespace lw
