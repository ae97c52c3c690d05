#include "terrain/ground_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include "common/parallel_tasks.h"
#include "terrain/nearest_index.h"

namespace lw {

namespace {
using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Vb = CGAL::Triangulation_vertex_base_with_info_2<double, K>;  // info: node height
using Fb = CGAL::Triangulation_face_base_2<K>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Delaunay = CGAL::Delaunay_triangulation_2<K, Tds>;
using Point = K::Point_2;
using Face_handle = Delaunay::Face_handle;
using Vertex_handle = Delaunay::Vertex_handle;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

struct GroundModel::Impl {
  std::vector<XYZ> nodes;  // merged, sorted by (x, y)
  Delaunay dt;

  // Exact nearest-node queries, wherever the query lies.
  NearestIndex nearest_index;

  // The nearest node's height; ties go to the lowest node index (the first
  // in (x, y) order). NaN for a query that is not a finite point.
  double nearest_node(double x, double y) const {
    const std::ptrdiff_t k = nearest_index.nearest(x, y);
    return k < 0 ? kNaN : nodes[static_cast<std::size_t>(k)].z;
  }

  // Linear height at (x, y); NaN outside. `hint` is updated to the face the
  // walk ended in.
  double linear_at(double x, double y, Face_handle& hint) const {
    Delaunay::Locate_type lt;
    int li = 0;
    const Point p(x, y);
    Face_handle f = dt.locate(p, lt, li, hint);
    hint = f;
    switch (lt) {
      case Delaunay::OUTSIDE_CONVEX_HULL:
      case Delaunay::OUTSIDE_AFFINE_HULL:
        return kNaN;
      case Delaunay::VERTEX:
        return f->vertex(li)->info();
      case Delaunay::EDGE:
        if (dt.is_infinite(f)) f = f->neighbor(li);
        break;
      case Delaunay::FACE:
        break;
    }
    const Point& a = f->vertex(0)->point();
    const Point& b = f->vertex(1)->point();
    const Point& c = f->vertex(2)->point();
    const double ax = a.x(), ay = a.y(), bx = b.x(), by = b.y(), cx = c.x(), cy = c.y();
    const double det = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    const double wa = ((bx - x) * (cy - y) - (cx - x) * (by - y)) / det;
    const double wb = ((cx - x) * (ay - y) - (ax - x) * (cy - y)) / det;
    const double wc = 1.0 - wa - wb;
    return wa * f->vertex(0)->info() + wb * f->vertex(1)->info() + wc * f->vertex(2)->info();
  }

  double nearest_at(double x, double y) const { return nearest_node(x, y); }

  void require_triangulation() const {
    if (dt.dimension() != 2)
      throw TerrainError("không dựng được lưới tam giác: cần ít nhất 3 điểm cao độ không thẳng hàng (có " +
                         std::to_string(nodes.size()) + " điểm khác vị trí)");
  }
  void require_nodes() const {
    if (nodes.empty()) throw TerrainError("không có điểm cao độ nào");
  }
};

GroundModel::GroundModel(const XYZList& samples) : impl_(std::make_unique<Impl>()) {
  std::vector<XYZ> pts;
  pts.reserve(samples.size());
  for (const XYZ& s : samples)
    if (std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z)) pts.push_back(s);
  std::stable_sort(pts.begin(), pts.end(),
                   [](const XYZ& a, const XYZ& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  // Repeated positions merged in place: the nodes take over the storage of
  // the sorted samples (node k is written only after sample k was read).
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pts.size();) {
    std::size_t j = i;
    double sum = 0.0;
    while (j < pts.size() && pts[j].x == pts[i].x && pts[j].y == pts[i].y) sum += pts[j++].z;
    pts[kept++] = {pts[i].x, pts[i].y, sum / static_cast<double>(j - i)};
    i = j;
  }
  pts.resize(kept);
  auto& nodes = impl_->nodes;
  nodes = std::move(pts);
  std::vector<std::pair<Point, double>> with_info;
  with_info.reserve(nodes.size());
  for (const XYZ& n : nodes) with_info.emplace_back(Point(n.x, n.y), n.z);
  impl_->dt.insert(with_info.begin(), with_info.end());  // spatially sorted insertion
  impl_->nearest_index = NearestIndex(nodes);
}

GroundModel::~GroundModel() = default;
GroundModel::GroundModel(GroundModel&&) noexcept = default;
GroundModel& GroundModel::operator=(GroundModel&&) noexcept = default;

std::size_t GroundModel::node_count() const { return impl_->nodes.size(); }
bool GroundModel::has_triangulation() const { return impl_->dt.dimension() == 2; }

std::vector<double> GroundModel::linear(const XYList& pts) const {
  impl_->require_triangulation();
  std::vector<double> out(pts.size());
  Face_handle hint;
  for (std::size_t i = 0; i < pts.size(); ++i) out[i] = impl_->linear_at(pts[i].x, pts[i].y, hint);
  return out;
}

std::vector<double> GroundModel::nearest(const XYList& pts) const {
  impl_->require_nodes();
  std::vector<double> out(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) out[i] = impl_->nearest_at(pts[i].x, pts[i].y);
  return out;
}

std::vector<double> GroundModel::linear_then_nearest(const XYList& pts) const {
  impl_->require_triangulation();
  std::vector<double> out(pts.size());
  Face_handle hint;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    double z = impl_->linear_at(pts[i].x, pts[i].y, hint);
    if (std::isnan(z)) z = impl_->nearest_at(pts[i].x, pts[i].y);
    out[i] = z;
  }
  return out;
}

namespace {
// Clears the rows [row_lo, row_hi) of the grid, then fills those of their
// nodes that lie in each finite face with the face's linear height
// (barycentric weights as in linear_at). Nodes on a shared edge are reached
// from both faces and get the same height up to rounding (the later face's);
// a small tolerance keeps nodes on an edge from slipping between two faces.
void rasterize_faces(const Delaunay& dt, TerrainGrid& grid, int row_lo, int row_hi) {
  const double step = grid.step, x0 = grid.x0, y0 = grid.y0;
  const int nx = grid.nx;
  std::fill(grid.z.begin() + static_cast<std::ptrdiff_t>(row_lo) * nx,
            grid.z.begin() + static_cast<std::ptrdiff_t>(row_hi) * nx, kNaN);
  for (auto f = dt.finite_faces_begin(); f != dt.finite_faces_end(); ++f) {
    const Point& a = f->vertex(0)->point();
    const Point& b = f->vertex(1)->point();
    const Point& c = f->vertex(2)->point();
    const double ax = a.x(), ay = a.y(), bx = b.x(), by = b.y(), cx = c.x(), cy = c.y();
    const double ymin = std::min({ay, by, cy}), ymax = std::max({ay, by, cy});
    const int j0 = std::max(row_lo, static_cast<int>(std::ceil((ymin - y0) / step - 1e-9)));
    const int j1 = std::min(row_hi - 1, static_cast<int>(std::floor((ymax - y0) / step + 1e-9)));
    if (j0 > j1) continue;
    const double xmin = std::min({ax, bx, cx}), xmax = std::max({ax, bx, cx});
    const int i0 = std::max(0, static_cast<int>(std::ceil((xmin - x0) / step - 1e-9)));
    const int i1 = std::min(nx - 1, static_cast<int>(std::floor((xmax - x0) / step + 1e-9)));
    if (i0 > i1) continue;
    const double za = f->vertex(0)->info(), zb = f->vertex(1)->info(), zc = f->vertex(2)->info();
    const double det = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    const double eps = 1e-12;
    for (int j = j0; j <= j1; ++j) {
      const double y = grid.y(j);
      // The face's x-extent on this row, from the edges the row meets.
      double lo = xmax, hi = xmin;
      auto edge = [&](double px, double py, double qx, double qy) {
        if ((py <= y && y <= qy) || (qy <= y && y <= py)) {
          const double x = py == qy ? std::min(px, qx) : px + (y - py) * (qx - px) / (qy - py);
          const double x2 = py == qy ? std::max(px, qx) : x;
          lo = std::min(lo, x);
          hi = std::max(hi, x2);
        }
      };
      edge(ax, ay, bx, by);
      edge(bx, by, cx, cy);
      edge(cx, cy, ax, ay);
      const int ia = std::max(i0, static_cast<int>(std::ceil((lo - x0) / step - 1e-9)));
      const int ib = std::min(i1, static_cast<int>(std::floor((hi - x0) / step + 1e-9)));
      double* row = grid.z.data() + static_cast<std::size_t>(j) * nx;
      for (int i = ia; i <= ib; ++i) {
        const double x = grid.x(i);
        const double wa = ((bx - x) * (cy - y) - (cx - x) * (by - y)) / det;
        const double wb = ((cx - x) * (ay - y) - (ax - x) * (cy - y)) / det;
        const double wc = 1.0 - wa - wb;
        if (wa < -eps || wb < -eps || wc < -eps) continue;
        row[i] = wa * za + wb * zb + wc * zc;
      }
    }
  }
}

// The fill spread over the cores by bands of rows. Every band walks the
// faces in the same order and writes only its own rows, so each node gets
// the value the one-band fill gives it.
void rasterize_faces(const Delaunay& dt, TerrainGrid& grid) {
  constexpr std::size_t kNodesPerBand = 1u << 16;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int bands = static_cast<int>(
      std::min<std::size_t>({cores, 16, std::max<std::size_t>(1, grid.size() / kNodesPerBand),
                             static_cast<std::size_t>(std::max(1, grid.ny))}));
  if (bands <= 1) {
    rasterize_faces(dt, grid, 0, grid.ny);
    return;
  }
  run_tasks(static_cast<std::size_t>(bands), static_cast<std::size_t>(bands), [&](std::size_t b, std::size_t) {
    const auto lo = static_cast<int>(static_cast<long long>(grid.ny) * static_cast<long long>(b) / bands);
    const auto hi = static_cast<int>(static_cast<long long>(grid.ny) * static_cast<long long>(b + 1) / bands);
    rasterize_faces(dt, grid, lo, hi);
  });
}
}  // namespace

void GroundModel::linear(TerrainGrid& grid) const {
  impl_->require_triangulation();
  // The grid's own storage is kept when it has the right size (the bands
  // clear their rows); a grid kept from call to call costs no new pages.
  if (grid.z.size() != grid.size()) grid.z.assign(grid.size(), kNaN);
  rasterize_faces(impl_->dt, grid);
}

void GroundModel::linear_then_nearest(TerrainGrid& grid) const {
  linear(grid);
  // Nodes left without height.
  for (int j = 0; j < grid.ny; ++j)
    for (int i = 0; i < grid.nx; ++i) {
      double& z = grid.at(i, j);
      if (std::isnan(z)) z = impl_->nearest_at(grid.x(i), grid.y(j));
    }
}

XYList GroundModel::hull() const {
  XYList out;
  const Delaunay& dt = impl_->dt;
  if (dt.dimension() != 2) return out;
  // The finite neighbours of the infinite vertex, in the circulator's order.
  auto v = dt.incident_vertices(dt.infinite_vertex());
  const auto start = v;
  do {
    out.push_back({v->point().x(), v->point().y()});
  } while (++v != start);
  return out;
}

std::vector<std::array<XYZ, 3>> GroundModel::triangles() const {
  impl_->require_triangulation();
  std::vector<std::array<XYZ, 3>> out;
  out.reserve(impl_->dt.number_of_faces());
  for (auto f = impl_->dt.finite_faces_begin(); f != impl_->dt.finite_faces_end(); ++f) {
    std::array<XYZ, 3> t;
    for (int k = 0; k < 3; ++k) {
      const auto& v = f->vertex(k);
      t[k] = {v->point().x(), v->point().y(), v->info()};
    }
    out.push_back(t);
  }
  return out;
}

}  // namespace lw
