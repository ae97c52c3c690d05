#pragma once
// Adaptive terraces: level floors ("băng") cut into each zone of a plot from
// its top down, each floor's outer (downhill) edge a contour of the ground
// and its inner (uphill) edge a slightly higher contour at least one bench
// away, the next floor far enough below for the bench and a cut slope no
// steeper than the target angle. Floors are drawn into the 3-D drawing and
// recorded (FloorRecord, ZoneRecord) for the report and the KML export.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry_types.h"
#include "common/geos.h"
#include "dxf/document.h"
#include "pipeline/terrace_records.h"
#include "pipeline/window_port.h"
#include "terrain/contour_tracer.h"
#include "terrain/terrain_grid.h"

namespace lw {

// The terrace parameters and the values derived from them.
struct TerraceSettings {
  explicit TerraceSettings(const TerraceParams& p);
  double W_BENCH;
  double W_SLOPE_TARGET;
  double ANGLE_TARGET;
  double Z_OFFSET;
  double TAN_ALPHA;         // tangent of the target angle
  double W_TOTAL_REQUIRED;  // bench + slope width
  double min_taluy;         // clearance of a new inner edge from the used zone
  double threshold;         // a width sample below this is narrow
};

// "_wb-3.0-ws-3.0-A-60.0-ZO-3.0" for the dialog's defaults.
std::string adaptive_info_text(const TerraceParams& p);

// Bounds of the search.
inline constexpr int kMaxFloorCycles = 200;
inline constexpr int kMaxInnerEdgeTries = 80;
inline constexpr int kMaxNextFloorTries = 100;

// The used zone of a zone's floors: per floor, the union of its edges; the
// floor's part of the zone (the edges grown by `growth`, round) and of the
// grown zone (that grown again by `more`) are made and prepared only when a
// test first reaches them: most tests are decided by the edges' distance
// alone, and on a farm-sized zone the polygons took more memory than the
// drawing. The caller names the floors whose edges come within the reach
// of the tested geometry (a buffer lies within its distance of what it
// grows); no other can meet it.
class GrownEdges {
 public:
  GrownEdges(const GeosContext& geos, double growth, double more) : geos_(geos), growth_(growth), more_(more) {}
  // Floor k's edges, k = the number of floors added before.
  void add(GeomPtr edges);
  std::size_t size() const { return members_.size(); }
  double reach(bool grown) const { return grown ? growth_ + more_ : growth_; }
  // Whether `g` meets the zone (grown: the grown zone) of one of `floors`.
  bool intersects(const GEOSGeometry* g, bool grown, const std::vector<std::uint32_t>& floors) const;

 private:
  struct Member {
    GeomPtr edges;
    mutable GeomPtr zone, grown;
    mutable PreparedPtr zone_prepared, grown_prepared;  // refer to zone and grown
  };
  const GEOSPreparedGeometry* part(const Member& m, bool grown) const;
  const GeosContext& geos_;
  double growth_, more_;
  std::vector<Member> members_;
};

// What the floor search draws with and reports to.
struct TerraceScope {
  const GeosContext& geos;
  dxf::Space& msp;
  std::function<void(const std::string& kind, const std::string& text)> post;
  // A stroke-text label along `path` (draw_text_on_path bound to the run).
  std::function<void(std::string_view text, const GEOSGeometry* path, const XY& start, double draw_z, double char_h,
                     double offset_h, std::string_view layer)>
      label;
  std::string name_b;
  std::string clearn_selected_name;
  // Set while the warning of a floor without a next floor is drawn: a label
  // failing there is reported ("error") and the cycles go on.
  bool label_guarded = false;
  // Helper threads tracing the searches' next heights ahead; below 0, as
  // many as the zone's size calls for.
  int look_ahead_helpers = -1;
  // Called with a zone's index as its floor cycles begin, on the thread
  // that cuts it; what it throws is the zone's failure (tests fail a zone
  // so).
  std::function<void(int p_idx)> zone_starts;
};

// A floor's bench in plan, as the overlap check between the benches of a
// zone takes it: the band between its outer and its inner edge. Each stretch
// of an edge piece gives the strip on its side facing the other edge (the
// side found segment by segment), as wide as the farthest vertex of its
// piece from the other edge (a little more, at most `widest`); the bench is
// where the outer edge's strips meet the inner edge's.
GeomPtr bench_band(const GeosContext& geos, const std::vector<GeomPtr>& outer, const std::vector<GeomPtr>& inner,
                   double widest);

// The "error" text of a zone left out because its terraces could not be
// cut, and the log line of the failure's detail that follows it.
std::string zone_left_out_message(const std::string& name_b, const std::string& clearn_selected_name, int p_idx);
std::string zone_failure_detail(const std::string& name_b, int p_idx, const std::exception_ptr& failure);

// The "error" text of a failed warning drawing after a floor without a next
// floor.
std::string no_next_floor_drawing_failure(const std::string& what);

// The copy of `grid` that covers the box (minx, miny, maxx, maxy) and
// `margin` nodes around it; contours traced on it inside the box are those
// of the whole grid.
TerrainGrid grid_window(const TerrainGrid& grid, const GeosContext::Bounds& box, int margin = 2);

// The floor cycles of one zone (`plot_poly`, repaired and simplified) with
// index `p_idx`, from `l_z_max` down to `l_z_min`, tracing contours with
// `engine` (over the zone's part of the fine grid). Draws the floors on
// "3D-TERRACE_ADAPTIVE_<clean name>_<p_idx>", labels and warnings; adds the
// floors' outer edge lengths to `total_terrace_length`.
std::vector<FloorRecord> cut_zone_terraces(TerraceScope& scope, const TerraceSettings& set, ContourTracer& engine,
                                           const GEOSGeometry* plot_poly, int p_idx, double l_z_max,
                                           double l_z_min, double& total_terrace_length);

// The zone loop of one feature: for each zone of `sub_plots_list`, in order,
// its layer "3D-TERRACE_ADAPTIVE_<clean name>_<p_idx>", its polygon repaired
// and simplified, the heights of the `samples` strictly inside it (a zone
// without any is skipped), the zone's log line and its floor cycles traced
// over the zone's part of `fine_grid`. Returns the zones' records; adds the
// floors' lengths to `total_terrace_length`.
//
// Zones are independent: their floor cycles run side by side, each on its
// own GEOS context, and what each draws and posts is kept and given to the
// drawing and to `scope` zone by zone in order afterwards, so the drawing,
// the messages and the records are those of one zone after the other. A
// zone whose set-up or floor cycles fail is left out whole (nothing drawn,
// no record) with one plain "error" message naming the plot and the zone,
// its technical detail following as a log line; the other zones are cut.
ZoneRecordMap cut_all_zones(TerraceScope& scope, dxf::Document& doc, const TerraceSettings& set,
                            const std::vector<GeomPtr>& sub_plots_list, const TerrainGrid& fine_grid,
                            const XYZList& samples, double& total_terrace_length);

}  // namespace lw
