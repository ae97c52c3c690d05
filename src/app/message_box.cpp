/*
 * Creates Qt message boxes and gives their standard buttons Vietnamese captions. run_message_box
 * builds the box, relabels the buttons Qt made for the requested set, then blocks in exec() until
 * the box closes; the relabelling loop looks each caption up in one switch.
 */
#include "app/message_box.h"

#include <QAbstractButton>
#include <QInputDialog>

namespace lw {

QString vietnamese_button_text(QMessageBox::StandardButton b) {
  switch (b) {
    case QMessageBox::Ok: return QString::fromUtf8("Đồng ý");
    case QMessageBox::Cancel: return QString::fromUtf8("Hủy");
    case QMessageBox::Yes: return QString::fromUtf8("Có");
    case QMessageBox::No: return QString::fromUtf8("Không");
    case QMessageBox::Close: return QString::fromUtf8("Đóng");
    case QMessageBox::Abort: return QString::fromUtf8("Dừng");
    case QMessageBox::Retry: return QString::fromUtf8("Thử lại");
    case QMessageBox::Ignore: return QString::fromUtf8("Bỏ qua");
    case QMessageBox::Save: return QString::fromUtf8("Lưu");
    case QMessageBox::Open: return QString::fromUtf8("Mở");
    default: return {};
  }
}

void set_vietnamese_buttons(QMessageBox& box) {
  for (QAbstractButton* button : box.buttons()) {
    const QString text = vietnamese_button_text(box.standardButton(button));
    // A button with no entry in the switch, such as Apply or a custom one, yields an empty text
    // and keeps the caption Qt gave it.
    if (!text.isEmpty()) button->setText(text);
  }
}

QMessageBox::StandardButton run_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  // The buttons exist once the box is constructed, and exec() blocks, so the relabelling has to
  // happen between the two.
  set_vietnamese_buttons(box);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void set_vietnamese_buttons(QInputDialog& dialog) {
  dialog.setOkButtonText(QString::fromUtf8("Đồng ý"));
  dialog.setCancelButtonText(QString::fromUtf8("Hủy"));
}

}  // namespace lw
