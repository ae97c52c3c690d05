#pragma once
// Draws a line's profile chart with QCustomPlot, off screen, and returns it
// as PNG bytes (1800 x 900 px, 150 dots per inch). A QCustomPlot is a
// widget: call this on the application's (the window's) thread only.
#include <string>

#include "pipeline/window_port.h"

namespace lw {

std::string render_profile_chart_png(const ProfileChart& chart);

}  // namespace lw
