// Entries of the mode phases that are not built yet. Each phase replaces its
// entry here with a call into its own source file when it lands.
#include "pipeline/mode_phases.h"

namespace lw {

void cut_adaptive_terraces(RunContext&, const KmlFeature&) {}

StepEnd plant_straight_rows(RunContext&) { return StepEnd::go_on; }
void write_planting_reports(RunContext&) {}

void export_kml(RunContext&) {}

}  // namespace lw
