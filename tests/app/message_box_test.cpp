// The program's boxes and questions show their standard buttons in
// Vietnamese, like every other button of the program.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/desktop_services.h"
#include "site_input/ui/window_dialogs.h"

namespace lw {
namespace {

// Once the next modal dialog of type D shows, records the texts of its
// buttons and presses the one whose text is `press`.
template <class D>
void answer_next(QStringList& texts, const QString& press) {
  // The timer has no parent because this function returns before the dialog exists; the lambda
  // frees it once a visible dialog of type D has been handled. `texts` is held by reference, so
  // the caller's list must outlive the dialog call.
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, &texts, press] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    // Stopped before the click, so no later tick can answer a second dialog. deleteLater waits for
    // the event loop, which keeps this lambda's captures alive while it still runs.
    poll->stop();
    poll->deleteLater();
    QAbstractButton* hit = nullptr;
    for (QAbstractButton* b : dialog->template findChildren<QAbstractButton*>()) {
      if (!b->isVisible()) continue;
      texts << b->text();
      if (b->text() == press) hit = b;
    }
    if (hit) {
      hit->click();
    } else {
      ADD_FAILURE() << "no button " << press.toStdString();
      // The caller is blocked inside the dialog's modal loop, so the dialog is rejected to let the
      // test end with the failure above.
      dialog->reject();
    }
  });
  poll->start();
}

const QString kYes = QString::fromUtf8("Có"), kNo = QString::fromUtf8("Không"), kOk = QString::fromUtf8("Đồng ý"),
              kCancel = QString::fromUtf8("Hủy");

TEST(MessageBoxTest, QuestionAndMessageBoxesOfTheWindow) {
  DesktopServices services;
  QStringList texts;
  // Must be armed before the question, since ask_yes_no returns only after the box has been
  // answered.
  answer_next<QMessageBox>(texts, kYes);
  EXPECT_TRUE(services.ask_yes_no(nullptr, "Câu hỏi", "Vẽ lưới 3D?"));
  EXPECT_EQ(texts, (QStringList{kYes, kNo}));
  texts.clear();
  answer_next<QMessageBox>(texts, kNo);
  EXPECT_FALSE(services.ask_yes_no(nullptr, "Câu hỏi", "Vẽ lưới 3D?"));
  for (auto show : {&DesktopServices::show_info, &DesktopServices::show_warning, &DesktopServices::show_error}) {
    texts.clear();
    answer_next<QMessageBox>(texts, kOk);
    (services.*show)(nullptr, "Thông báo", "Xong");
    EXPECT_EQ(texts, QStringList{kOk});
  }
}

TEST(MessageBoxTest, BoxesAndTextQuestionOfTheSiteWindows) {
  const WindowDialogs d = standard_dialogs();
  QStringList texts;
  answer_next<QMessageBox>(texts, kOk);
  d.error(nullptr, "Lỗi", "Không đọc được tệp");
  EXPECT_EQ(texts, QStringList{kOk});

  texts.clear();
  answer_next<QInputDialog>(texts, kCancel);
  EXPECT_FALSE(d.ask_text(nullptr, "Khoảng cách", "Nhập khoảng cách (m):").has_value());
  // Only the presence of both texts is checked, not their order or number, unlike the exact lists
  // for the message boxes.
  EXPECT_TRUE(texts.contains(kOk) && texts.contains(kCancel)) << texts.join("|").toStdString();
  texts.clear();
  answer_next<QInputDialog>(texts, kOk);
  // Accepting the untouched field gives an optional that holds an empty text; an optional without
  // a value, as after cancel, would not compare equal.
  EXPECT_EQ(d.ask_text(nullptr, "Khoảng cách", "Nhập khoảng cách (m):"), QString());
}

}  // namespace
}  // namespace lw
