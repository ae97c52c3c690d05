/*
 * Posts the request's mode and selection as a log line, then the "done" message.
 */
#include "build/worker.h"

namespace lw {

void worker_build_3d(WindowPort& window, BuildRequest request) {
  window.post("log", "Nhận yêu cầu dựng: " + request.mode + " (" + request.selected_name + ")");
  window.post("done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---");
}

}  // namespace lw
