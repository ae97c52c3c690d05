#pragma once
#include <exception>
#include <string>

#include "pipeline/window_port.h"
#include "site_input/build_request.h"

namespace lw {

// The body of every build thread: turns one request into drawings, reports
// and KML files, talking to the window only through `window`. Never throws.
void worker_build_3d(WindowPort& window, BuildRequest request);

// The message the run posts when one feature's adaptive terraces fail: a
// line break, "Lỗi : " and the failure's readable report.
std::string terrace_failure_message(const std::exception& e, const std::string& name_b);

}  // namespace lw
