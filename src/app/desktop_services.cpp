/*
 * Every box goes through run_message_box, which gets the icon and button set that tell the kinds
 * apart. The notices offer only OK and drop the answer; the question turns its answer into a bool,
 * and addresses go to Qt's QDesktopServices.
 */
#include "app/desktop_services.h"

#include <QDesktopServices>

#include "app/message_box.h"

namespace lw {

void DesktopServices::show_info(QWidget* parent, const QString& title, const QString& text) {
  run_message_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
}

void DesktopServices::show_warning(QWidget* parent, const QString& title, const QString& text) {
  run_message_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
}

void DesktopServices::show_error(QWidget* parent, const QString& title, const QString& text) {
  run_message_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
}

// Only Yes gives true; No or another result counts as a refusal.
bool DesktopServices::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
  return run_message_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

bool DesktopServices::open_url(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace lw
