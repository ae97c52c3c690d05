/*
 * Turns one KML geometry into a list of sample points and writes them as a new KML file of bare
 * point Placemarks. execute_step1_batch drives a run: sample_points picks the lattice or the walk
 * along the line, sampling_document renders the result as text, and the file goes into a folder
 * beside the source KML. The lattice path sweeps rows of nodes against the outline's edges, using
 * fast floating-point crossings and falling back on exact arithmetic near an edge. Spacing is
 * given in metres while coordinates stay in degrees, so both samplers convert first. Samplers
 * report bad input by throwing; the batch function turns that into a log line and a false result.
 */
#include "site_input/step1_sampling.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "common/failure_text.h"
#include "common/files.h"
#include "common/text_excerpt.h"
#include "common/geos.h"
#include "common/local_time.h"
#include "common/name_fit.h"
#include "common/numbers.h"
#include "common/unicode.h"

namespace lw {

namespace {

// ---- Exact orientation -------------------------------------------------
// Sign of (q - p) x (r - p), computed exactly: a quick floating-point answer
// when it is certain, otherwise an exact expansion sum of error-free
// products. Sampling decides "on the outline" with it, so it must never
// guess.

inline void two_sum(double a, double b, double& x, double& y) {
  // Here x is the rounded sum and y the part that rounding lost, so x + y equals a + b exactly
  // unless something overflows. The order of operations is the algorithm: simplifying it
  // algebraically, or compiling with relaxed floating-point rules, makes y zero.
  x = a + b;
  const double bv = x - a;
  const double av = x - bv;
  y = (a - av) + (b - bv);
}

// Same split as two_sum for a difference: x + y equals a - b exactly, whichever operand is larger.
inline void two_diff(double a, double b, double& x, double& y) {
  x = a - b;
  const double bv = a - x;
  const double av = x + bv;
  y = (a - av) + (bv - b);
}

// The fused multiply-add rounds once, so y is exactly what x lost to rounding, barring overflow
// and underflow.
inline void two_product(double a, double b, double& x, double& y) {
  x = a * b;
  y = std::fma(a, b, -x);
}

// Returns 1 when r lies left of the direction p to q, -1 when right, 0 when the three are
// collinear. For p (0,0), q (0,2), r (1,1) the products are 0 and 2, so the answer is -1: r is to
// the right.
int orientation_exact(double px, double py, double qx, double qy, double rx, double ry) {
  const double l = (qx - px) * (ry - py);
  const double r = (qy - py) * (rx - px);
  const double det = l - r;
  // The error of det grows with the size of the two products, not with det itself, so the
  // threshold scales with them. Nearly equal products cancel and fall through to the exact sum.
  const double bound = 3.3306690738754716e-16 * (std::fabs(l) + std::fabs(r));
  if (det > bound) return 1;
  if (-det > bound) return -1;
  if (l == 0.0 && r == 0.0) return 0;

  // Each coordinate difference is kept as a rounded value at index 1 and its lost part at index 0.
  // Multiplying out two such pairs gives four products, each stored as two terms, hence eight
  // terms per side and sixteen in all.
  double a[2], b[2], c[2], d[2];
  two_diff(qx, px, a[1], a[0]);
  two_diff(ry, py, b[1], b[0]);
  two_diff(qy, py, c[1], c[0]);
  two_diff(rx, px, d[1], d[0]);
  double terms[16];
  int t = 0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      two_product(a[i], b[j], terms[t], terms[t + 1]);
      t += 2;
    }
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      // Negating one factor subtracts the second product, so that all sixteen terms can simply be
      // added up.
      two_product(-c[i], d[j], terms[t], terms[t + 1]);
      t += 2;
    }
  // Grow a non-overlapping expansion term by term; its sign is the sign of
  // its largest (last non-zero) component.
  double e[17];
  int m = 0;
  for (double term : terms) {
    double q = term;
    // The running sum q passes through the components from smallest to largest, leaving each
    // rounding error in place; what remains becomes the new largest component. Nothing is dropped,
    // so the components still add up to the exact total.
    for (int k = 0; k < m; ++k) {
      double s, err;
      two_sum(q, e[k], s, err);
      e[k] = err;
      q = s;
    }
    e[m++] = q;
  }
  for (int k = m - 1; k >= 0; --k) {
    if (e[k] > 0) return 1;
    if (e[k] < 0) return -1;
  }
  return 0;
}

// One side of the closed outline, keeping its direction from point 1 to point 2, with its latitude
// span stored for the row tests.
struct Edge {
  double x1, y1, x2, y2;
  double ymin, ymax;
};

// Exact test of one node against the edges that touch its row: false when
// the node lies on any of them, otherwise the even-odd rule over the edges
// that cross the row (half-open in y).
bool inside_exact(double x, double y, const std::vector<const Edge*>& row_edges) {
  int crossings = 0;
  for (const Edge* e : row_edges) {
    // The caller passes only edges whose latitude span contains y, so a horizontal edge lies on
    // the row itself and a longitude check settles whether the node is on it. It never counts as a
    // crossing.
    if (e->y1 == e->y2) {
      if (x >= std::min(e->x1, e->x2) && x <= std::max(e->x1, e->x2)) return false;
      continue;
    }
    const int o = orientation_exact(e->x1, e->y1, e->x2, e->y2, x, y);
    if (o == 0 && x >= std::min(e->x1, e->x2) && x <= std::max(e->x1, e->x2)) return false;
    // An edge crosses when exactly one end is strictly above the row. Where the outline passes
    // upward through a vertex at y = 1, the edge from 0 to 1 is not counted and the one from 1 to
    // 2 is, so the vertex counts once.
    if ((e->y1 > y) != (e->y2 > y)) {
      const bool upward = e->y2 > e->y1;
      // Counts the edges lying to the left of the node: the node is right of an upward edge when
      // the orientation is negative, and of a downward edge when it is positive.
      if ((upward && o < 0) || (!upward && o > 0)) ++crossings;
    }
  }
  return (crossings & 1) != 0;
}

// Number of values of the half-open range [a, b) in steps of s.
std::size_t range_count(double a, double b, double s, const char* axis) {
  // The end b is excluded: from 0 to 1 in steps of 0.3 gives 4 values (0, 0.3, 0.6, 0.9), and
  // steps of 0.25 also give 4.
  const double q = (b - a) / s;
  if (!std::isfinite(q)) throw std::runtime_error(std::string("Không tạo được dãy ") + axis + " của lưới.");
  const double c = std::ceil(q);
  if (c <= 0) return 0;
  // One more than the cap stands for any larger count, which keeps the cast below within range.
  if (c > static_cast<double>(kMaxSamplingPoints)) return kMaxSamplingPoints + 1;
  return static_cast<std::size_t>(c);
}

[[noreturn]] void too_many_points(double count) {
  // Counts beyond 1e15 are put in words, so the cast to an integer is made only on values that
  // fit.
  throw std::runtime_error("Khoảng cách quá nhỏ: " + std::string(count > 1e15 ? "quá nhiều" : int_text(static_cast<long long>(count))) +
                           " điểm cho một đối tượng (tối đa " + int_text(static_cast<long long>(kMaxSamplingPoints)) +
                           "). Hãy tăng khoảng cách rải điểm.");
}

// Only zero and non-finite spacings are refused here; a negative one passes, and the samplers have
// to cope with it.
void check_spacing(double step_m) {
  if (!std::isfinite(step_m)) throw std::runtime_error("Khoảng cách rải điểm không phải số hữu hạn.");
  if (step_m == 0.0) throw std::runtime_error("Khoảng cách rải điểm bằng 0 (phép chia cho 0).");
}

// Closes the outline by repeating its first position when needed, for lines as well as polygons.
// The minimum of 4 includes that repeat: three distinct corners pass, while a line of two
// positions becomes three and is refused.
XYList closed_ring(GeomKind kind, const XYList& coords) {
  XYList ring = coords;
  if (!ring.empty() && !(ring.front() == ring.back())) ring.push_back(ring.front());
  if (ring.size() < 4) {
    throw std::runtime_error(std::string("Không tạo được vùng từ ") +
                             (kind == GeomKind::Polygon ? "vùng" : "đường") +
                             ": vòng khép kín cần ít nhất 4 vị trí, chỉ có " + int_text(static_cast<long long>(ring.size())) + ".");
  }
  return ring;
}

// Whole number text of a double's integer part, exact for any magnitude.
std::string whole_text(double v) {
  const double t = std::trunc(v);
  // Below this limit the value fits a long long. Above it the 53-bit mantissa is written out in
  // decimal and doubled once per remaining power of two: 1e19 starts as 4882812500000000 and is
  // doubled 11 times.
  if (std::fabs(t) < 9.0e18) return int_text(static_cast<long long>(t));
  int exp = 0;
  double mant = std::frexp(std::fabs(t), &exp);  // t = mant * 2^exp, mant in [0.5, 1)
  auto m = static_cast<unsigned long long>(std::ldexp(mant, 53));
  exp -= 53;
  std::vector<int> digits;  // little-endian decimal digits
  for (; m; m /= 10) digits.push_back(static_cast<int>(m % 10));
  for (int i = 0; i < exp; ++i) {
    int carry = 0;
    for (int& d : digits) {
      const int x = d * 2 + carry;
      d = x % 10;
      carry = x / 10;
    }
    if (carry) digits.push_back(carry);
  }
  std::string out = t < 0 ? "-" : "";
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out += static_cast<char>('0' + *it);
  return out;
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // An XML parser turns a literal carriage return into a line feed, so it is written as a
      // character reference to survive being read back.
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
}

}  // namespace

XYList grid_sample(GeomKind kind, const XYList& coords, double step_m) {
  check_spacing(step_m);
  if (coords.empty()) throw std::runtime_error("Đối tượng không có tọa độ.");

  const bool is_point = kind == GeomKind::Point;
  XYList ring;
  double lat_center = 0.0;
  double minx, miny, maxx, maxy;
  if (is_point) {
    lat_center = coords.front().y;
    minx = maxx = coords.front().x;
    miny = maxy = coords.front().y;
  } else {
    ring = closed_ring(kind, coords);
    GeosContext geos;
    GeomPtr poly = geos.polygon(ring);
    lat_center = geos.centroid(poly.get()).y;
    minx = maxx = ring.front().x;
    miny = maxy = ring.front().y;
    for (const XY& p : ring) {
      minx = std::min(minx, p.x);
      maxx = std::max(maxx, p.x);
      miny = std::min(miny, p.y);
      maxy = std::max(maxy, p.y);
    }
  }

  const double step_lat = step_m / kMetresPerDegreeLat;
  // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it spans half the
  // metres it does at the equator, so step_lon doubles. The centroid's latitude serves for the
  // whole shape, which keeps the columns straight.
  const double step_lon = step_m / (kMetresPerDegreeLonEquator * std::cos(lat_center * (std::numbers::pi / 180.0)));
  // The lattice begins one step outside the bounding box, so its nodes are placed relative to the
  // shape's own extent.
  const double ax = minx - step_lon, bx = maxx + step_lon;
  const double ay = miny - step_lat, by = maxy + step_lat;
  const std::size_t nx = range_count(ax, bx, step_lon, "kinh độ");
  const std::size_t ny = range_count(ay, by, step_lat, "vĩ độ");
  // The product is taken in double, where it cannot wrap around, and checked before any list is
  // sized from it.
  const double nodes = static_cast<double>(nx) * static_cast<double>(ny);
  if (nodes > static_cast<double>(kMaxSamplingPoints)) too_many_points(nodes);

  std::vector<double> xs(nx);
  // Multiplying by the index, rather than adding the step repeatedly, keeps rounding errors from
  // building up across a row.
  for (std::size_t k = 0; k < nx; ++k) xs[k] = ax + static_cast<double>(k) * step_lon;

  XYList out;
  // Room for every node up front (bounded above): growing the list by
  // reallocation costs far more than the containment tests themselves.
  out.reserve(static_cast<std::size_t>(nodes) + ring.size());
  if (is_point) {
    const XY p = coords.front();
    for (std::size_t j = 0; j < ny; ++j) {
      const double y = ay + static_cast<double>(j) * step_lat;
      if (y != p.y) continue;
      for (double x : xs)
        if (x == p.x) out.push_back({x, y});
    }
    return out;
  }

  std::vector<Edge> edges;
  edges.reserve(ring.size() - 1);
  double max_abs_x = 0.0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    const XY& a = ring[i];
    const XY& b = ring[i + 1];
    edges.push_back({a.x, a.y, b.x, b.y, std::min(a.y, b.y), std::max(a.y, b.y)});
    max_abs_x = std::max({max_abs_x, std::fabs(a.x), std::fabs(b.x)});
  }
  // Far wider than the rounding error of a computed crossing: nodes within it
  // of a crossing are decided exactly.
  const double tol = 1e-9 * (1.0 + max_abs_x);

  // Edges by their lowest latitude; rows run south to north when the step
  // is positive, so an active list follows them.
  std::vector<const Edge*> by_ymin;
  by_ymin.reserve(edges.size());
  // These pointers, and those in the lists below, refer into edges, which must not grow or move
  // from here on.
  for (const Edge& e : edges) by_ymin.push_back(&e);
  std::sort(by_ymin.begin(), by_ymin.end(), [](const Edge* a, const Edge* b) { return a->ymin < b->ymin; });
  const bool ascending_rows = step_lat > 0;
  const bool ascending_cols = step_lon > 0;

  std::vector<const Edge*> active;
  std::vector<const Edge*> row_edges;
  std::vector<double> crossings;
  std::vector<std::pair<double, double>> hazards;
  std::size_t next_edge = 0;

  for (std::size_t j = 0; j < ny; ++j) {
    const double y = ay + static_cast<double>(j) * step_lat;
    row_edges.clear();
    if (ascending_rows) {
      while (next_edge < by_ymin.size() && by_ymin[next_edge]->ymin <= y) active.push_back(by_ymin[next_edge++]);
      // Rows only move north in this branch, so an edge that ends below the current one can never
      // be needed again. What stays active is exactly the set of edges touching the row.
      std::erase_if(active, [y](const Edge* e) { return e->ymax < y; });
      row_edges = active;
    } else {
      for (const Edge& e : edges)
        if (e.ymin <= y && y <= e.ymax) row_edges.push_back(&e);
    }
    if (row_edges.empty()) continue;

    // The sweep below relies on longitudes that increase along the row. With a negative step each
    // node is tested exactly instead.
    if (!ascending_cols) {
      for (double x : xs)
        if (inside_exact(x, y, row_edges)) out.push_back({x, y});
      continue;
    }

    crossings.clear();
    hazards.clear();
    for (const Edge* e : row_edges) {
      if (e->y1 == e->y2) {
        // A horizontal edge has no single crossing and would divide by zero below, so its whole
        // length becomes a window of exact tests.
        hazards.emplace_back(std::min(e->x1, e->x2) - tol, std::max(e->x1, e->x2) + tol);
        continue;
      }
      const double xc = e->x1 + (y - e->y1) * (e->x2 - e->x1) / (e->y2 - e->y1);
      hazards.emplace_back(xc - tol, xc + tol);
      // Must be the same half-open rule as in inside_exact, or the quick and the exact decisions
      // would disagree at vertices. The window above is added even for an edge that merely touches
      // the row with one end.
      if ((e->y1 > y) != (e->y2 > y)) crossings.push_back(xc);
    }
    std::sort(crossings.begin(), crossings.end());
    std::sort(hazards.begin(), hazards.end());
    // Merge overlapping windows so one forward sweep suffices.
    std::size_t h_out = 0;
    for (std::size_t h = 0; h < hazards.size(); ++h) {
      // Windows are sorted by their start, so comparing with the last merged one is enough: [1,3],
      // [2,5], [7,8] become [1,5], [7,8].
      if (h_out > 0 && hazards[h].first <= hazards[h_out - 1].second) {
        hazards[h_out - 1].second = std::max(hazards[h_out - 1].second, hazards[h].second);
      } else {
        hazards[h_out++] = hazards[h];
      }
    }
    hazards.resize(h_out);

    // Only the span between the first and the last crossing can hold kept
    // nodes; start the sweep there.
    const double lo = std::min(crossings.empty() ? INFINITY : crossings.front(), hazards.front().first);
    std::size_t k = 0;
    if (lo > ax) {
      // Starts one node earlier than the division suggests, to absorb its rounding. With ax 0,
      // step 0.5 and lo 2.2 the quotient is 4.4, so the sweep starts at index 3.
      const double kk = std::floor((lo - ax) / step_lon) - 1;
      if (kk > 0) k = kk < static_cast<double>(nx) ? static_cast<std::size_t>(kk) : nx;  // bounded before the cast
    }
    // Reading the last window is valid because every edge of the row adds one and rows without
    // edges were skipped.
    const double hi_x = std::max(crossings.empty() ? -INFINITY : crossings.back(), hazards.back().second);
    std::size_t ci = 0, hi = 0;
    for (; k < nx; ++k) {
      const double x = xs[k];
      if (x > hi_x) break;
      while (ci < crossings.size() && crossings[ci] < x) ++ci;
      while (hi < hazards.size() && hazards[hi].second < x) ++hi;
      const bool hazard = hi < hazards.size() && hazards[hi].first <= x;
      // Away from the windows, ci is the number of crossings left of x, and an odd number means
      // inside: with crossings at 1 and 4, x = 2 has one and is kept, x = 5 has two and is not.
      const bool keep = hazard ? inside_exact(x, y, row_edges) : (ci & 1) != 0;
      if (keep) out.push_back({x, y});
    }
  }
  // The outline's own positions follow the interior nodes, the first one repeated at the end.
  // Nodes lying on the outline were rejected above, so none of them duplicates a vertex.
  out.insert(out.end(), ring.begin(), ring.end());
  return out;
}

XYList line_sample(GeomKind kind, const XYList& coords, double step_m) {
  if (kind == GeomKind::Point) throw std::runtime_error("Không nội suy được điểm dọc theo một đối tượng dạng điểm.");
  check_spacing(step_m);
  const XYList& line = coords;
  if (line.size() < 2) throw std::runtime_error("Đường cần ít nhất 2 đỉnh.");

  std::vector<double> seg_len(line.size() - 1);
  double length = 0.0;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const double dx = line[i + 1].x - line[i].x;
    const double dy = line[i + 1].y - line[i].y;
    seg_len[i] = std::sqrt(dx * dx + dy * dy);
    length += seg_len[i];
  }
  // The length is measured in degrees, and one factor converts it to metres for both axes, so the
  // result is approximate.
  const double approx_len_m = length * kMetresPerDegreeLat;
  const double q = std::trunc(approx_len_m / step_m);
  if (std::isnan(q)) throw std::runtime_error("Không tính được số điểm trên đường.");
  if (q + 1 > static_cast<double>(kMaxSamplingPoints)) too_many_points(q + 1);
  // The count is the number of whole steps, and the points are then spread evenly: 105 m at a 10 m
  // step gives 10 intervals of 10.5 m, thus 11 points. A step longer than the line, or a negative
  // one, leaves one interval with just the two ends.
  const long long num_points = std::max(1LL, static_cast<long long>(q));

  XYList out;
  out.reserve(static_cast<std::size_t>(num_points) + 1);
  // Each point at the fraction i / num_points of the length, walking the
  // segments forward: a point lies in the first segment whose far end is
  // strictly beyond its distance.
  std::size_t seg = 0;
  double before = 0.0;  // length of the segments before `seg`
  for (long long i = 0; i <= num_points; ++i) {
    const double d = static_cast<double>(i) / static_cast<double>(num_points) * length;
    // Also covers a line of zero length, where every distance is 0 and the first vertex is
    // returned twice.
    if (d <= 0.0) {
      out.push_back(line.front());
      continue;
    }
    while (seg < seg_len.size() && !(before + seg_len[seg] > d)) {
      before += seg_len[seg];
      ++seg;
    }
    // The last distance equals the full length, beyond which no segment reaches, so the final
    // point is the last vertex itself with no interpolation error.
    if (seg >= seg_len.size()) {
      out.push_back(line.back());
      continue;
    }
    // The divisor is positive: the walk stops only at a segment reaching strictly past d, which
    // passes over segments of zero length.
    const double frac = (d - before) / seg_len[seg];
    const XY& p0 = line[seg];
    const XY& p1 = line[seg + 1];
    if (frac <= 0.0) {
      out.push_back(p0);
    } else if (frac >= 1.0) {
      out.push_back(p1);
    } else {
      out.push_back({(p1.x - p0.x) * frac + p0.x, (p1.y - p0.y) * frac + p0.y});
    }
  }
  return out;
}

// Any mode other than the exact text "grid" samples along the line.
XYList sample_points(GeomKind kind, const XYList& coords, std::string_view mode, double step_m) {
  if (mode == "grid") return grid_sample(kind, coords, step_m);
  return line_sample(kind, coords, step_m);
}

std::string sampling_folder_title(std::string_view name, std::string_view mode, double step_m) {
  if (!std::isfinite(step_m)) throw std::runtime_error("Khoảng cách rải điểm không phải số hữu hạn.");
  // The spacing is cut to whole metres here, so 12.5 shows as 12m; the file name uses num_text on
  // the full value.
  return std::string(name) + "_" + upper(mode) + "_" + whole_text(step_m) + "m";
}

std::string sampling_safe_name(std::string_view name) {
  std::u32string kept;
  for (char32_t cp : utf8_to_u32(name))
    if (is_alnum(cp) || cp == U' ' || cp == U'_') kept.push_back(cp);
  std::size_t b = 0, e = kept.size();
  while (b < e && kept[b] == U' ') ++b;
  while (e > b && kept[e - 1] == U' ') --e;
  std::u32string trimmed = kept.substr(b, e - b);
  // Spaces are trimmed before this replacement, otherwise those at the ends would turn into
  // underscores. " Lot A-1 " becomes "Lot_A1", and a name made only of other characters becomes
  // empty.
  std::replace(trimmed.begin(), trimmed.end(), U' ', U'_');
  return u32_to_utf8(trimmed);
}

std::string sampling_file_name(std::string_view name, std::string_view mode, double step_m,
                               std::string_view timemask) {
  return fit_file_name("", sampling_safe_name(name),
                       "_STEP" + num_text(step_m) + "_" + upper(mode) + "_" + std::string(timemask) + ".kml");
}

std::string sampling_document(std::string_view folder_title, const XYList& points) {
  std::string out;
  // A rough size per point, only to limit reallocation; a longer document still grows as needed.
  out.reserve(200 + points.size() * 110);
  out += "<?xml version='1.0' encoding='UTF-8'?>\n";
  out += "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n";
  out += "  <Document>\n";
  out += "    <Folder>\n";
  out += "      <name>";
  append_escaped(out, folder_title);
  out += "</name>\n";
  for (const XY& p : points) {
    // The Placemarks carry no name, so the KML reader of this program gives them its default,
    // "Layer".
    out += "      <Placemark>\n";
    out += "        <Point>\n";
    out += "          <coordinates>";
    out += num_text(p.x);
    out += ',';
    out += num_text(p.y);
    out += ",0</coordinates>\n";
    out += "        </Point>\n";
    out += "      </Placemark>\n";
  }
  out += "    </Folder>\n";
  out += "  </Document>\n";
  out += "</kml>\n";
  return out;
}

// Time of day only, without a date; names can therefore recur on another day, and the batch relies
// on the unique write for that.
std::string local_timemask() { return format_local_time(std::time(nullptr), "%H%M%S"); }

bool execute_step1_batch(const std::string& kml_path, const std::string& name, const KmlFeature& geom,
                         const std::string& mode, double step_m, const Step1LogFn& write_log,
                         const TimemaskFn& timemask) {
  auto log = [&](const std::string& text) {
    if (write_log) write_log(text);
  };
  try {
    // Sampling comes before anything touches the disk, so a refused spacing or shape leaves no
    // folder or file behind.
    const XYList valid_pts = sample_points(geom.kind, geom.coords, mode, step_m);
    if (valid_pts.empty()) {
      log("   ! Không tạo được điểm nào cho " + text_excerpt(name));
      return false;
    }
    const std::string mask = timemask ? timemask() : local_timemask();
    const std::string document = sampling_document(sampling_folder_title(name, mode, step_m), valid_pts);
    const fs::path folder = path_from_utf8(kml_path).parent_path() / path_from_utf8(kSamplingFolderName);
    // A link standing there is refused, never followed: it would send the
    // point files out of the site's folder.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(folder, ec)))
      throw std::runtime_error("Thư mục \"" + std::string(kSamplingFolderName) +
                               "\" bên cạnh tệp KML là một liên kết (symbolic link) nên không ghi tệp điểm vào đó: " +
                               text_excerpt(path_to_utf8(folder)) +
                               ". Hãy xóa hoặc đổi tên liên kết này rồi chạy lại; chương trình sẽ tự tạo thư mục.");
    // An existing directory is accepted as it is; other failures throw and end in the log below.
    // The link check has to come first, since this call would accept a link to a directory.
    fs::create_directories(folder);
    // A file that appears under the chosen name meanwhile is never replaced.
    write_file_unique(folder / path_from_utf8(sampling_file_name(name, mode, step_m, mask)), document);
    return true;
  } catch (const std::exception& e) {
    log("LỖI: " + failure_text(e));
    return false;
  } catch (...) {
    log("LỖI: lỗi không xác định");
    return false;
  }
}

}  // namespace lw
