#pragma once
// Splitting a plot into zones along the ridges of its hill: the contour
// lines of the fine grid are swept from the top down and chained into
// branches (each a run of contour lines down one slope); each branch, longest
// first, takes the strip of the plot within 10 m of it that no earlier branch
// took; a hilltop zone is cut along its spine or its long axis; small pieces
// are folded into their neighbours. The zone outlines go into the 3-D
// drawing, one layer per zone.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry_types.h"
#include "common/geos.h"
#include "dxf/document.h"
#include "terrain/contour_tracer.h"

namespace lw {

// What the partition works with: the run's GEOS context, the contour engine
// over the current feature's fine grid, the drawing, the message queue and
// the feature's names.
struct ZonePartitionScope {
  const GeosContext& geos;
  ContourTracer& engine;
  dxf::Space& msp;
  std::function<void(const std::string& kind, const std::string& text)> post;
  std::string name_b;
  std::string clearn_selected_name;
};

// Constants of the partition.
inline constexpr double kBranchJoinDistance = 20.0;
inline constexpr double kBandHalfWidth = 10.0;
inline constexpr double kMinZoneCandidate = 200.0;
inline constexpr double kMinSplitPiece = 100.0;
inline constexpr double kMinAreaClean = 500.0;
inline constexpr double kMinLoneSmallPiece = 150.0;
// The largest number of levels one sweep traces.
inline constexpr long long kMaxSweepLevels = 100000;

// The zones of `clean_poly`, swept from `z_max` down to (not reaching)
// `z_min` every `step` metres; each zone's outline drawn at `z_max` + 20 on
// "3D-SUB_PLOT_<clean name>_<k, two digits at least>" (fit_dxf_name). Posts the partition's
// messages. A failed peak split keeps the zone whole (one "error" message);
// other failures reach the caller. Throws TerrainError when the sweep would
// exceed kMaxSweepLevels levels or `step` is not positive.
std::vector<GeomPtr> generate_sub_plots_by_branchnew(ZonePartitionScope& scope, const GEOSGeometry* clean_poly,
                                                     double z_max, double z_min, double step = 1.5);

// The outer ring of a polygon, or of each polygon of a multi-polygon, as an
// open 3-D polyline at height `z` (the closing vertex repeated); anything
// else draws nothing. No layer is created.
void draw_poly_3d(const GeosContext& geos, const GEOSGeometry* geom, dxf::Space& msp, std::string_view layer,
                  int color, double z);

// --- Pieces of the partition, open for tests.

// The smallest-area rectangle around a geometry, in any orientation, as a
// closed polygon of 4 corners (rotating calipers over the convex hull).
GeomPtr minimum_area_rectangle(const GeosContext& geos, const GEOSGeometry* g);

// The cut line of a hilltop zone from the closed contours (rings) of its
// branch: a spine through their centroids (several rings) or the long axis
// of the single ring's minimum-area rectangle; null without rings.
GeomPtr peak_cut_line(const GeosContext& geos, const std::vector<const GEOSGeometry*>& rings);

// `zone` split by `line`: the faces of the zone's boundary noded with the
// line whose point on surface lies inside the zone; a multi-polygon is split
// polygon by polygon. Throws GeosError for any other kind of zone.
std::vector<GeomPtr> split_by_line(const GeosContext& geos, const GEOSGeometry* zone, const GEOSGeometry* line);

// The band of a branch line: the strip within kBandHalfWidth of it, flat
// ends, mitred corners (limit 5). Each line of a multi-line is buffered on
// its own (side by side, one GEOS context per worker) and the strips are
// united: one buffer of hundreds of overlapping contour lines crowds GEOS's
// noder, which then falls back to snap rounding (minutes and gigabytes for a
// farm-sized hill). The area is the same; the vertices where strips cross
// may differ from one whole buffer's in their last bits, or by up to the
// snap grid (1e-8 m at farm scale) where the whole buffer would have fallen
// back.
GeomPtr branch_band(const GeosContext& geos, const GEOSGeometry* line);

// Folds pieces below kMinAreaClean into the neighbour they share the
// longest contact with (within 2 m), keeps lone ones above 150 m² at the
// end, drops the rest. Pieces are polygons (multi-polygons exploded first).
std::vector<GeomPtr> merge_small_pieces(const GeosContext& geos, std::vector<GeomPtr> pieces);

// The layer of the zone at position `k`.
std::string sub_plot_layer(std::string_view clean_name, int k);

}  // namespace lw
