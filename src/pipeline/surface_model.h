#pragma once
// The surface model of the "contour" and "auto_route" modes: the questions
// asked once per run (mesh, contour interval and levels, terrace options),
// and, per selected feature, the clean name and record, the densified
// outline at ground heights, the plot polygon, the optional 3-D mesh, the
// contour lines, the outline at real heights and the 2 m fine grid that the
// terraces and routes read.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "terrain/contour_tracer.h"
#include "terrain/ground_model.h"
#include "terrain/terrain_grid.h"
#include "pipeline/terrace_records.h"
#include "pipeline/window_port.h"
#include "common/geometry_types.h"
#include "common/geos.h"

namespace lw {

namespace dxf {
class Document;
}

// A feature's contours: the run's levels in ascending order and, per level,
// the lines traced at it (a closed line ends with its first point).
struct ContourSet {
  std::vector<double> levels;
  std::vector<std::vector<XYList>> lines;
};

// What the later phases read of one feature (the KML export reads
// `contour_cs` and `alldata`).
struct FeatureSurfaceRecord {
  std::optional<ContourSet> contour_cs;
  // The adaptive terraces' zone records; set only when the feature's terraces
  // were cut through to the end.
  std::optional<ZoneRecordMap> alldata;
};

// The largest number of contour levels a run accepts.
inline constexpr double kMaxContourLevels = 10000;

// Lines drawn at every level of an interval typed into a dialog (contours,
// terrace lines) may make at most this much drawing. The drawing is
// estimated before anything is traced: each level is taken to cross the plot
// with lines as long as its outline, at `bytes_per_metre` of drawing per
// metre of outline.
inline constexpr double kMaxLevelDrawingBytes = 1e9;
// Terrace lines traced on the 2 m fine grid, an outer and an inner edge per
// level: measured at 40 bytes per metre of outline and level on an even
// slope, 105 on a wavy one.
inline constexpr double kTerraceLineBytesPerMetre = 120;
// Contours traced on the 5 m grid: one line per level, with vertices less
// than half as dense.
inline constexpr double kContourBytesPerMetre = 50;

// The ground can make far longer lines than the outline (a ridge and hollow
// every few metres): so the lines are also counted as they are traced, each
// as the 3-D polyline it becomes, and the work stops at the bound. A polyline
// writes its head and end records and one record per vertex; besides its
// layer's name (in every record), a vertex takes about 150 bytes with its
// coordinates in full precision.
inline constexpr double kPolylineRecordBytes = 170;
inline constexpr double kVertexRecordBytes = 150;
// The drawing that a 3-D polyline of `points` vertices on a layer named
// `layer` makes.
double polyline3d_bytes(std::size_t points, const std::string& layer);

// The refusal of `levels` levels at `interval` m over outlines `outline_length`
// m long: empty when their estimated drawing stays within
// kMaxLevelDrawingBytes, else the reason, naming `what` (the plot or the
// selection), the value as the dialog calls it (`value_name`), the estimate,
// the bound and the least interval that keeps to it.
std::string level_drawing_refusal(const std::string& what, const std::string& value_name, double interval,
                                  double levels, double outline_length, double bytes_per_metre);
// The stop of the same work once the lines traced at the first `levels_done`
// of `levels` levels make `bytes` of drawing, past `budget` (the share of
// kMaxLevelDrawingBytes that `what` has): names the interval, the amount
// traced and the least interval that keeps to the budget, from `share_done`,
// the share of all the levels' grid crossings (ContourTracer::crossing_cells)
// that the traced levels hold.
std::string level_drawing_stop(const std::string& what, const std::string& value_name, double interval,
                               std::size_t levels_done, std::size_t levels, double bytes, double budget,
                               double share_done);
// The share of the crossings of `counts` that its first `done` entries hold
// (1 when there are none).
double crossings_share(const std::vector<std::size_t>& counts, std::size_t done);
// Plan length of the closed ring through `ring` (the last vertex joined back
// to the first).
double ring_length(const XYList& ring);

struct SurfaceState {
  // --- Answers, asked once per run.
  bool is_mesh3d = false;
  double interval = 0.0;
  std::vector<double> levels;
  // The summed outline length of the selected features that the interval
  // was weighed against (m); each feature's contours may make its share of
  // kMaxLevelDrawingBytes by its own outline's length (all of it when 0).
  double contour_outline_length = 0.0;
  bool is_create_terrace_line = false;   // "contour" only
  // The terrace-line dialog's answer (interval, flat-bench ratio); nothing
  // when the option was refused or its dialog cancelled.
  std::optional<ContourParams> terrace_line_params;
  bool is_adaptive = false;              // "contour" only
  std::optional<TerraceParams> params;   // when is_adaptive was answered yes

  // --- One record per feature, in feature order. A feature whose clean
  // name is already a key gets the key with "_2", "_3", ... appended.
  std::vector<std::pair<std::string, FeatureSurfaceRecord>> fatherof_all_plots_data;
  FeatureSurfaceRecord* find_record(const std::string& key);

  // --- The ground model of the run's samples, made on first use.
  std::unique_ptr<GroundModel> ground;

  // --- The feature in hand (replaced at each feature's turn).
  std::string clearn_selected_name;
  std::string clean_id;
  XYList poly_pts;
  std::vector<XYList> hole_pts;  // the plot's holes, densified as poly_pts
  XYZList base_boundary_3d;
  GeomPtr p_poly;
  TerrainGrid fine_grid;  // XI_S / YI_S / ZI_S; empty until step 7 succeeded
  // Contour engine over `fine_grid` for the contour-segment helper.
  std::unique_ptr<ContourTracer> fine_engine;
};

// Contour levels: lo + k * interval while below hi + interval, where lo and
// hi are the lowest and highest sample heights (missing heights ignored).
// Nothing when there is no height or the interval is not finite and
// positive; throws TerrainError past kMaxContourLevels levels.
std::optional<std::vector<double>> contour_levels(const std::vector<double>& alts, double interval);

// The densified outline: each edge (the last vertex joined back to the
// first) cut into max(1, trunc(length / 10)) equal pieces, end points left
// to the next edge. Throws TerrainError for a vertex that is not finite or
// past kMaxOutlinePoints points, before any count becomes an integer.
inline constexpr std::size_t kMaxOutlinePoints = 5'000'000;
XYList densify_outline(const XYList& raw);

// Clears the heights of nodes outside the closed path through `ring`, and of
// those inside any of `holes` (even-odd rule over all the rings; a node on a
// ring is decided as the plotting library's point-in-path test decides it).
void mask_outside(TerrainGrid& grid, const XYList& ring, const std::vector<XYList>& holes = {});

// What the per-feature builder works with.
struct SurfaceScope {
  std::function<void(const std::string& kind, const std::string& text)> post;
  const GeosContext& geos;
  dxf::Document& doc;
  const XYZList& samples;  // the run's ground samples (x, y, z), local frame
  SurfaceState& state;
};

// The question step. Returns false when the run ends here (its message or
// box already given). `mode` is "contour" or "auto_route". `outline_length`
// is the summed outline length of the selected features (m): an interval
// whose contours over them would pass kMaxLevelDrawingBytes is refused.
bool ask_surface_questions(WindowPort& window, const std::function<void(const std::string&, const std::string&)>& post,
                           const std::string& mode, const std::vector<double>& alts, SurfaceState& state,
                           double outline_length = 0.0);

// Steps 1 to 7 for one feature: `outline` holds its vertices (a polygon's
// ring with its closing vertex) and `holes` a polygon's inner rings, each
// vertex taken to the local frame by `to_local` (as they are when it is
// empty). The holes are left out of the plot polygon, the mesh and the
// contours. A failure outside the steps' own handlers
// posts one error naming the feature and returns false (the run goes on with
// the next feature); so does a feature that lies wholly outside the area of
// the elevation samples, which gets no surface at all. True when the
// feature's outline, polygon and fine grid are ready.
bool build_feature_surface(SurfaceScope& scope, const std::string& name_b, const XYList& outline,
                           const std::function<XY(const XY&)>& to_local = {},
                           const std::vector<XYList>& holes = {});

}  // namespace lw
