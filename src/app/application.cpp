#include "app/application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include <QApplication>

#include "app/main_window.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace lw {

namespace {

#ifdef _WIN32
// A windowed process may start without standard streams; bind each absent
// one to the null device so that writing to it is harmless.
void bind_absent_streams() {
  struct Stream {
    FILE* file;
    DWORD handle_id;
    const char* mode;
  };
  const Stream streams[] = {{stdin, STD_INPUT_HANDLE, "r"},
                            {stdout, STD_OUTPUT_HANDLE, "w"},
                            {stderr, STD_ERROR_HANDLE, "w"}};
  for (const auto& s : streams) {
    HANDLE h = GetStdHandle(s.handle_id);
    const int fd = _fileno(s.file);
    const bool absent = h == nullptr || h == INVALID_HANDLE_VALUE || fd < 0 || _get_osfhandle(fd) < 0;
    if (absent) {
      FILE* reopened = nullptr;
      freopen_s(&reopened, "NUL", s.mode, s.file);
    }
  }
  std::ios::sync_with_stdio(true);
}
#endif

}  // namespace

int run_application(int argc, char** argv) {
#ifdef _WIN32
  bind_absent_streams();
#endif
  QApplication app(argc, argv);
  try {
    Loamwright window;
    app.exec();
    // A build thread may still use the window's queue and port: the process
    // then ends here, without tearing anything down under its feet.
    end_process_if_builds_run(window);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace lw
