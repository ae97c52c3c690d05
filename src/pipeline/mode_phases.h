#pragma once
// The phases of each build mode, called by the run in its step order. Each
// phase lives in its own source file. A phase that ends the run early posts
// its own message and returns StepEnd::end_run.
#include "pipeline/run_context.h"

namespace lw {

// "contour" / "auto_route": the questions asked once per run before the
// features (mesh, contour interval, terrace options).
StepEnd ask_surface_questions(RunContext& run);
// "contour" / "auto_route": the surface model of one selected feature; the
// run has bound name_b, geom_b and dest_b to it. In "auto_route" it ends with
// route picking and route drawing.
// Returns false when the feature failed (its error posted): the run goes on
// with the next feature and skips this one's terraces.
bool build_surface_model(RunContext& run, const KmlFeature& feature);
// "auto_route": route picking and the routes of the feature in hand, after
// its fine grid. A route search that fails posts an error naming the
// feature; a failure of the picking window ends the run.
void draw_route_scenarios(RunContext& run);
// "contour": whether adaptive terraces were chosen and given parameters.
bool adaptive_terraces_chosen(const RunContext& run);
// "contour": adaptive terraces and the terrace report of one feature. The
// run catches its failures (one error message, then the next feature).
void cut_adaptive_terraces(RunContext& run, const KmlFeature& feature);

// "3dRoad": the road of the main feature (its dialog cancelled: no road).
StepEnd build_road_3d(RunContext& run);
// "line": the 3-D profile of the main feature.
StepEnd build_line_profile(RunContext& run);
// "generate_straight_rows": the planting rows, then their reports.
StepEnd plant_straight_rows(RunContext& run);
void write_planting_reports(RunContext& run);

// "contour" / "generate_straight_rows": the KML files (own error handling).
void export_kml(RunContext& run);

}  // namespace lw
