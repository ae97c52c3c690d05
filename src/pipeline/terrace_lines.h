#pragma once
// Fixed-step terrace lines: benches cut along the contours every `interval`
// metres from the plot's lowest ground. Bench k is level at L_k = lowest +
// k * interval; its outer (downhill) edge is the contour at L_k, its inner
// (uphill) edge the contour at L_k + ratio * interval, both drawn at L_k.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry_types.h"
#include "common/geos.h"
#include "dxf/document.h"
#include "pipeline/surface_model.h"
#include "pipeline/run_context.h"
#include "terrain/contour_tracer.h"
#include "terrain/terrain_grid.h"

namespace lw {

struct TerraceLineBench {
  int index = 0;              // from 1
  double level = 0.0;         // L_k, m
  double outer_length = 0.0;  // plan length of the outer edge, m
  double inner_length = 0.0;  // plan length of the inner edge, m
  double area = 0.0;          // ground of the plot between the two edge heights, m²
};

struct TerraceLineCut {
  double low = 0.0;   // lowest and highest fine-grid height inside the plot
  double high = 0.0;
  std::vector<TerraceLineBench> benches;  // only levels whose outer edge has pieces
};

// The cut of `plot` on `grid` (traced by `engine`), drawn on `layer` (which
// the caller made). Throws TerrainError for a bad interval or ratio, more
// than kMaxContourLevels levels, or levels whose drawing over the outline
// would pass kMaxLevelDrawingBytes (naming `plot_name`), before anything is
// traced; and, drawing nothing, once the lines cut so far make more than
// `budget` bytes of drawing.
TerraceLineCut cut_terrace_lines(const GeosContext& geos, const TerrainGrid& grid, ContourTracer& engine,
                                 const GEOSGeometry* plot, const XYList& outline, double interval, double ratio,
                                 dxf::Space& msp, std::string_view layer, const std::string& plot_name = "lô",
                                 double budget = kMaxLevelDrawingBytes);

struct TerraceLineReportInput {
  std::string kml_path;
  std::string name_b;
  std::string now;
  double interval = 0.0;
  double ratio = 0.0;
  const TerraceLineCut* cut = nullptr;
};
std::string terrace_line_report_text(const TerraceLineReportInput& in, std::string_view line_end);
std::string terrace_line_report_filename(const std::string& mode, const std::string& name_b, double interval,
                                         double ratio);
// Writes the report into `folder` under its file name, or with "_2", "_3", ...
// when that name is taken (also by a file that appears while writing).
// Returns the path written.
std::filesystem::path write_terrace_line_report(const std::filesystem::path& folder, const std::string& mode,
                                                const TerraceLineReportInput& in);

// The per-feature step of a "contour" run (after the fine grid): its log
// line, the cut, the drawing and the report; a failure posts its error and
// the run goes on.
void cut_terrace_lines_for_feature(RunContext& run);

}  // namespace lw
