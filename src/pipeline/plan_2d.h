#pragma once
// The 2-D plan of every feature, its result rows and the ground samples in
// the local frame.
#include "pipeline/run_context.h"

namespace lw {

// Asks the version prefix, draws every feature into the plan drawing
// (outline, point markers, parcel tags, the compass), fills the result list
// and `areareport_data`, sets `parcel_data_met` and the local samples.
void draw_plan_2d(RunContext& run);

// The measure text of a parcel row ("1.23 ha", "523.40 m2") and of its tag
// ("1.23 HA", "523.4 M2"); both switch to hectares at 10000 m2.
std::string parcel_row_text(double area_m2);
std::string parcel_tag_text(double area_m2);

}  // namespace lw
