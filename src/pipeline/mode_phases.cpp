// Entries of the mode phases that are not built yet. Each phase replaces its
// entry here with a call into its own source file when it lands.
#include "pipeline/mode_phases.h"

namespace lw {

void cut_adaptive_terraces(RunContext&, const KmlFeature&) {}

StepEnd build_road_3d(RunContext&) { return StepEnd::go_on; }
StepEnd build_line_profile(RunContext&) { return StepEnd::go_on; }

void export_kml(RunContext&) {}

}  // namespace lw
