// The surface phase of a run: the questions and the per-feature surface
// model, bound to the run's window, drawing, frame and samples.
#include "pipeline/mode_phases.h"
#include "pipeline/surface_model.h"
#include "pipeline/terrace_lines.h"

namespace lw {

StepEnd ask_surface_questions(RunContext& run) {
  auto post = [&run](const std::string& kind, const std::string& text) { run.post(kind, text); };
  return ask_surface_questions(run.window, post, run.mode(), run.request.alts, run.surface) ? StepEnd::go_on
                                                                                           : StepEnd::end_run;
}

bool build_surface_model(RunContext& run, const KmlFeature& feature) {
  SurfaceScope scope{[&run](const std::string& kind, const std::string& text) { run.post(kind, text); }, run.geos,
                     *run.doc, run.pts_3d_local, run.surface};
  const bool ready = build_feature_surface(
      scope, run.name_b, feature.coords, [&run](const XY& lonlat) { return run.tr(lonlat); }, feature.holes);
  if (ready && run.mode() == "auto_route") draw_route_scenarios(run);
  // "contour": the fixed-step terrace lines come right after the fine grid.
  if (ready) cut_terrace_lines_for_feature(run);
  return ready;
}

bool adaptive_terraces_chosen(const RunContext& run) { return run.surface.is_adaptive && run.surface.params.has_value(); }

}  // namespace lw
