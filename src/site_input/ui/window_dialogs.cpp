#include "site_input/ui/window_dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace lw {

namespace {
// Feature names and error texts are shown as they are, never as rich text.
void run_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}
}  // namespace

WindowDialogs standard_dialogs() {
  WindowDialogs d;
  d.information = [](QWidget* parent, const QString& title, const QString& text) {
    run_box(parent, QMessageBox::Information, title, text);
  };
  d.warning = [](QWidget* parent, const QString& title, const QString& text) {
    run_box(parent, QMessageBox::Warning, title, text);
  };
  d.error = [](QWidget* parent, const QString& title, const QString& text) {
    run_box(parent, QMessageBox::Critical, title, text);
  };
  d.ask_text = [](QWidget* parent, const QString& title, const QString& prompt) -> std::optional<QString> {
    bool ok = false;
    QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
    if (!ok) return std::nullopt;
    return text;
  };
  d.open_file = [](QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
  };
  return d;
}

}  // namespace lw
