#pragma once
// SmartInputDialog: asks for one value with a prompt and an editable combo
// box prefilled with suggestions. "XÁC NHẬN" takes the text without the
// white space around it when it is not blank (a blank text leaves the dialog
// open); "HỦY" or the close button give nothing.
#include <optional>

#include <QStringList>

#include "app/modal_dialog.h"

class QComboBox;
class QFrame;

namespace lw {

class SmartInputDialog : public ModalDialog {
 public:
  SmartInputDialog(QWidget* parent, const QString& title, const QString& label_text,
                   const QStringList& default_values);

  // Shows the dialog modally and returns its answer once it is closed.
  static std::optional<QString> ask(QWidget* parent, const QString& title, const QString& label_text,
                                    const QStringList& default_values);

  // The confirmed value; nothing until confirmed.
  const std::optional<QString>& result() const { return result_; }

  QFrame* container = nullptr;
  QComboBox* combo = nullptr;

 protected:
  void on_confirm() override;

 private:
  std::optional<QString> result_;
};

}  // namespace lw
