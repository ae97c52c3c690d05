/*
 * Lays out the common dialog frame and routes its two buttons. Cancel goes straight to
 * QDialog::reject, while confirm calls the virtual on_confirm, so the derived class decides
 * whether the dialog may close. Derived constructors fill body(), which exists once this
 * constructor has run.
 */
#include "app/modal_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace lw {

ModalDialog::ModalDialog(QWidget* parent, const QString& title, int width, int height) : QDialog(parent) {
  setWindowTitle(title);
  setWindowModality(Qt::ApplicationModal);
  setFixedSize(width, height);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  body_ = new QWidget(this);
  root->addWidget(body_, 1);

  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  btn_cancel = new QPushButton(QString::fromUtf8("HỦY"), bar);
  btn_cancel->setFixedSize(100, 28);
  btn_cancel->setStyleSheet(
      "QPushButton { background-color: transparent; border: 1px solid #3e454a; border-radius: 6px; }"
      "QPushButton:hover { background-color: rgba(0, 0, 0, 20); }");
  btn_ok = new QPushButton(QString::fromUtf8("XÁC NHẬN"), bar);
  btn_ok->setFixedSize(120, 28);
  btn_ok->setStyleSheet(
      "QPushButton { background-color: #1f538d; color: #ffffff; border: none; border-radius: 6px; }"
      "QPushButton:hover { background-color: #14375e; }");
  // Push buttons in a QDialog are auto-default, so Return in an input field would press one of
  // them unless both flags are cleared.
  for (auto* b : {btn_ok, btn_cancel}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  row->addStretch(1);
  row->addWidget(btn_cancel);
  row->addSpacing(20);
  row->addWidget(btn_ok);
  row->addSpacing(20);
  root->addWidget(bar);
  root->addSpacing(20);

  // The lambda looks on_confirm up at click time, when the derived object is complete; the
  // function is pure virtual here.
  connect(btn_ok, &QPushButton::clicked, this, [this] { on_confirm(); });
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Accepts the keys QDialog would turn into a reject or a default-button click. It sees only keys
// the focused child left unhandled.
void ModalDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace lw
