// The surface phase of a run: the questions and the per-feature surface
// model, bound to the run's window, drawing, frame and samples.
#include <cmath>
#include <exception>

#include "pipeline/mode_phases.h"
#include "pipeline/surface_model.h"
#include "pipeline/terrace_lines.h"

namespace lw {

StepEnd ask_surface_questions(RunContext& run) {
  auto post = [&run](const std::string& kind, const std::string& text) { run.post(kind, text); };
  // The contours of every selected feature follow from the one interval. A
  // feature whose outline cannot be taken to the frame or densified fails on
  // its own later and does not count here.
  double outline_length = 0.0;
  for (const KmlFeature* f : run.active_features) {
    try {
      XYList ring;
      ring.reserve(f->coords.size());
      for (const XY& v : f->coords) ring.push_back(run.tr(v));
      const double length = ring_length(ring);
      if (std::isfinite(length) && length / 10.0 <= static_cast<double>(kMaxOutlinePoints)) outline_length += length;
    } catch (const std::exception&) {
    }
  }
  return ask_surface_questions(run.window, post, run.mode(), run.request.alts, run.surface, outline_length)
             ? StepEnd::go_on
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
