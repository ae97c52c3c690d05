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

XYZList smooth_route_chain(const std::vector<GridNode>& chain, const Grid2D& grid) {
  std::vector<std::vector<double>> coords(3);
  for (auto& c : coords) c.reserve(chain.size());
  for (const GridNode& n : chain) {
    coords[0].push_back(grid.x(n.col));
    coords[1].push_back(grid.y(n.row));
    coords[2].push_back(grid.at(n.col, n.row));
  }
  const SplineFit fit = fit_parametric_spline(coords, 10.0, 3);
  const std::size_t count = 5 * chain.size();
  std::vector<double> u(count);
  for (std::size_t j = 0; j < count; ++j) u[j] = static_cast<double>(j) / static_cast<double>(count - 1);
  u[count - 1] = 1.0;
  const auto v = evaluate_spline(fit.spline, u);
  XYZList out(count);
  for (std::size_t j = 0; j < count; ++j) out[j] = {v[0][j], v[1][j], v[2][j]};
  return out;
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

// Corridor, slopes and nodes: everything before the legs. Failures here
// reach the caller.
void make_contour_corridor(ContourCorridor& cc, const XYList& route_points, const Grid2D& grid,
                           const GEOSGeometry* p_poly, const GeosContext& geos, const StatusFn& status) {
  check_route_grid(grid);
  GeomPtr zone = route_corridor(geos, route_points, 20.0, p_poly);
  if (grid.ny < 2 || grid.nx < 2)
    throw RouteSearchError("the route grid needs at least two rows and two columns for its slopes");
  const CorridorScanner scanner(geos, zone.get(), grid);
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
}

std::vector<GridNode> contour_legs(const ContourCorridor& cc, const XYList& route_points, const Grid2D& grid) {
  return corridor_legs(route_points, grid, cc.nodes,
                       [&cc](int32_t u, int32_t v, int dr, int dc) { return cc.weight(u, v, dr, dc); });
}

// What the planner reads when a leg cannot be searched. A point whose node is
// off the corridor is told apart by where it lies: outside the plot, or
// inside it but too close to the outline (or over ground without heights).
std::string leg_failure_text(const RouteLegError& e, const XYList& route_points, const GEOSGeometry* p_poly,
                             const GeosContext& geos) {
  if (e.kind() != RouteLegError::Kind::point_off_corridor || e.point() == 0 || e.point() > route_points.size())
    return e.what();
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
  make_contour_corridor(cc, route_points, grid, p_poly, geos, status);
  return contour_legs(cc, route_points, grid);
}

std::optional<std::vector<RouteResult>> calculate_contour_path(const XYList& route_points, const Grid2D& grid,
                                                                const GEOSGeometry* p_poly,
                                                                const GeosContext& geos, const StatusFn& status,
                                                                std::string* failure) {
  ContourCorridor cc;
  make_contour_corridor(cc, route_points, grid, p_poly, geos, status);
  try {
    const std::vector<GridNode> chain = contour_legs(cc, route_points, grid);
    if (chain.size() < 4) {
      if (failure) *failure = kRouteTooShort;
      return std::nullopt;
    }
    std::vector<RouteResult> out;
    out.push_back({"Master_Route", smooth_route_chain(chain, grid)});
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
