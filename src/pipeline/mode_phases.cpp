// Entries of the mode phases that are not built yet. Each phase replaces its
// entry here with a call into its own source file when it lands.
#include "pipeline/mode_phases.h"

namespace lw {


void export_kml(RunContext&) {}

}  // namespace lw
