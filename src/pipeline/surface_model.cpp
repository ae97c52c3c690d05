#include "pipeline/surface_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "common/failure_text.h"
#include "drawing/dxf_name_fit.h"
#include "drawing/names.h"
#include "drawing/plane_contours.h"
#include "pipeline/failure_report.h"
#include "common/segment_index.h"
#include "common/numbers.h"
#include "common/text_excerpt.h"
#include "dxf/document.h"

namespace lw {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads the typed interval: a plain decimal number, or the words for
// infinity and not-a-number (with an optional sign), which the checks below
// then refuse with their own box.
std::optional<double> read_interval(const std::string& text) {
  if (auto v = parse_strict_number(text)) return v;
  std::string t;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  double sign = 1.0;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    if (t[0] == '-') sign = -1.0;
    t.erase(0, 1);
  }
  if (t == "inf" || t == "infinity") return sign * std::numeric_limits<double>::infinity();
  if (t == "nan") return kNaN;
  return std::nullopt;
}

GroundModel& ground_of(SurfaceScope& s) {
  if (!s.state.ground) s.state.ground = std::make_unique<GroundModel>(s.samples);
  return *s.state.ground;
}

// Step 5: the ground triangles inside the plot as they are, those crossing
// its outline cut to it and re-triangulated, the pieces' corners on the
// parent triangle's plane.
void build_surface_mesh(SurfaceScope& s, const std::string& name_b) {
  const GeosContext& geos = s.geos;
  const GEOSContextHandle_t h = geos.handle();
  s.post("log", "--- Đang tạo bề mặt lưới 3D bám ranh " + name_b + " ---");
  const std::string mesh_layer = fit_dxf_name("3D-MESH_3D_", s.state.clearn_selected_name, "");
  s.doc.add_layer(mesh_layer, 8);
  dxf::Space& msp = s.doc.modelspace();
  const dxf::Attribs attribs{.layer = mesh_layer};

  const auto triangles = ground_of(s).triangles();
  // The tests run on a valid plot: a self-crossing outline is repaired
  // keeping every lobe (as the plan does), since GEOS refuses to intersect
  // an invalid polygon.
  const GEOSGeometry* plot = s.state.p_poly.get();
  GeomPtr repaired;
  if (!geos.is_valid(plot)) {
    repaired = geos.repaired_keep_structure(plot);
    plot = repaired.get();
  }
  PreparedPtr prepared = geos.prepare(plot);
  const auto box = geos.bounds(plot);
  const std::string total = int_text(static_cast<long long>(triangles.size()));
  long long test = 0;
  for (const auto& tri : triangles) {
    ++test;
    if (test % 500 == 0)
      s.post("status", "--- Tiến độ tạo lưới 3D " + name_b + " : " + int_text(test) + "/" + total + " phần ---");
    const double tminx = std::min({tri[0].x, tri[1].x, tri[2].x}), tmaxx = std::max({tri[0].x, tri[1].x, tri[2].x});
    const double tminy = std::min({tri[0].y, tri[1].y, tri[2].y}), tmaxy = std::max({tri[0].y, tri[1].y, tri[2].y});
    if (tmaxx < box.minx || tminx > box.maxx || tmaxy < box.miny || tminy > box.maxy) continue;  // disjoint
    GeomPtr tri_poly = geos.polygon({{tri[0].x, tri[0].y}, {tri[1].x, tri[1].y}, {tri[2].x, tri[2].y}});
    if (GEOSPreparedContains_r(h, prepared.get(), tri_poly.get()) == 1) {
      msp.add_3dface(tri[0], tri[1], tri[2], attribs);
      continue;
    }
    if (GEOSPreparedIntersects_r(h, prepared.get(), tri_poly.get()) != 1) continue;
    GeomPtr inter = geos.own(GEOSIntersection_r(h, plot, tri_poly.get()), "intersection");
    if (geos.is_empty(inter.get())) continue;
    // Triangles of the piece itself: a concave or many-part piece keeps only
    // the triangles that lie inside it.
    auto add_piece = [&](const GEOSGeometry* piece) {
      GeomPtr subs = geos.own(GEOSConstrainedDelaunayTriangulation_r(h, piece), "triangulation");
      const int n = geos.num_geometries(subs.get());
      for (int k = 0; k < n; ++k) {
        const GEOSGeometry* sub = geos.part(subs.get(), k);
        if (geos.is_empty(sub)) continue;
        const XYList ring = geos.exterior(sub);
        if (ring.size() < 3) continue;
        XYZ c[3];
        for (int m = 0; m < 3; ++m) c[m] = {ring[m].x, ring[m].y, get_z_on_plane(ring[m].x, ring[m].y, tri)};
        msp.add_3dface(c[0], c[1], c[2], attribs);
      }
    };
    const int type = geos.type_id(inter.get());
    if (type == GEOS_POLYGON || type == GEOS_MULTIPOLYGON) {
      add_piece(inter.get());
    } else if (type == GEOS_GEOMETRYCOLLECTION) {
      // A mixed collection (a polygon and a point or line where the two
      // also touch): its polygon parts are the piece.
      const int parts = geos.num_geometries(inter.get());
      for (int k = 0; k < parts; ++k) {
        const GEOSGeometry* part = geos.part(inter.get(), k);
        const int t = geos.type_id(part);
        if ((t == GEOS_POLYGON || t == GEOS_MULTIPOLYGON) && !geos.is_empty(part)) add_piece(part);
      }
    }
    // Anything else (a line or a point): the two only touch.
  }
}

// The drawing that one feature's contours may make: its share of the run's
// bound by its outline's length.
double contour_budget(const SurfaceState& st) {
  const double total = st.contour_outline_length;
  if (!(total > 0.0)) return kMaxLevelDrawingBytes;
  return kMaxLevelDrawingBytes * std::min(1.0, ring_length(st.poly_pts) / total);
}

// Step 6, under its own handler: the 5 m contour grid inside the outline,
// the contour lines per level cut to the plot (its holes left out), and the
// outline at real heights. The lines are counted as they are traced; past
// the feature's share of the drawing bound the feature gets no contours, with
// the interval's message, and keeps its outline.
void draw_contour_lines(SurfaceScope& s, const std::string& name_b, FeatureSurfaceRecord& record) {
  SurfaceState& st = s.state;
  try {
    s.post("log", name_b + " :Đang Vẽ đồng mức");
    const auto b = s.geos.bounds(st.p_poly.get());
    TerrainGrid grid = grid_over_bounds(b.minx, b.miny, b.maxx, b.maxy, kContourGridStep);
    ground_of(s).linear(grid);
    mask_outside(grid, st.poly_pts, st.hole_pts);
    // The grid's cells reach across a narrow pond or notch between their
    // nodes: the lines are cut to the plot itself. A self-crossing outline
    // is taken with every lobe, as the mesh takes it.
    const GEOSGeometry* plot = st.p_poly.get();
    GeomPtr repaired;
    if (!s.geos.is_valid(plot)) {
      repaired = s.geos.repaired_keep_structure(plot);
      plot = repaired.get();
    }
    const ContourCutter cutter(s.geos, plot);
    const std::string l_cont = fit_dxf_name("3D-CONTOUR_3D_", st.clearn_selected_name, "");
    const double budget = contour_budget(st);
    ContourSet cs;
    cs.levels = st.levels;
    cs.lines.reserve(cs.levels.size());
    ContourTracer engine(grid);
    double bytes = 0.0;
    std::string stop;
    for (const double level : cs.levels) {
      cs.lines.push_back(cutter.clip(engine.trace(level)));
      for (const XYList& line : cs.lines.back()) bytes += polyline3d_bytes(line.size(), l_cont);
      if (bytes > budget) {
        stop = level_drawing_stop(name_b, "bước nhảy", st.interval, cs.lines.size(), cs.levels.size(), bytes,
                                  budget, crossings_share(engine.crossing_cells(cs.levels), cs.lines.size()));
        break;
      }
    }

    s.doc.add_layer(l_cont, 3);
    dxf::Space& msp = s.doc.modelspace();
    const dxf::Attribs attribs{.layer = l_cont};
    if (!stop.empty()) {
      cs = ContourSet{};
      s.post("error", stop);
    } else {
      record.contour_cs = cs;
      XYZList pts3;
      for (std::size_t i = 0; i < cs.levels.size(); ++i) {
        const double level = cs.levels[i];
        if (i % 10 == 0) s.post("status", "Đang vẽ đường đồng mức tại cao độ: " + num_text(level) + "m");
        for (const XYList& line : cs.lines[i]) {
          if (line.size() < 2) continue;
          pts3.clear();
          for (const XY& p : line) pts3.push_back({p.x, p.y, level});
          msp.add_polyline3d(pts3, false, attribs);
        }
      }
      s.post("log", "Vẽ xong đồng mức " + name_b + " . Đang vẽ đường bao ranh...");
    }
    if (!st.base_boundary_3d.empty()) {
      msp.add_polyline3d(st.base_boundary_3d, true, attribs);
      s.post("log", name_b + " :Đã vẽ xong Layer Bao ranh (Z thực)");
    }
  } catch (const std::exception& e) {
    s.post("error", "Lỗi tại phần đồng mức/đường bao: " + failure_report(e, "Không vẽ được đồng mức và đường bao của " + name_b + "."));
  }
}

// Step 7: the 2 m fine grid over the outline's bounds, linear with the
// nearest sample where that leaves a gap; not masked by the outline.
void build_fine_grid(SurfaceScope& s) {
  SurfaceState& st = s.state;
  const auto b = s.geos.bounds(st.p_poly.get());
  // The previous feature's grid storage is reused: no fresh pages per feature.
  st.fine_engine.reset();
  try {
    regrid_over_bounds(st.fine_grid, b.minx, b.miny, b.maxx, b.maxy, kFineGridStep);
    ground_of(s).linear_then_nearest(st.fine_grid);
  } catch (...) {
    st.fine_grid.nx = st.fine_grid.ny = 0;
    st.fine_grid.z.clear();
    throw;
  }
  st.fine_engine = std::make_unique<ContourTracer>(st.fine_grid);
}

// How far a feature reaches beyond the area of the elevation data (the
// samples' hull): the area of its polygon outside it and that area's share
// of the polygon (NaN when GEOS cannot tell), and the distance of its
// farthest point in `outside` from the hull.
struct BeyondData {
  double area = kNaN;
  double share = kNaN;
  double farthest = 0.0;
};
BeyondData beyond_data(SurfaceScope& s, const XYList& pts, const XYList& outside) {
  BeyondData out;
  XYList hull = ground_of(s).hull();
  if (hull.empty()) return out;
  hull.push_back(hull.front());
  const SegmentIndex edge({hull});
  for (const XY& p : outside) out.farthest = std::max(out.farthest, edge.distance(p));
  try {
    const GeosContext& geos = s.geos;
    GeomPtr data = geos.polygon(hull);
    GeomPtr feature = geos.polygon(pts, s.state.hole_pts);
    if (!geos.is_valid(feature.get())) feature = geos.repaired_keep_structure(feature.get());
    const double whole = geos.area(feature.get());
    GeomPtr rest = geos.own(GEOSDifference_r(geos.handle(), feature.get(), data.get()), "difference");
    out.area = geos.area(rest.get());
    if (whole > 0.0) out.share = out.area / whole;
  } catch (const std::exception&) {
    // An outline GEOS cannot take: the distance alone decides.
  }
  return out;
}

// Step 3's heights: linear, and the nearest sample's height where the outline
// leaves the samples' hull. Such heights are extrapolated: the planner is
// told once per feature when a measurable part of it lies outside the data,
// farther out than a cell of the fine grid or more than 1% of its area, and
// how much. (Samples made on the outline itself, as Step 1 makes them, leave
// points outside the hull by no more than the rounding of their positions.)
std::vector<double> outline_heights(SurfaceScope& s, const std::string& name_b, const XYList& pts) {
  const GroundModel& ground = ground_of(s);
  std::vector<double> z = ground.linear(pts);
  XYList outside;
  std::vector<std::size_t> where;
  for (std::size_t k = 0; k < z.size(); ++k)
    if (std::isnan(z[k])) {
      outside.push_back(pts[k]);
      where.push_back(k);
    }
  if (outside.empty()) return z;
  const std::vector<double> near = ground.nearest(outside);
  for (std::size_t k = 0; k < where.size(); ++k) z[where[k]] = near[k];
  const BeyondData beyond = beyond_data(s, pts, outside);
  if (beyond.farthest > kFineGridStep || beyond.share > 0.01) {
    std::string amount;
    if (std::isfinite(beyond.share))
      amount = fixed_text(beyond.area / 10000.0, 2) + " ha, " + fixed_text(beyond.share * 100.0, 1) + "% diện tích, ";
    amount += "xa nhất " + fixed_text(beyond.farthest, 1) + " m";
    s.post("log", "CẢNH BÁO: Một phần của " + name_b + " nằm ngoài vùng dữ liệu cao độ (" + amount +
                      "); cao độ ở phần đó lấy theo điểm cao độ gần nhất (ngoại suy).");
  }
  return z;
}

// True when the feature and the area of the elevation data do not meet:
// every outline point lies outside the samples' triangulation and the
// feature does not reach over it either. Without a triangulation the
// question is left to the height step, which reports its own failure.
bool lies_wholly_outside(SurfaceScope& s, const XYList& pts) {
  if (pts.empty()) return false;
  const GroundModel& ground = ground_of(s);
  if (!ground.has_triangulation()) return false;
  const std::vector<double> z = ground.linear(pts);
  if (std::any_of(z.begin(), z.end(), [](double v) { return !std::isnan(v); })) return false;
  try {
    const GeosContext& geos = s.geos;
    GeomPtr data = geos.polygon(ground.hull());
    GeomPtr feature = pts.size() >= 3 ? geos.polygon(pts) : geos.line(pts);
    if (!geos.is_valid(feature.get())) feature = geos.repaired_keep_structure(feature.get());
    return GEOSIntersects_r(geos.handle(), data.get(), feature.get()) == 0;
  } catch (const std::exception&) {
    return false;  // an outline GEOS cannot take: the later steps say what is wrong
  }
}

}  // namespace

FeatureSurfaceRecord* SurfaceState::find_record(const std::string& key) {
  for (auto& [k, r] : fatherof_all_plots_data)
    if (k == key) return &r;
  return nullptr;
}

namespace {

// Levels shrink with the interval: the least interval at which `bytes` made
// at `interval` keep to `budget`, rounded up to two significant digits.
double least_interval(double interval, double bytes, double budget) {
  double least = interval * bytes / budget;
  if (std::isfinite(least) && least > 0.0) {
    const double unit = std::pow(10.0, std::floor(std::log10(least)) - 1.0);
    least = std::ceil(least / unit * (1.0 - 1e-12)) * unit;
  }
  return least;
}

}  // namespace

double polyline3d_bytes(std::size_t points, const std::string& layer) {
  const double name = static_cast<double>(layer.size());
  return kPolylineRecordBytes + 2.0 * name + static_cast<double>(points) * (kVertexRecordBytes + name);
}

double crossings_share(const std::vector<std::size_t>& counts, std::size_t done) {
  double all = 0.0, first = 0.0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    all += static_cast<double>(counts[k]);
    if (k < done) first += static_cast<double>(counts[k]);
  }
  return all > 0.0 ? first / all : 1.0;
}

std::string level_drawing_stop(const std::string& what, const std::string& value_name, double interval,
                               std::size_t levels_done, std::size_t levels, double bytes, double budget,
                               double share_done) {
  // The crossings count vertices, not bytes: a tenth to spare.
  const double least = least_interval(interval, 1.1 * (share_done > 0.0 ? bytes / share_done : bytes), budget);
  return what + ": " + value_name + " " + num_text(interval) + "m cho " + int_text(static_cast<long long>(levels)) +
         " mức: đường của " + int_text(static_cast<long long>(levels_done)) + " mức đầu đã thành " +
         byte_size_text(bytes) + " bản vẽ, vượt giới hạn " + byte_size_text(budget) +
         " (mặt đất gồ ghề, đường dài hơn nhiều so với đường bao); đã dừng, không vẽ các đường này. Hãy chọn " +
         value_name + " lớn hơn (ít nhất " + num_text(least) + " m).";
}

std::string level_drawing_refusal(const std::string& what, const std::string& value_name, double interval,
                                  double levels, double outline_length, double bytes_per_metre) {
  const double bytes = levels * outline_length * bytes_per_metre;
  if (bytes <= kMaxLevelDrawingBytes) return {};
  const double least = least_interval(interval, bytes, kMaxLevelDrawingBytes);
  const std::string length = std::isfinite(outline_length) && outline_length < 1e15 ? fixed_text(outline_length, 0)
                                                                                     : std::string("quá lớn");
  return what + ": " + value_name + " " + num_text(interval) + "m cho " + fixed_text(levels, 0) +
         " mức trên đường bao dài " + length + " m, bản vẽ ước tính " + byte_size_text(bytes) + ", vượt giới hạn " +
         byte_size_text(kMaxLevelDrawingBytes) + ". Hãy chọn " + value_name + " lớn hơn (ít nhất " + num_text(least) +
         " m).";
}

double ring_length(const XYList& ring) {
  double len = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const XY& a = ring[i];
    const XY& b = ring[(i + 1) % ring.size()];
    len += std::hypot(b.x - a.x, b.y - a.y);
  }
  return len;
}

std::optional<std::vector<double>> contour_levels(const std::vector<double>& alts, double interval) {
  if (!std::isfinite(interval) || !(interval > 0.0)) return std::nullopt;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double a : alts) {
    if (std::isnan(a)) continue;
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  if (!std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
  const double count = std::ceil((hi + interval - lo) / interval);
  if (!std::isfinite(count)) return std::nullopt;
  if (count > kMaxContourLevels)
    throw TerrainError("Bước nhảy " + num_text(interval) + "m quá nhỏ so với chênh lệch cao độ " + num_text(lo) + "m - " +
                       num_text(hi) + "m: cần " + fixed_text(count, 0) + " mức đồng mức, tối đa " +
                       int_text(static_cast<long long>(kMaxContourLevels)) + " mức.");
  std::vector<double> levels;
  const long long n = static_cast<long long>(count);
  levels.reserve(static_cast<std::size_t>(std::max(0LL, n)));
  for (long long k = 0; k < n; ++k) levels.push_back(lo + static_cast<double>(k) * interval);
  return levels;
}

XYList densify_outline(const XYList& raw) {
  XYList out;
  const std::size_t n = raw.size();
  // The piece counts are bounded before they become integers: an outline
  // with a coordinate that is not finite, or one too long to densify, is this
  // feature's error, not undefined behaviour.
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const XY& a = raw[i];
    const XY& b = raw[(i + 1) % n];
    if (!std::isfinite(a.x) || !std::isfinite(a.y))
      throw TerrainError("ranh giới có tọa độ không hợp lệ (" + num_text(a.x) + ", " + num_text(a.y) + ")");
    total += std::max(1.0, std::trunc(std::hypot(b.x - a.x, b.y - a.y) / 10.0));
  }
  if (!(total <= static_cast<double>(kMaxOutlinePoints)))
    throw TerrainError("ranh giới quá dài để chia đoạn 10 m: cần " +
                       (std::isfinite(total) && total < 1e15 ? fixed_text(total, 0) : std::string("quá nhiều")) +
                       " điểm, tối đa " + int_text(static_cast<long long>(kMaxOutlinePoints)) + " điểm");
  out.reserve(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < n; ++i) {
    const XY& a = raw[i];
    const XY& b = raw[(i + 1) % n];
    const double d = std::hypot(b.x - a.x, b.y - a.y);
    const double pieces = std::trunc(d / 10.0);
    const long long k = pieces >= 1.0 ? static_cast<long long>(pieces) : 1;
    for (long long j = 0; j < k; ++j) {
      const double t = static_cast<double>(j) / static_cast<double>(k);
      out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
  }
  return out;
}

void mask_outside(TerrainGrid& grid, const XYList& ring, const std::vector<XYList>& holes) {
  // The edges of every ring, each ring closed.
  struct Edge {
    XY a, b;
  };
  std::vector<Edge> edges;
  auto add_ring = [&edges](const XYList& pts) {
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) edges.push_back({pts[k], pts[k + 1]});
    if (!pts.empty() && !(pts.front() == pts.back())) edges.push_back({pts.back(), pts.front()});
  };
  add_ring(ring);
  for (const XYList& hole : holes) add_ring(hole);
  // The crossing test of the plotting library's point-in-path: a ray from
  // the node towards +x; edge a -> b counts when its ends lie on opposite
  // sides of the node's row (a vertex counts as above when its y >= the
  // row's) and the sign test below says the ray meets it. A node exactly on
  // the outline is thus inside or outside by the edge's direction, as the
  // reference decides it. Edges whose crossing lies clearly right of the node
  // are counted in one sweep; only those near the node take the exact test.
  struct Crossing {
    double x;
    std::size_t k;
  };
  std::vector<Crossing> xs;
  for (int j = 0; j < grid.ny; ++j) {
    const double y = grid.y(j);
    xs.clear();
    for (std::size_t k = 0; k < edges.size(); ++k) {
      const XY& a = edges[k].a;
      const XY& b = edges[k].b;
      if ((a.y >= y) != (b.y >= y)) xs.push_back({a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y), k});
    }
    std::sort(xs.begin(), xs.end(), [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
    std::size_t lo = 0, hi = 0;
    for (int i = 0; i < grid.nx; ++i) {
      const double x = grid.x(i);
      const double tol = 1e-9 * (1.0 + std::abs(x));
      while (lo < xs.size() && xs[lo].x < x - tol) ++lo;
      if (hi < lo) hi = lo;
      while (hi < xs.size() && xs[hi].x <= x + tol) ++hi;
      std::size_t hits = xs.size() - hi;  // clearly right of the node
      for (std::size_t e = lo; e < hi; ++e) {
        const XY& a = edges[xs[e].k].a;
        const XY& b = edges[xs[e].k].b;
        const bool b_above = b.y >= y;
        if (((b.y - y) * (a.x - b.x) >= (b.x - x) * (a.y - b.y)) == b_above) ++hits;
      }
      if (hits % 2 == 0) grid.at(i, j) = kNaN;
    }
  }
}

bool ask_surface_questions(WindowPort& window, const std::function<void(const std::string&, const std::string&)>& post,
                           const std::string& mode, const std::vector<double>& alts, SurfaceState& st,
                           double outline_length) {
  st.is_mesh3d = window.ask_yes_no(
      "Tùy chọn", "Bạn có cần vẽ lớp mặt nạ 3d địa hình cho khu vừa chọn không (3D-MESH_3D_) ? ");
  const std::vector<std::string> interval_list = {"1", "3", "5"};
  const std::optional<std::string> interval_raw =
      window.ask_text("Bước nhảy đồng mức", "Chọn hoặc nhập bước cho coutour ( tính bằng mét):", interval_list);
  if (!interval_raw) {
    post("done", "Hủy bỏ: Chưa chọn bước nhảy đồng mức.");
    return false;
  }
  const std::string invalid = "Vui lòng nhập một con số hợp lệ (ví dụ: 1 hoặc 0.5)";
  const std::optional<double> interval = read_interval(*interval_raw);
  if (!interval) {
    post("error", invalid);
    return false;
  }
  if (*interval <= 0.0) {
    post("error", "Bước nhảy phải lớn hơn 0.");
    return false;
  }
  std::optional<std::vector<double>> levels;
  try {
    levels = contour_levels(alts, *interval);
  } catch (const TerrainError& e) {
    post("error", e.what());
    return false;
  }
  if (!levels) {
    post("error", invalid);
    return false;
  }
  const std::string refusal =
      level_drawing_refusal("Các đối tượng đã chọn", "bước nhảy", *interval, static_cast<double>(levels->size()),
                            outline_length, kContourBytesPerMetre);
  if (!refusal.empty()) {
    post("error", refusal);
    return false;
  }
  st.interval = *interval;
  st.levels = std::move(*levels);
  st.contour_outline_length = outline_length;
  post("log", "Đã thiết lập bước nhảy đồng mức: " + num_text(st.interval) + "m");
  if (mode != "contour") return true;

  st.is_create_terrace_line = window.ask_yes_no(
      "Tùy chọn",
      "Bạn có muốn tạo TUYẾN mép mặt bằng ( TÁCH MẶT BẰNG THEO LỚP CAO ĐỘ) và XUẤT BÁO CÁO không?");
  if (st.is_create_terrace_line) {
    post("log", "Đang khởi tạo thuật toán cắt băng...");
    st.terrace_line_params = window.ask_contour_params(num_text(st.interval), num_text(0.7));
  }
  st.is_adaptive =
      window.ask_yes_no("Tùy chọn", "Bạn có chọn cắt băng thích ứng theo độ dốc không (Tạo taluy-băng trồng cây)?");
  if (st.is_adaptive) {
    post("log", "--- Đang khởi tạo hệ thống giật băng trồng cây thích ứng theo độ dốc ---");
    st.params = window.ask_terrace_params();
    if (!st.params) post("done", "Hủy bỏ lệnh cắt băng tầng theo thích ứng.");
  }
  return true;
}

bool build_feature_surface(SurfaceScope& s, const std::string& full_name, const XYList& outline,
                           const std::function<XY(const XY&)>& to_local, const std::vector<XYList>& holes) {
  SurfaceState& st = s.state;
  // Messages show the name cut to a readable length.
  const std::string name_b = text_excerpt(full_name);
  // Nothing of the previous feature stays visible to the later phases.
  st.poly_pts.clear();
  st.hole_pts.clear();
  st.base_boundary_3d.clear();
  st.p_poly.reset();
  st.fine_engine.reset();
  st.fine_grid = TerrainGrid{};
  try {
    // 1. Clean name and record.
    st.clearn_selected_name = clean_feature_name(full_name);
    std::string key = st.clearn_selected_name;
    for (int n = 2; st.find_record(key); ++n) key = st.clearn_selected_name + "_" + std::to_string(n);
    st.clean_id = key;
    st.fatherof_all_plots_data.emplace_back(key, FeatureSurfaceRecord{});
    s.post("log", "--- Đang khởi tạo thông số và xử lý 3D cho " + name_b + " ---");

    // 2. Densified outline.
    XYList raw;
    raw.reserve(outline.size());
    for (const XY& p : outline) raw.push_back(to_local ? to_local(p) : p);
    st.poly_pts = densify_outline(raw);
    for (const XYList& hole : holes) {
      raw.clear();
      for (const XY& p : hole) raw.push_back(to_local ? to_local(p) : p);
      st.hole_pts.push_back(densify_outline(raw));
    }
    s.post("log", "--- " + name_b + " : Đang tính toán cao độ ranh giới cho " +
                      int_text(static_cast<long long>(st.poly_pts.size())) + " điểm...");
    if (lies_wholly_outside(s, st.poly_pts)) {
      s.post("error", name_b + " nằm hoàn toàn ngoài vùng dữ liệu cao độ: bỏ qua bề mặt 3D (lưới, đồng mức, ranh "
                               "theo cao độ) của đối tượng này. Hãy kiểm tra file cao độ có phủ đối tượng này không "
                               "và mã EPSG đã chọn có đúng không.");
      return false;
    }

    // 3. Outline heights, under the step's own handler.
    try {
      const std::vector<double> z = outline_heights(s, name_b, st.poly_pts);
      XYZList b;
      b.reserve(z.size());
      for (std::size_t k = 0; k < z.size(); ++k) b.push_back({st.poly_pts[k].x, st.poly_pts[k].y, z[k]});
      st.base_boundary_3d = std::move(b);
      s.post("log", "--- Hoàn thành tính toán cao độ ranh giới " + name_b + " ---");
    } catch (const std::exception& e) {
      s.post("error", "\n---" + name_b + " : Lỗi tính toán cao độ ranh giới: " + failure_text(e) + " ---");
    }

    // 4. Plot polygon (neither tested nor repaired).
    st.p_poly = s.geos.polygon(st.poly_pts, st.hole_pts);

    // 5. Mesh.
    if (st.is_mesh3d) build_surface_mesh(s, name_b);

    // 6. Contours and the outline at real heights.
    draw_contour_lines(s, name_b, st.fatherof_all_plots_data.back().second);

    // 7. Fine grid.
    build_fine_grid(s);
    return true;
  } catch (const std::exception& e) {
    st.fine_engine.reset();
    st.fine_grid = TerrainGrid{};
    s.post("error", "Lỗi dựng bề mặt 3D cho " + name_b + ": " + failure_text(e));
    return false;
  }
}

}  // namespace lw
