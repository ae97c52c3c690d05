#pragma once
// The frame shared by the program's modal dialogs: a fixed-size window,
// transient for its parent and holding the application's input grab, with a
// body above and a bottom bar that holds, from the right, "XÁC NHẬN" (120 px,
// fill #1f538d) and, left of it, "HỦY" (100 px, transparent, border 1).
// "HỦY" and the title bar's close button end the dialog with no result.
// The dialog binds no keys: Return and Escape neither confirm nor cancel.
#include <QDialog>

class QPushButton;

namespace lw {

class ModalDialog : public QDialog {
 public:
  ModalDialog(QWidget* parent, const QString& title, int width, int height);

  QPushButton* btn_ok = nullptr;
  QPushButton* btn_cancel = nullptr;

 protected:
  // The area above the bottom bar; the dialog fills it.
  QWidget* body() const { return body_; }
  // The action of "XÁC NHẬN".
  virtual void on_confirm() = 0;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* body_ = nullptr;
};

}  // namespace lw
