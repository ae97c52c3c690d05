/*
 * Builds a one-question dialog on the shared modal frame and hands its answer back as an optional.
 * ask() runs the dialog on the stack, on_confirm() stores the trimmed text before closing it, and
 * ask() then reads the stored value.
 */
#include "app/smart_input_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace lw {

SmartInputDialog::SmartInputDialog(QWidget* parent, const QString& title, const QString& label_text,
                                   const QStringList& default_values)
    : ModalDialog(parent, title, 400, 220) {
  auto* outer = new QVBoxLayout(body());
  outer->setContentsMargins(20, 20, 20, 20);
  container = new QFrame(body());
  outer->addWidget(container);

  auto* col = new QVBoxLayout(container);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* label = new QLabel(label_text, container);
  label->setTextFormat(Qt::PlainText);
  QFont bold = label->font();
  bold.setPixelSize(13);
  bold.setBold(true);
  label->setFont(bold);
  // The frame is fixed at 400 wide: a prompt longer than that (the contour
  // interval one) wraps instead of being cut off.
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  col->addSpacing(10);
  col->addWidget(label);
  col->addSpacing(5 + 10);

  combo = new QComboBox(container);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  // The outer margins leave 400 - 2 * 20 = 360 px, so the 300 px box fits centred below the
  // prompt.
  combo->setFixedWidth(300);
  combo->addItems(default_values);
  if (!default_values.isEmpty()) combo->setEditText(default_values.front());
  col->addWidget(combo, 0, Qt::AlignHCenter);
  col->addSpacing(10);
  col->addStretch(1);
  // Typing goes into the box as soon as the dialog opens.
  combo->setFocus();
}

std::optional<QString> SmartInputDialog::ask(QWidget* parent, const QString& title, const QString& label_text,
                                             const QStringList& default_values) {
  SmartInputDialog dialog(parent, title, label_text, default_values);
  dialog.exec();
  // This result() hides QDialog::result(), the integer exit code. The optional is copied out
  // before the local dialog is destroyed.
  return dialog.result();
}

void SmartInputDialog::on_confirm() {
  const QString value = combo->currentText().trimmed();
  if (value.isEmpty()) return;
  // Set only on the path that accepts, so cancelling leaves it empty. An entry of " 5 " is stored
  // as "5".
  result_ = value;
  accept();
}

}  // namespace lw
