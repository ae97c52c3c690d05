/*
 * Supplies the real modal boxes behind WindowDialogs: standard_dialogs() returns functions that
 * open a box, wait for the user and hand back the answer where there is one. The file dialog gets
 * its set-up from configure_open_file_dialog(), which changes the dialog it is given without
 * showing it.
 */
#include "site_input/ui/window_dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>

#include "app/message_box.h"

namespace lw {

void configure_open_file_dialog(QFileDialog& dialog, const QString& title, const QString& filter) {
  dialog.setWindowTitle(title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The toolkit's own dialog, whose name filters match whatever the case of
  // a file's extension (a desktop's native dialog may match ".kml" only).
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // Removes only the case-sensitive bit and leaves the dialog's other filter flags as they are.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  dialog.setNameFilter(filter);
  dialog.setLabelText(QFileDialog::LookIn, QString::fromUtf8("Thư mục:"));
  dialog.setLabelText(QFileDialog::FileName, QString::fromUtf8("Tên tệp:"));
  dialog.setLabelText(QFileDialog::FileType, QString::fromUtf8("Loại tệp:"));
  dialog.setLabelText(QFileDialog::Accept, QString::fromUtf8("Mở"));
  dialog.setLabelText(QFileDialog::Reject, QString::fromUtf8("Hủy"));
}

// The lambdas capture nothing, so the returned struct can be copied and kept for any length of
// time.
WindowDialogs standard_dialogs() {
  WindowDialogs d;
  d.information = [](QWidget* parent, const QString& title, const QString& text) {
    run_message_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
  };
  d.warning = [](QWidget* parent, const QString& title, const QString& text) {
    run_message_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
  };
  d.error = [](QWidget* parent, const QString& title, const QString& text) {
    run_message_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
  };
  d.ask_text = [](QWidget* parent, const QString& title, const QString& prompt) -> std::optional<QString> {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    set_vietnamese_buttons(dialog);
    // Cancelling gives nullopt, while confirming an empty field gives an empty string, so callers
    // can tell the two apart.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
  };
  d.open_file = [](QWidget* parent, const QString& title, const QString& filter) {
    QFileDialog dialog(parent);
    configure_open_file_dialog(dialog, title, filter);
    // The list check guards front(); ExistingFile mode means there is one path at most to take.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().front();
  };
  return d;
}

}  // namespace lw
