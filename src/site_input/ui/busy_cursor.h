#pragma once
// The busy cursor while the window's thread reads a site: set on creation,
// restored by release() (before a box opens) or at the end of the scope.
#include <QApplication>

namespace lw {

class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { release(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
  void release() {
    if (!active_) return;
    active_ = false;
    QApplication::restoreOverrideCursor();
  }

 private:
  bool active_ = true;
};

}  // namespace lw
