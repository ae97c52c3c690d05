#include "app/application.h"

#include <QApplication>
#include <QMainWindow>

namespace lw {

int run_application(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Loamwright");
  window.showMaximized();
  return app.exec();
}

}  // namespace lw
