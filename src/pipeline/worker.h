#pragma once
#include "pipeline/window_port.h"
#include "site_input/build_request.h"

namespace lw {

// The body of every build thread: turns one request into drawings, reports
// and KML files, talking to the window only through `window`. Never throws.
void worker_build_3d(WindowPort& window, BuildRequest request);

}  // namespace lw
