/*
 * Builds a height surface from scattered samples and answers height queries at points or over a
 * grid. The constructor drops non-finite samples, merges those sharing a position and triangulates
 * the rest; after that the queries only read the model. Linear queries interpolate inside a
 * triangle and give NaN outside the hull, while the combined ones fall back to the nearest node
 * there. Each query passes a face hint from point to point, so neighbouring points are found by a
 * short walk.
 */
#include "build/ground_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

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
  // Holds the same positions and heights as nodes, so the two must change together.
  Delaunay dt;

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
        // li is the corner opposite the edge, so the neighbour across it is the finite face when
        // the walk ended on the infinite side of a hull edge; an infinite vertex has no height to
        // weigh.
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
    // Barycentric weights. For a (0,0), b (4,0), c (0,4) and the point (1,1), det is 16, wa 0.5,
    // wb 0.25 and wc 0.25; heights 10, 20 and 30 give 17.5.
    const double wa = ((bx - x) * (cy - y) - (cx - x) * (by - y)) / det;
    const double wb = ((cx - x) * (ay - y) - (ax - x) * (cy - y)) / det;
    const double wc = 1.0 - wa - wb;
    return wa * f->vertex(0)->info() + wb * f->vertex(1)->info() + wc * f->vertex(2)->info();
  }

  // Without a full triangulation, as with one node or collinear nodes, the nodes are scanned
  // instead, and on equal distances the first in (x, y) order wins. The hint moves only in the
  // triangulated case.
  double nearest_at(double x, double y, Face_handle& hint) const {
    if (dt.dimension() == 2) {
      Vertex_handle v = dt.nearest_vertex(Point(x, y), hint);
      hint = v->face();
      return v->info();
    }
    double best = std::numeric_limits<double>::infinity();
    double z = kNaN;
    for (const XYZ& n : nodes) {
      const double d = (n.x - x) * (n.x - x) + (n.y - y) * (n.y - y);
      if (d < best) {
        best = d;
        z = n.z;
      }
    }
    return z;
  }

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
  // Sorting puts equal positions side by side for the merge below. NaN coordinates had to go
  // first, since they would break the ordering the sort relies on.
  std::stable_sort(pts.begin(), pts.end(),
                   [](const XYZ& a, const XYZ& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  auto& nodes = impl_->nodes;
  for (std::size_t i = 0; i < pts.size();) {
    std::size_t j = i;
    double sum = 0.0;
    while (j < pts.size() && pts[j].x == pts[i].x && pts[j].y == pts[i].y) sum += pts[j++].z;
    // Samples at one position become one node with their mean height: 10 and 12 give 11.
    nodes.push_back({pts[i].x, pts[i].y, sum / static_cast<double>(j - i)});
    i = j;
  }
  std::vector<std::pair<Point, double>> with_info;
  with_info.reserve(nodes.size());
  for (const XYZ& n : nodes) with_info.emplace_back(Point(n.x, n.y), n.z);
  impl_->dt.insert(with_info.begin(), with_info.end());  // spatially sorted insertion
}

GroundModel::~GroundModel() = default;
// A moved-from model has no impl_, so it can only be destroyed or assigned to.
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
  Face_handle hint;
  for (std::size_t i = 0; i < pts.size(); ++i) out[i] = impl_->nearest_at(pts[i].x, pts[i].y, hint);
  return out;
}

std::vector<double> GroundModel::linear_then_nearest(const XYList& pts) const {
  impl_->require_triangulation();
  std::vector<double> out(pts.size());
  Face_handle hint;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    double z = impl_->linear_at(pts[i].x, pts[i].y, hint);
    if (std::isnan(z)) z = impl_->nearest_at(pts[i].x, pts[i].y, hint);
    out[i] = z;
  }
  return out;
}

namespace {
// Row-major sweep; each row starts from the face the previous row started in.
template <class F>
void sweep(TerrainGrid& grid, F&& at) {
  grid.z.resize(grid.size());
  Face_handle row_hint;
  for (int j = 0; j < grid.ny; ++j) {
    Face_handle hint = row_hint;
    const double y = grid.y(j);
    // Widened before multiplying, so a large grid does not overflow int. Point (i, j) lands at j *
    // nx + i: with nx 100, column 5 of row 2 is 205.
    double* row = grid.z.data() + static_cast<std::size_t>(j) * grid.nx;
    for (int i = 0; i < grid.nx; ++i) {
      row[i] = at(grid.x(i), y, hint);
      // The next row begins near this row's first column, far from where the hint ends up at the
      // last one.
      if (i == 0) row_hint = hint;
    }
  }
}
}  // namespace

void GroundModel::linear(TerrainGrid& grid) const {
  impl_->require_triangulation();
  sweep(grid, [&](double x, double y, Face_handle& h) { return impl_->linear_at(x, y, h); });
}

void GroundModel::linear_then_nearest(TerrainGrid& grid) const {
  impl_->require_triangulation();
  sweep(grid, [&](double x, double y, Face_handle& h) {
    const double z = impl_->linear_at(x, y, h);
    return std::isnan(z) ? impl_->nearest_at(x, y, h) : z;
  });
}

std::vector<std::array<XYZ, 3>> GroundModel::triangles() const {
  impl_->require_triangulation();
  std::vector<std::array<XYZ, 3>> out;
  out.reserve(impl_->dt.number_of_faces());
  // Finite faces only: the infinite ones have a corner without position or height.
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
