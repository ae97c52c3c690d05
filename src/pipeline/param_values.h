#pragma once
// The values typed into the parameter dialogs, checked: each function takes
// the entries' texts in the dialog's order and gives either the parameters or
// the warning the dialog shows while it stays open. Kept apart from the
// widgets so that the checks run headless.
#include <string>
#include <variant>
#include <vector>

#include "pipeline/planting_records.h"
#include "pipeline/window_port.h"

namespace lw {

// A warning box: its title and its text.
struct ValueRefusal {
  std::string title;
  std::string text;
  friend bool operator==(const ValueRefusal&, const ValueRefusal&) = default;
};

// Four entries: bench width, slope width, slope angle, display offset.
std::variant<TerraceParams, ValueRefusal> terrace_params_from(const std::vector<std::string>& texts);

// Two entries: interval, flat-bench ratio.
std::variant<ContourParams, ValueRefusal> contour_params_from(const std::vector<std::string>& texts);

// Ten entries: the plant variety, then angle, bed width, centre distance,
// row spacing, plant spacing, edge margin, border offset, first-row
// distance, KML line width; `kml_color` as chosen.
std::variant<PlantingRowParams, ValueRefusal> planting_params_from(const std::vector<std::string>& texts,
                                                                   const std::string& kml_color);

}  // namespace lw
