#pragma once
// DesktopServices that never block: records every box and address, answers
// yes/no questions from a script, and can run a hook while a "box is open".
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "app/desktop_services.h"

namespace lw::test {

class FakeDesktop : public DesktopServices {
 public:
  struct Box {
    std::string kind;  // "info", "warning", "error", "yes_no"
    std::string title;
    std::string text;
    QWidget* parent = nullptr;
  };
  std::vector<Box> boxes;
  std::vector<std::string> opened;
  std::deque<bool> yes_no_answers;
  bool open_url_succeeds = true;
  // Runs while the box is "open", after it has been recorded.
  std::function<void(const Box&)> while_open;

  void show_info(QWidget* p, const QString& t, const QString& x) override { box("info", p, t, x); }
  void show_warning(QWidget* p, const QString& t, const QString& x) override { box("warning", p, t, x); }
  void show_error(QWidget* p, const QString& t, const QString& x) override { box("error", p, t, x); }
  bool ask_yes_no(QWidget* p, const QString& t, const QString& x) override {
    box("yes_no", p, t, x);
    if (yes_no_answers.empty()) return false;
    bool a = yes_no_answers.front();
    yes_no_answers.pop_front();
    return a;
  }
  bool open_url(const QUrl& url) override {
    opened.push_back(url.toString().toStdString());
    return open_url_succeeds;
  }

 private:
  void box(const char* kind, QWidget* p, const QString& t, const QString& x) {
    boxes.push_back({kind, t.toStdString(), x.toStdString(), p});
    if (while_open) while_open(boxes.back());
  }
};

}  // namespace lw::test
