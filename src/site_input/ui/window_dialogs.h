#pragma once
// The modal boxes and questions that the site-input windows show, gathered
// behind one seam so that tests can answer them without blocking. Each
// member is called on the window's thread and returns when the user is done.
#include <functional>
#include <optional>

#include <QString>

class QFileDialog;
class QWidget;

namespace lw {

struct WindowDialogs {
  // Information, warning and error boxes: (parent, title, text).
  std::function<void(QWidget*, const QString&, const QString&)> information;
  std::function<void(QWidget*, const QString&, const QString&)> warning;
  std::function<void(QWidget*, const QString&, const QString&)> error;
  // The toolkit's one-line text question: (parent, title, prompt); nothing
  // when it is cancelled or closed.
  std::function<std::optional<QString>(QWidget*, const QString&, const QString&)> ask_text;
  // The standard file-open dialog: (parent, title, filter); empty when cancelled.
  std::function<QString(QWidget*, const QString&, const QString&)> open_file;
};

// QMessageBox, QInputDialog and QFileDialog, with Vietnamese buttons.
WindowDialogs standard_dialogs();

// The file-open dialog as `open_file` shows it: one existing file, the
// filters of `filter` (";;" between them) matched whatever the case of a
// file's extension, Vietnamese labels.
void configure_open_file_dialog(QFileDialog& dialog, const QString& title, const QString& filter);

}  // namespace lw
