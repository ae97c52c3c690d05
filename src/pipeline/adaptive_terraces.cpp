#include "pipeline/adaptive_terraces.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "common/numbers.h"
#include "common/segment_index.h"
#include "drawing/plane_contours.h"

namespace lw {

namespace {

std::string two_digits(int k) {
  std::string s = std::to_string(k);
  return s.size() < 2 ? "0" + s : s;
}

double total_length(const GeosContext& geos, const std::vector<GeomPtr>& pieces) {
  double sum = 0.0;
  for (const GeomPtr& p : pieces) sum += geos.length(p.get());
  return sum;
}

bool any_ring(const GeosContext& geos, const std::vector<GeomPtr>& pieces) {
  for (const GeomPtr& p : pieces)
    if (geos.type_id(p.get()) == GEOS_LINESTRING && GEOSisRing_r(geos.handle(), p.get()) == 1) return true;
  return false;
}

// The longest piece, the first of equally long ones.
const GEOSGeometry* longest(const GeosContext& geos, const std::vector<GeomPtr>& pieces) {
  const GEOSGeometry* best = nullptr;
  double best_len = -1.0;
  for (const GeomPtr& p : pieces) {
    const double len = geos.length(p.get());
    if (len > best_len) {
      best_len = len;
      best = p.get();
    }
  }
  return best;
}

GeomPtr union_of(const GeosContext& geos, const std::vector<const GEOSGeometry*>& parts) {
  const GEOSContextHandle_t h = geos.handle();
  std::vector<GEOSGeometry*> copies;
  copies.reserve(parts.size());
  for (const GEOSGeometry* p : parts) {
    GEOSGeometry* c = GEOSGeom_clone_r(h, p);
    if (!c) {
      for (GEOSGeometry* d : copies) GEOSGeom_destroy_r(h, d);
      throw GeosError("clone: " + geos.last_error());
    }
    copies.push_back(c);
  }
  GeomPtr coll = geos.own(GEOSGeom_createCollection_r(h, GEOS_GEOMETRYCOLLECTION, copies.data(),
                                                      static_cast<unsigned>(copies.size())),
                          "collection");
  return geos.own(GEOSUnaryUnion_r(h, coll.get()), "union");
}

GeomPtr union_of(const GeosContext& geos, const std::vector<GeomPtr>& parts) {
  std::vector<const GEOSGeometry*> raw;
  raw.reserve(parts.size());
  for (const GeomPtr& p : parts) raw.push_back(p.get());
  return union_of(geos, raw);
}

bool prepared_intersects(const GeosContext& geos, const GEOSPreparedGeometry* a, const GEOSGeometry* b) {
  const char r = GEOSPreparedIntersects_r(geos.handle(), a, b);
  if (r == 2) throw GeosError("intersects: " + geos.last_error());
  return r == 1;
}

// The points at the fractions i / n (i = 0 .. n) of a line's plan length,
// walked along its vertices.
XYList points_at_fractions(const XYList& pts, int n) {
  XYList out;
  if (pts.empty() || n <= 0) return out;
  std::vector<double> cum(pts.size(), 0.0);
  for (std::size_t k = 1; k < pts.size(); ++k)
    cum[k] = cum[k - 1] + std::hypot(pts[k].x - pts[k - 1].x, pts[k].y - pts[k - 1].y);
  const double total = cum.back();
  std::size_t seg = 1;
  for (int i = 0; i <= n; ++i) {
    const double at = total * static_cast<double>(i) / n;
    while (seg + 1 < pts.size() && cum[seg] < at) ++seg;
    if (pts.size() == 1) {
      out.push_back(pts.front());
      continue;
    }
    const double len = cum[seg] - cum[seg - 1];
    const double t = len > 0.0 ? std::clamp((at - cum[seg - 1]) / len, 0.0, 1.0) : 0.0;
    const XY& a = pts[seg - 1];
    const XY& b = pts[seg];
    out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
  }
  return out;
}

// A union of polygons kept as its members, each prepared and boxed.
class UsedZone {
 public:
  explicit UsedZone(const GeosContext& geos) : geos_(geos) {}
  bool empty() const { return members_.empty(); }
  void add(GeomPtr g) {
    Member m;
    m.box = geos_.bounds(g.get());
    m.prepared = geos_.prepare(g.get());
    m.geom = std::move(g);
    members_.push_back(std::move(m));
  }
  bool intersects(const GEOSGeometry* g) const {
    const auto b = geos_.bounds(g);
    for (const Member& m : members_) {
      if (b.maxx < m.box.minx || b.minx > m.box.maxx || b.maxy < m.box.miny || b.miny > m.box.maxy) continue;
      if (prepared_intersects(geos_, m.prepared.get(), g)) return true;
    }
    return false;
  }

 private:
  struct Member {
    GeomPtr geom;
    PreparedPtr prepared;  // refers to geom; destroyed first
    GeosContext::Bounds box{};
  };
  const GeosContext& geos_;
  std::vector<Member> members_;
};

// The side of a line on which `other` lies, by a vote of up to 9 of its
// vertices: +1 left, -1 right.
int side_towards(const XYList& pts, const SegmentIndex& other) {
  const std::size_t n = pts.size();
  if (n < 2 || other.empty()) return 1;
  const std::size_t votes = std::min<std::size_t>(9, n);
  int vote = 0;
  for (std::size_t v = 0; v < votes; ++v) {
    const std::size_t k = votes == 1 ? 0 : v * (n - 1) / (votes - 1);
    const XY& a = pts[k == 0 ? 0 : k - 1];
    const XY& b = pts[k + 1 < n ? k + 1 : n - 1];
    const XY q = other.nearest_point(pts[k]);
    const double cross = (b.x - a.x) * (q.y - pts[k].y) - (b.y - a.y) * (q.x - pts[k].x);
    vote += cross > 0.0 ? 1 : cross < 0.0 ? -1 : 0;
  }
  return vote >= 0 ? 1 : -1;
}

// The strip on one side (+1 left, -1 right) of a line, `width` wide.
GeomPtr one_side_strip(const GeosContext& geos, const GEOSGeometry* line, int side, double width) {
  const GEOSContextHandle_t h = geos.handle();
  GEOSBufferParams* bp = GEOSBufferParams_create_r(h);
  if (!bp) throw GeosError("buffer: " + geos.last_error());
  GEOSBufferParams_setSingleSided_r(h, bp, 1);
  GEOSBufferParams_setQuadrantSegments_r(h, bp, 8);
  GEOSGeometry* g = GEOSBufferWithParams_r(h, line, bp, side * width);
  GEOSBufferParams_destroy_r(h, bp);
  return geos.own(g, "buffer");
}

// A floor's bench in plan: the band between its outer and its inner edge.
// Each edge piece gives the strip on its side facing the other edge, as wide
// as the farthest of its vertices from the other edge (a little more, at
// most `widest`); the bench is where the outer edge's strips meet the inner
// edge's.
GeomPtr bench_band(const GeosContext& geos, const std::vector<GeomPtr>& outer, const std::vector<GeomPtr>& inner,
                   double widest) {
  std::vector<XYList> out_pts, in_pts;
  for (const GeomPtr& p : outer) out_pts.push_back(geos.coords(p.get()));
  for (const GeomPtr& p : inner) in_pts.push_back(geos.coords(p.get()));
  const SegmentIndex out_index(out_pts), in_index(in_pts);
  auto strips = [&](const std::vector<GeomPtr>& pieces, const std::vector<XYList>& pts, const SegmentIndex& other) {
    std::vector<GeomPtr> parts;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      double far = 0.0;
      for (const XY& p : pts[k]) far = std::max(far, other.distance(p));
      const double width = std::min(far + 0.5, widest);
      GeomPtr strip = one_side_strip(geos, pieces[k].get(), side_towards(pts[k], other), width);
      if (!geos.is_empty(strip.get())) parts.push_back(std::move(strip));
    }
    return union_of(geos, parts);
  };
  GeomPtr a = strips(outer, out_pts, in_index);
  GeomPtr b = strips(inner, in_pts, out_index);
  return geos.own(GEOSIntersection_r(geos.handle(), a.get(), b.get()), "intersection");
}

// Benches may touch; an overlap wider than this refuses a floor.
constexpr double kBenchOverlapTolerance = 0.05;
// A bench is taken as at most this many bench widths wide.
constexpr double kWidestBench = 10.0;

XY point_at_fraction(const GeosContext& geos, const GEOSGeometry* line, double fraction) {
  GeomPtr p = geos.own(GEOSInterpolateNormalized_r(geos.handle(), line, fraction), "interpolate");
  const XYList c = geos.coords(p.get());
  if (c.empty()) throw GeosError("interpolate: empty point");
  return c.front();
}

}  // namespace

TerraceSettings::TerraceSettings(const TerraceParams& p)
    : W_BENCH(p.w_bench),
      W_SLOPE_TARGET(p.w_slope_target),
      ANGLE_TARGET(p.angle_target),
      Z_OFFSET(p.z_offset),
      TAN_ALPHA(std::tan(p.angle_target * std::numbers::pi / 180.0)),
      W_TOTAL_REQUIRED(p.w_bench + p.w_slope_target),
      min_taluy(p.w_slope_target / 3.0),
      threshold(p.w_bench - 0.1) {}

std::string adaptive_info_text(const TerraceParams& p) {
  return "_wb-" + num_text(p.w_bench) + "-ws-" + num_text(p.w_slope_target) + "-A-" + num_text(p.angle_target) +
         "-ZO-" + num_text(p.z_offset);
}

TerrainGrid grid_window(const TerrainGrid& grid, const GeosContext::Bounds& box, int margin) {
  TerrainGrid out;
  out.step = grid.step;
  if (grid.nx < 1 || grid.ny < 1) return out;
  auto lo_index = [&](double v, double origin, int n) {
    const double k = std::floor((v - origin) / grid.step) - margin;
    return static_cast<int>(std::clamp(k, 0.0, static_cast<double>(n - 1)));
  };
  auto hi_index = [&](double v, double origin, int n) {
    const double k = std::ceil((v - origin) / grid.step) + margin;
    return static_cast<int>(std::clamp(k, 0.0, static_cast<double>(n - 1)));
  };
  const int i0 = lo_index(box.minx, grid.x0, grid.nx), i1 = hi_index(box.maxx, grid.x0, grid.nx);
  const int j0 = lo_index(box.miny, grid.y0, grid.ny), j1 = hi_index(box.maxy, grid.y0, grid.ny);
  if (i1 < i0 || j1 < j0) return out;
  out.x0 = grid.x(i0);
  out.y0 = grid.y(j0);
  out.nx = i1 - i0 + 1;
  out.ny = j1 - j0 + 1;
  out.z.resize(out.size());
  for (int j = 0; j < out.ny; ++j)
    for (int i = 0; i < out.nx; ++i) out.at(i, j) = grid.at(i0 + i, j0 + j);
  return out;
}

std::vector<FloorRecord> cut_zone_terraces(TerraceScope& s, const TerraceSettings& set, ContourTracer& engine,
                                           const GEOSGeometry* plot_poly, int p_idx, double l_z_max,
                                           double l_z_min, double& total_terrace_length) {
  const GeosContext& geos = s.geos;
  const GEOSContextHandle_t h = geos.handle();
  const std::string tag = "[" + s.name_b + " ,Phan khu " + two_digits(p_idx) + "]";
  const std::string l_terrace = "3D-TERRACE_ADAPTIVE_" + s.clearn_selected_name + "_" + std::to_string(p_idx);
  const dxf::Attribs on_terrace{.layer = l_terrace};
  const dxf::Attribs on_warning{.layer = "3D_DEBUG_WARNING"};

  // Every height is cut to the zone shrunk by 0.5 m (the "offset" mode);
  // the shrunk zone is made once.
  const ContourCutter cutter(geos, plot_poly, "offset");
  auto contours_at = [&](double z) { return cutter.cut(engine.trace(z)); };

  std::vector<FloorRecord> plot_report_details;
  // The used zone: the union of the floors' edges, each grown by 0.2 m. It
  // is kept floor by floor (a geometry meets a union when it meets one of
  // its members), and so is the used zone grown by min_taluy (the growth of
  // a union is the union of the growths); each member is prepared once and
  // boxed, so a test touches only the floors nearby.
  UsedZone last_poly_zone(geos);
  UsedZone last_poly_zone_grown(geos);
  // The benches of the floors cut so far.
  UsedZone benches(geos);
  double curr_z_out = l_z_max;
  int loop_count = 0;
  while (curr_z_out > l_z_min && loop_count < kMaxFloorCycles) {
    ++loop_count;
    std::vector<GeomPtr> segs_out = contours_at(curr_z_out);
    if (segs_out.empty()) {
      curr_z_out -= 0.3;
      continue;
    }

    // Inner edge search.
    double z_in_search = curr_z_out + 0.05;
    std::optional<std::vector<GeomPtr>> line_in_geom;
    GeomPtr candidate_bench;
    const double len_out = total_length(geos, segs_out);
    const bool is_any_ring_out = any_ring(geos, segs_out);
    for (int attempt = 0; attempt < kMaxInnerEdgeTries; ++attempt) {
      std::vector<GeomPtr> segs_in = contours_at(z_in_search);
      bool valid_layer = false;
      bool stop = false;
      if (!segs_in.empty()) {
        const double len_in = total_length(geos, segs_in);
        const double diff = std::abs(len_out - len_in);
        const double diff_ratio = diff / len_out;
        if (!is_any_ring_out && diff_ratio > 0.2 && diff > 10.0) {
          s.post("status", tag + " :Lỗi tìm mép trong :lệch mép trong và mép ngoài : " +
                               fixed_text(diff_ratio * 100.0, 2) + "% khi lệch độ dài " + fixed_text(diff, 2) +
                               ", mép trong tại z= " + fixed_text(z_in_search, 2) + ", mép ngoài tại z= " +
                               fixed_text(curr_z_out, 2) + ", nâng 0.1 thử lại, lần thử thứ " +
                               int_text(attempt) + " ");
        } else {
          GeomPtr combined_in = union_of(geos, segs_in);
          PreparedPtr prepared_in = geos.prepare(combined_in.get());
          valid_layer = true;
          for (const GeomPtr& s_out : segs_out) {
            const double len = geos.length(s_out.get());
            const int num_p = std::max(8, static_cast<int>(std::floor(len / 1.5)));
            double min_w = std::numeric_limits<double>::infinity(), max_w = -min_w;
            int count_narrow = 0;
            const XYList samples = points_at_fractions(geos.coords(s_out.get()), num_p);
            for (const XY& p : samples) {
              GeomPtr pt = geos.point(p.x, p.y);
              double d = 0.0;
              if (!GEOSPreparedDistance_r(h, prepared_in.get(), pt.get(), &d))
                throw GeosError("distance: " + geos.last_error());
              min_w = std::min(min_w, d);
              max_w = std::max(max_w, d);
              if (d < set.threshold) ++count_narrow;
            }
            if (count_narrow > 0) {
              valid_layer = false;
              if (static_cast<double>(count_narrow) / (num_p + 1) < 0.1 && min_w >= 0.8 * set.W_BENCH) {
                s.post("log", "(!)" + tag + " :  Lỗi mép trong tại Lần thử thứ" + int_text(attempt) +
                                  " gần đạt:- Độ rộng: Hẹp nhất " + fixed_text(min_w, 2) + "m | Rộng nhất " +
                                  fixed_text(max_w, 2) + "m- Vi phạm: Có " + int_text(count_narrow) + "/" +
                                  int_text(num_p + 1) + " vị trí không đạt chuẩn (" + num_text(set.W_BENCH) +
                                  "m), vẫn vẽ- Cao độ: Trong Z=" + fixed_text(z_in_search, 2) +
                                  " | Ngoài Z=" + fixed_text(curr_z_out, 2));
                valid_layer = true;
              }
              break;
            }
          }
          if (valid_layer && !last_poly_zone.empty() && last_poly_zone_grown.intersects(combined_in.get())) {
            valid_layer = false;
            stop = true;
          }
          // A bench across an earlier bench of the zone (beyond a few
          // centimetres) is not cut either: a higher inner edge only widens it.
          if (valid_layer) {
            candidate_bench = bench_band(geos, segs_out, segs_in, kWidestBench * set.W_BENCH);
            if (!benches.empty()) {
              GeomPtr core = geos.buffer(candidate_bench.get(), -kBenchOverlapTolerance, 8);
              if (!geos.is_empty(core.get()) && benches.intersects(core.get())) {
                valid_layer = false;
                stop = true;
              }
            }
          }
        }
      }
      if (stop) break;
      if (valid_layer) {
        line_in_geom = std::move(segs_in);
        break;
      }
      z_in_search += 0.1;
    }

    if (!line_in_geom) {
      // No inner edge: a warning on the longest outer piece, 0.5 m lower.
      curr_z_out -= 0.5;
      const GEOSGeometry* main_s = longest(geos, segs_out);
      const XY mid_pt = point_at_fraction(geos, main_s, 0.2);
      s.label("(!) " + s.name_b + " : KHONG CO TALUY-BANG PHU HOP TAI Z=" + fixed_text(curr_z_out + 0.5, 1) +
                  "m - NHAY 0.5m",
              main_s, mid_pt, curr_z_out + set.Z_OFFSET + 0.5, 1.2, 0.8, "3D_DEBUG_WARNING");
      continue;
    }

    // The floor.
    const double draw_z = curr_z_out + set.Z_OFFSET;
    const int floor_idx = static_cast<int>(plot_report_details.size()) + 1;
    const double layer_len = len_out;
    total_terrace_length += layer_len;
    XYZList pts_outer, pts_inner;
    s.post("log", s.clearn_selected_name + " : Đang vẽ tầng " + std::to_string(p_idx) + "_" +
                      std::to_string(floor_idx) + " (Z=" + fixed_text(curr_z_out, 2) + ")");
    const std::string label_head =
        "G" + std::to_string(p_idx) + " T" + std::to_string(floor_idx) + " Z" + fixed_text(curr_z_out, 1);
    auto draw_edge = [&](const GeomPtr& piece, XYZList& into, const std::string& label, double min_label_len) {
      const XYList pts = geos.coords(piece.get());
      XYZList p3;
      p3.reserve(pts.size());
      for (const XY& p : pts) p3.push_back({p.x, p.y, draw_z});
      into.insert(into.end(), p3.begin(), p3.end());
      s.msp.add_polyline3d(p3, false, on_terrace);
      if (!pts.empty() && geos.length(piece.get()) > min_label_len)
        s.label(label, piece.get(), pts.front(), draw_z, 0.7, 0.5, "3D_LINE_INFO");
    };
    for (const GeomPtr& piece : segs_out) draw_edge(piece, pts_outer, label_head + "_OUT ", 10.0);
    for (const GeomPtr& piece : *line_in_geom) draw_edge(piece, pts_inner, label_head + "_IN", 20.0);

    // The used zone grows by the floor's edges.
    std::vector<const GEOSGeometry*> all_lines;
    for (const GeomPtr& p : segs_out) all_lines.push_back(p.get());
    for (const GeomPtr& p : *line_in_geom) all_lines.push_back(p.get());
    GeomPtr combined_line = union_of(geos, all_lines);
    GeomPtr current_zone = geos.buffer(combined_line.get(), 0.2, 16);
    last_poly_zone_grown.add(geos.buffer(current_zone.get(), set.min_taluy, 16));
    last_poly_zone.add(std::move(current_zone));
    if (candidate_bench && !geos.is_empty(candidate_bench.get())) benches.add(std::move(candidate_bench));

    // Next floor.
    const GEOSGeometry* main_out = longest(geos, segs_out);
    PreparedPtr main_out_prepared = geos.prepare(main_out);
    double z_next = curr_z_out - 0.2;
    bool found_next = false;
    double act_h = 0.0, act_w = 0.0;
    std::vector<GeomPtr> segs_next;
    for (int attempt = 0; attempt < kMaxNextFloorTries; ++attempt) {
      segs_next = contours_at(z_next);
      if (!segs_next.empty()) {
        GeomPtr comb_next = union_of(geos, segs_next);
        if (!(!last_poly_zone.empty() && last_poly_zone.intersects(comb_next.get()))) {
          double dist_t = 0.0;
          if (!GEOSPreparedDistance_r(h, main_out_prepared.get(), comb_next.get(), &dist_t))
            throw GeosError("distance: " + geos.last_error());
          if (dist_t >= set.W_TOTAL_REQUIRED) {
            const double d_h = curr_z_out - z_next;
            if (!(d_h / std::max(0.1, dist_t - set.W_BENCH) > set.TAN_ALPHA)) {
              act_h = d_h;
              act_w = dist_t - set.W_BENCH;
              found_next = true;
              break;
            }
          }
        }
      }
      z_next -= 0.1;
    }

    FloorRecord floor;
    floor.floor_idx = floor_idx;
    floor.z = draw_z - set.Z_OFFSET;
    floor.length = layer_len;
    floor.h = act_h;
    floor.w = act_w;
    {
      const XYList first = geos.coords(segs_out.front().get());
      const XYList last = geos.coords(segs_out.back().get());
      if (!first.empty()) floor.start_xy = first.front();
      if (!last.empty()) floor.end_xy = last.back();
    }
    floor.points_outer = std::move(pts_outer);
    floor.points_inner = std::move(pts_inner);
    plot_report_details.push_back(std::move(floor));

    if (found_next) {
      curr_z_out = z_next;
      continue;
    }
    s.post("log", " Không tìm thấy điểm rơi cho tầng tiếp theo sau 100 lần hạ độ cao 0.1m, tức là 10m từ cao độ " +
                      num_text(curr_z_out));
    curr_z_out -= 0.5;
    try {
      if (!segs_next.empty()) {
        const GEOSGeometry* main_s = longest(geos, segs_next);
        const XY mid_pt = point_at_fraction(geos, main_s, 0.2);
        s.label("(!) KHONG TIM THAY TANG KE TAI Z=" + fixed_text(curr_z_out + 0.5, 1) + "m - NHAY 0.5m", main_s,
                mid_pt, curr_z_out + 0.5 + set.Z_OFFSET, 1.2, 0.8, "3D_DEBUG_WARNING");
        XYZList p3;
        for (const XY& p : geos.coords(main_s)) p3.push_back({p.x, p.y, draw_z});
        s.msp.add_polyline3d(p3, false, on_warning);
      }
    } catch (const std::exception& e) {
      s.post("error", "    ! lỗi khi vẽ đường if not found_next trong qus trình tìm tầng tiếp theo: " +
                          std::string(e.what()));
    }
  }
  return plot_report_details;
}

}  // namespace lw
