#pragma once
// Message boxes and the default browser, behind one small interface so that
// tests can answer them without ever blocking. The program uses
// DesktopServices itself; tests derive from it and override.
//
// Every box shows its text as plain text: file names, feature names, server
// answers and error texts never turn into rich text.
#include <QString>
#include <QUrl>

class QWidget;

namespace lw {

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;

  // Modal boxes owned by `parent`; each returns when the user closes it.
  virtual void show_info(QWidget* parent, const QString& title, const QString& text);
  virtual void show_warning(QWidget* parent, const QString& title, const QString& text);
  virtual void show_error(QWidget* parent, const QString& title, const QString& text);
  // A yes/no question box; true for yes.
  virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);
  // Opens an address with the system's default handler; false when it could not.
  virtual bool open_url(const QUrl& url);
};

}  // namespace lw
