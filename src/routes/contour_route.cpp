#include "routes/contour_route.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "common/failure_text.h"
#include "routes/corridor_grid.h"
#include "routes/smoothing_spline.h"

namespace lw {

namespace {
constexpr const char* kRouteTooShort =
    "các điểm chọn quá gần nhau nên tuyến quá ngắn. Hãy chọn các điểm cách nhau xa hơn.";
}  // namespace

namespace {

// The smoothed points of a chain, with the parameter of every chain node on
// the curve (`u`) and of every smoothed point (`t`).
XYZList smooth_chain(const std::vector<GridNode>& chain, const Grid2D& grid, std::vector<double>* u,
                     std::vector<double>* t) {
  std::vector<std::vector<double>> coords(3);
  for (auto& c : coords) c.reserve(chain.size());
  for (const GridNode& n : chain) {
    coords[0].push_back(grid.x(n.col));
    coords[1].push_back(grid.y(n.row));
    coords[2].push_back(grid.at(n.col, n.row));
  }
  SplineFit fit = fit_parametric_spline(coords, 10.0, 3);
  const std::size_t count = 5 * chain.size();
  std::vector<double> params(count);
  for (std::size_t j = 0; j < count; ++j) params[j] = static_cast<double>(j) / static_cast<double>(count - 1);
  params[count - 1] = 1.0;
  const auto v = evaluate_spline(fit.spline, params);
  XYZList out(count);
  for (std::size_t j = 0; j < count; ++j) out[j] = {v[0][j], v[1][j], v[2][j]};
  if (u) *u = std::move(fit.u);
  if (t) *t = std::move(params);
  return out;
}

}  // namespace

XYZList smooth_route_chain(const std::vector<GridNode>& chain, const Grid2D& grid) {
  return smooth_chain(chain, grid, nullptr, nullptr);
}

std::size_t count_self_crossings(const XYZList& path) {
  const std::size_t n = path.size();
  if (n < 4) return 0;
  const std::size_t segs = n - 1;
  double minx = INFINITY, miny = INFINITY, cell = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(path[i].x) || !std::isfinite(path[i].y)) return 0;
    minx = std::min(minx, path[i].x);
    miny = std::min(miny, path[i].y);
    if (i + 1 < n) cell = std::max(cell, std::hypot(path[i + 1].x - path[i].x, path[i + 1].y - path[i].y));
  }
  if (!(cell > 0.0)) return 0;
  // Every segment goes into the cells (as wide as the longest segment) that
  // its box touches, at most 2 x 2; a pair is tested in the first cell both
  // boxes share, so that it counts once.
  struct Box {
    std::int64_t x0, y0, x1, y1;
  };
  std::vector<Box> boxes(segs);
  struct Entry {
    std::int64_t cx, cy;
    std::uint32_t seg;
    bool operator<(const Entry& o) const {
      return cx != o.cx ? cx < o.cx : cy != o.cy ? cy < o.cy : seg < o.seg;
    }
  };
  std::vector<Entry> entries;
  entries.reserve(segs * 2);
  auto cell_of = [&](double v, double lo) { return static_cast<std::int64_t>(std::floor((v - lo) / cell)); };
  for (std::size_t i = 0; i < segs; ++i) {
    const XYZ& a = path[i];
    const XYZ& b = path[i + 1];
    Box& bx = boxes[i];
    bx = {cell_of(std::min(a.x, b.x), minx), cell_of(std::min(a.y, b.y), miny), cell_of(std::max(a.x, b.x), minx),
          cell_of(std::max(a.y, b.y), miny)};
    for (std::int64_t cx = bx.x0; cx <= bx.x1; ++cx)
      for (std::int64_t cy = bx.y0; cy <= bx.y1; ++cy) entries.push_back({cx, cy, static_cast<std::uint32_t>(i)});
  }
  std::sort(entries.begin(), entries.end());
  auto orient = [](const XYZ& p, const XYZ& q, const XYZ& r) {
    const double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    return (v > 0.0) - (v < 0.0);
  };
  std::size_t count = 0;
  for (std::size_t g = 0; g < entries.size();) {
    std::size_t end = g;
    while (end < entries.size() && entries[end].cx == entries[g].cx && entries[end].cy == entries[g].cy) ++end;
    for (std::size_t u = g; u < end; ++u) {
      const std::uint32_t i = entries[u].seg;
      for (std::size_t v = u + 1; v < end; ++v) {
        const std::uint32_t j = entries[v].seg;
        if (j <= i + 1) continue;  // neighbours share a vertex
        const Box& bi = boxes[i];
        const Box& bj = boxes[j];
        if (std::max(bi.x0, bj.x0) != entries[g].cx || std::max(bi.y0, bj.y0) != entries[g].cy) continue;
        const XYZ &a = path[i], &b = path[i + 1], &c = path[j], &d = path[j + 1];
        if (orient(a, b, c) * orient(a, b, d) < 0 && orient(c, d, a) * orient(c, d, b) < 0) ++count;
      }
    }
    g = end;
  }
  return count;
}

namespace {

// Horizontal length in metres and length in grid steps of a move of
// (dr, dc) grid steps, |dr| and |dc| at most 3.
struct MoveLengths {
  double dist_h;
  double norm_m;
  double dr, dc;  // the offsets as doubles
};
const MoveLengths& move_lengths(int dr, int dc) {
  static const auto table = [] {
    std::array<MoveLengths, 49> t{};
    for (int r = -3; r <= 3; ++r)
      for (int c = -3; c <= 3; ++c)
        t[static_cast<std::size_t>((r + 3) * 7 + (c + 3))] = {
            std::sqrt(static_cast<double>((2 * r) * (2 * r) + (2 * c) * (2 * c))),
            std::sqrt(static_cast<double>(c * c + r * r)), static_cast<double>(r), static_cast<double>(c)};
    return t;
  }();
  return table[static_cast<std::size_t>((dr + 3) * 7 + (dc + 3))];
}

// The corridor nodes of one contour-following search with the heights and
// slopes the move cost reads, one entry per node.
struct ContourCorridor {
  CorridorNodes nodes;
  std::vector<double> z, gx, gy;

  // contour_move_cost with the lengths of the 48 move shapes looked up.
  double weight(int32_t u, int32_t v, int dr, int dc) const {
    const MoveLengths& m = move_lengths(dr, dc);
    const double slope = std::fabs(z[v] - z[u]) / m.dist_h;
    const double agx = (gx[u] + gx[v]) / 2.0;
    const double agy = (gy[u] + gy[v]) / 2.0;
    const double norm_g = std::sqrt(agx * agx + agy * agy);
    const double dot = std::fabs(m.dc * agx + m.dr * agy) / (m.norm_m * norm_g + 0.000001);
    const double p_slope = slope_factor(slope / 0.12);
    const double p_contour = 1.0 + dot * 150.0;
    return (m.dist_h * p_contour) * p_slope;
  }
};

// The nodes of `zone` with their heights and slopes, less the moves across
// the plot's outline or its holes.
void make_contour_corridor(ContourCorridor& cc, const GEOSGeometry* zone, const Grid2D& grid,
                           const GEOSGeometry* p_poly, const GeosContext& geos, const StatusFn& status) {
  const CorridorScanner scanner(geos, zone, grid);
  // A node whose height or slope is unknown cannot be weighed and is left
  // out of the corridor.
  cc.z.clear();
  cc.gx.clear();
  cc.gy.clear();
  cc.nodes.build(
      scanner, grid,
      [&](int r, int c) {
        double gx = 0, gy = 0;
        gradient_at(grid, r, c, gx, gy);
        const double z = grid.at(c, r);
        if (!std::isfinite(z) || !std::isfinite(gx) || !std::isfinite(gy)) return false;
        cc.z.push_back(z);
        cc.gx.push_back(gx);
        cc.gy.push_back(gy);
        return true;
      },
      status);
  cc.nodes.block_moves_across(geos, p_poly, grid);
}

// Corridor round the guide line, slopes and nodes: everything before the
// legs. Failures here reach the caller.
void make_route_corridor(ContourCorridor& cc, const XYList& route_points, const Grid2D& grid,
                         const GEOSGeometry* p_poly, const GeosContext& geos, const StatusFn& status) {
  check_route_grid(grid);
  GeomPtr zone = route_corridor(geos, route_points, 20.0, p_poly);
  if (grid.ny < 2 || grid.nx < 2)
    throw RouteSearchError("the route grid needs at least two rows and two columns for its slopes");
  make_contour_corridor(cc, zone.get(), grid, p_poly, geos, status);
}

std::vector<std::vector<GridNode>> contour_leg_paths(const ContourCorridor& cc, const std::vector<LegEnds>& ends,
                                                     const std::vector<std::size_t>& which) {
  return search_legs(ends, cc.nodes, [&cc](int32_t u, int32_t v, int dr, int dc) { return cc.weight(u, v, dr, dc); },
                     which);
}

// The legs joined into one chain. A leg that the corridor holds no path for
// (a pond or a notch of the outline across it) is searched again over the
// whole plot, holes left out, before it is refused. Throws RouteLegError
// for the first leg, in order, that cannot be searched.
std::vector<GridNode> contour_legs(const ContourCorridor& cc, const XYList& route_points, const Grid2D& grid,
                                   const GEOSGeometry* p_poly, const GeosContext& geos, const StatusFn& status) {
  const std::vector<LegEnds> ends = leg_ends(route_points, grid, cc.nodes);
  std::vector<std::size_t> all(ends.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::vector<std::vector<GridNode>> legs = contour_leg_paths(cc, ends, all);
  // Up to the first leg with an end off the corridor: that one fails over
  // the whole plot too (the corridor holds every plot node near the points).
  std::vector<std::size_t> again;
  for (std::size_t i = 0; i < ends.size() && !ends[i].bad; ++i)
    if (legs[i].empty()) again.push_back(i);
  if (!again.empty()) {
    ContourCorridor whole;
    make_contour_corridor(whole, p_poly, grid, p_poly, geos, status);
    std::vector<std::vector<GridNode>> found =
        contour_leg_paths(whole, leg_ends(route_points, grid, whole.nodes), again);
    for (std::size_t i : again) legs[i] = std::move(found[i]);
  }
  return join_legs(ends, legs);
}

// The plot's holes (its ponds), each with its box, prepared for the tests
// of the smoothed route.
class PlotHoles {
 public:
  PlotHoles(const GeosContext& geos, const GEOSGeometry* p_poly) : geos_(geos) {
    std::vector<const GEOSGeometry*> polys;
    collect_polygons(geos, p_poly, polys);
    for (const GEOSGeometry* p : polys)
      for (const XYList& ring : geos.interiors(p)) {
        if (ring.size() < 4) continue;
        holes_.push_back(geos.polygon(ring));
        prepared_.push_back(geos.prepare(holes_.back().get()));
        boxes_.push_back(geos.bounds(holes_.back().get()));
      }
  }
  bool empty() const { return holes_.empty(); }

  // Whether the segment a-b (a point when a equals b) reaches inside a
  // hole; running along a hole's edge or touching it is not entering.
  bool entered_by(const XYZ& a, const XYZ& b) const {
    GeomPtr seg;
    for (std::size_t h = 0; h < holes_.size(); ++h) {
      const auto& box = boxes_[h];
      if (std::max(a.x, b.x) < box.minx || std::min(a.x, b.x) > box.maxx || std::max(a.y, b.y) < box.miny ||
          std::min(a.y, b.y) > box.maxy)
        continue;
      if (!seg) seg = (a.x == b.x && a.y == b.y) ? geos_.point(a.x, a.y) : geos_.line({{a.x, a.y}, {b.x, b.y}});
      const char meets = GEOSPreparedIntersects_r(geos_.handle(), prepared_[h].get(), seg.get());
      if (meets == 2) throw GeosError("hole test: " + geos_.last_error());
      if (meets == 0) continue;
      const char touches = GEOSPreparedTouches_r(geos_.handle(), prepared_[h].get(), seg.get());
      if (touches == 2) throw GeosError("hole test: " + geos_.last_error());
      if (touches == 0) return true;
    }
    return false;
  }

 private:
  const GeosContext& geos_;
  std::vector<GeomPtr> holes_;
  std::vector<PreparedPtr> prepared_;
  std::vector<GeosContext::Bounds> boxes_;
};

// The smoothed route, except where it would enter a hole: there it follows
// the chain of grid nodes (`raw`, whose moves keep out of the holes) from the
// chain node before the stretch to the one after it. `t` are the smoothed
// points' parameters on the curve, `u` the chain nodes'. Where the joins of
// such a stretch enter a hole themselves, the stretch grows by one chain
// segment at a time until none does.
XYZList keep_out_of_holes(const XYZList& smooth, const std::vector<double>& t, const XYZList& raw,
                          const std::vector<double>& u, const PlotHoles& holes) {
  const std::size_t segs = raw.size() - 1;
  // The chain segment that holds parameter p.
  auto seg_of = [&](double p) {
    const std::size_t i = static_cast<std::size_t>(std::upper_bound(u.begin(), u.end(), p) - u.begin());
    return std::min(i == 0 ? 0 : i - 1, segs - 1);
  };
  struct Pt {
    XYZ p;
    bool raw;       // a chain node, else a smoothed point
    std::size_t k;  // its number among them
  };
  std::vector<char> use_chain(segs, 0);  // per chain segment
  std::vector<Pt> out;
  for (;;) {
    // The smoothed points outside the stretches, each stretch's chain nodes
    // in their place.
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // first and last chain segment
    for (std::size_t i = 0; i < segs; ++i) {
      if (!use_chain[i]) continue;
      if (!runs.empty() && runs.back().second + 1 == i)
        runs.back().second = i;
      else
        runs.push_back({i, i});
    }
    out.clear();
    std::size_t ri = 0;
    bool placed = false;
    auto place = [&] {
      for (std::size_t i = runs[ri].first; i <= runs[ri].second + 1; ++i) out.push_back({raw[i], true, i});
      placed = true;
    };
    for (std::size_t j = 0; j < smooth.size(); ++j) {
      while (ri < runs.size() && u[runs[ri].second + 1] < t[j]) {
        if (!placed) place();
        ++ri;
        placed = false;
      }
      if (ri < runs.size() && u[runs[ri].first] <= t[j]) {
        if (!placed) place();
        continue;
      }
      out.push_back({smooth[j], false, j});
    }
    for (; ri < runs.size(); ++ri, placed = false)
      if (!placed) place();

    bool grown = false;
    for (std::size_t k = 0; k + 1 < out.size(); ++k) {
      const Pt& a = out[k];
      const Pt& b = out[k + 1];
      if (a.raw && b.raw && b.k == a.k + 1) continue;  // a move of the chain
      if (!holes.entered_by(a.p, b.p)) continue;
      const std::size_t lo = a.raw ? a.k : seg_of(t[a.k]);
      const std::size_t hi = b.raw ? (b.k == 0 ? 0 : b.k - 1) : seg_of(t[b.k]);
      for (std::size_t i = std::min(lo, segs - 1); i <= std::min(std::max(lo, hi), segs - 1); ++i)
        if (!use_chain[i]) use_chain[i] = 1, grown = true;
    }
    if (!grown) break;
  }
  XYZList path;
  path.reserve(out.size());
  for (const Pt& q : out) path.push_back(q.p);
  return path;
}

// What the planner reads when a leg cannot be searched. A point whose node is
// off the corridor is told apart by where it lies: outside the plot, or
// inside it but too close to the outline (or over ground without heights).
std::string leg_failure_text(const RouteLegError& e, const XYList& route_points, const GEOSGeometry* p_poly,
                             const GeosContext& geos) {
  if (e.kind() == RouteLegError::Kind::no_path)
    return "không có lối đi nào bên trong lô nối điểm chọn thứ " + std::to_string(e.point()) + " với điểm thứ " +
           std::to_string(e.point() + 1) +
           ", kể cả khi đi vòng khắp lô: ao hồ, ranh giới lô hoặc vùng không có số liệu cao độ chia cắt hai "
           "điểm. Hãy chọn các điểm trong cùng một phần của lô.";
  if (e.point() == 0 || e.point() > route_points.size()) return e.what();
  const XY& p = route_points[e.point() - 1];
  GeomPtr pt = geos.point(p.x, p.y);
  const char inside = GEOSContains_r(geos.handle(), p_poly, pt.get());
  const std::string n = std::to_string(e.point());
  if (inside == 0) return "điểm chọn thứ " + n + " nằm ngoài lô. Hãy chọn các điểm bên trong lô.";
  if (inside == 1)
    return "điểm chọn thứ " + n +
           " nằm quá sát ranh giới lô hoặc ở chỗ không có số liệu cao độ. Hãy chọn các điểm bên trong lô, "
           "cách ranh giới vài mét.";
  return e.what();
}

}  // namespace

std::vector<GridNode> contour_route_chain(const XYList& route_points, const Grid2D& grid, const GEOSGeometry* p_poly,
                                          const GeosContext& geos, const StatusFn& status) {
  ContourCorridor cc;
  make_route_corridor(cc, route_points, grid, p_poly, geos, status);
  return contour_legs(cc, route_points, grid, p_poly, geos, status);
}

std::optional<std::vector<RouteResult>> calculate_contour_path(const XYList& route_points, const Grid2D& grid,
                                                                const GEOSGeometry* p_poly,
                                                                const GeosContext& geos, const StatusFn& status,
                                                                std::string* failure) {
  ContourCorridor cc;
  make_route_corridor(cc, route_points, grid, p_poly, geos, status);
  try {
    const std::vector<GridNode> chain = contour_legs(cc, route_points, grid, p_poly, geos, status);
    if (chain.size() < 4) {
      if (failure) *failure = kRouteTooShort;
      return std::nullopt;
    }
    std::vector<double> u, t;
    XYZList path = smooth_chain(chain, grid, &u, &t);
    if (const PlotHoles holes(geos, p_poly); !holes.empty()) {
      XYZList raw;
      raw.reserve(chain.size());
      for (const GridNode& n : chain) raw.push_back({grid.x(n.col), grid.y(n.row), grid.at(n.col, n.row)});
      path = keep_out_of_holes(path, t, raw, u, holes);
    }
    std::vector<RouteResult> out;
    out.push_back({"Master_Route", std::move(path)});
    return out;
  } catch (const RouteLegError& e) {
    if (failure) *failure = leg_failure_text(e, route_points, p_poly, geos);
    return std::nullopt;
  } catch (const std::exception& e) {
    if (failure) *failure = failure_text(e);
    return std::nullopt;
  }
}

}  // namespace lw
