#include "pipeline/adaptive_terraces.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <exception>
#include <memory>
#include <stdexcept>
#include <limits>
#include <numbers>
#include <optional>

#include "common/big_buffer.h"
#include "common/failure_text.h"
#include "common/numbers.h"
#include "common/parallel_tasks.h"
#include "common/segment_index.h"
#include "drawing/dxf_name_fit.h"
#include "drawing/plane_contours.h"
#include "drawing/ridge_zones.h"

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

// A stretch shorter than this takes the side of the stretches beside it:
// the other edge's nearest point jumps across a gap between its pieces
// there, no arm of the edge turns.
constexpr double kShortestStretch = 10.0;

// The side (+1 left, -1 right, 0 undecided) of each segment of a line on
// which `other` lies: the way from the segment's middle to the nearest point
// of `other`, when it leaves the segment at more than 30 degrees. A segment
// whose way runs nearly along it (the other edge ends ahead of it) takes
// the side of its nearest decided neighbour, the earlier one on a tie; a
// stretch of one side shorter than kShortestStretch, that of the longer
// stretch beside it.
std::vector<int> segment_sides(const XYList& pts, const SegmentIndex& other) {
  const std::size_t n = pts.size() < 2 ? 0 : pts.size() - 1;
  std::vector<int> sides(n, 0);
  if (other.empty()) return sides;
  for (std::size_t k = 0; k < n; ++k) {
    const XY& a = pts[k];
    const XY& b = pts[k + 1];
    const XY m{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    const XY q = other.nearest_point(m);
    const double ux = b.x - a.x, uy = b.y - a.y, vx = q.x - m.x, vy = q.y - m.y;
    const double cross = ux * vy - uy * vx;
    const double lens = std::hypot(ux, uy) * std::hypot(vx, vy);
    if (lens > 0.0 && std::abs(cross) > 0.5 * lens) sides[k] = cross > 0.0 ? 1 : -1;
  }
  std::vector<int> decided = sides;
  for (std::size_t k = 0; k < n; ++k) {
    if (decided[k] != 0) continue;
    for (std::size_t d = 1; d < n; ++d) {
      if (k >= d && decided[k - d] != 0) {
        sides[k] = decided[k - d];
        break;
      }
      if (k + d < n && decided[k + d] != 0) {
        sides[k] = decided[k + d];
        break;
      }
    }
  }
  struct Stretch {
    std::size_t from, to;
    int side;
    double length;
  };
  auto stretches = [&] {
    std::vector<Stretch> out;
    for (std::size_t k = 0; k < n; ++k) {
      const double len = std::hypot(pts[k + 1].x - pts[k].x, pts[k + 1].y - pts[k].y);
      if (out.empty() || out.back().side != sides[k])
        out.push_back({k, k + 1, sides[k], len});
      else
        out.back().to = k + 1, out.back().length += len;
    }
    return out;
  };
  for (std::vector<Stretch> runs = stretches(); runs.size() > 1; runs = stretches()) {
    std::size_t shortest = 0;
    for (std::size_t r = 1; r < runs.size(); ++r)
      if (runs[r].length < runs[shortest].length) shortest = r;
    if (!(runs[shortest].length < kShortestStretch)) break;
    const Stretch* before = shortest > 0 ? &runs[shortest - 1] : nullptr;
    const Stretch* after = shortest + 1 < runs.size() ? &runs[shortest + 1] : nullptr;
    const int side = !after || (before && before->length >= after->length) ? before->side : after->side;
    for (std::size_t k = runs[shortest].from; k < runs[shortest].to; ++k) sides[k] = side;
  }
  return sides;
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

}  // namespace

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
      // The side is taken along the piece: an edge round the head of a
      // valley can have the other edge on one side along one arm and on the
      // other side along the other.
      const std::vector<int> sides = segment_sides(pts[k], other);
      const bool one_side =
          std::all_of(sides.begin(), sides.end(), [&](int v) { return v == sides.front(); });
      auto add = [&](const GEOSGeometry* line, int side) {
        GeomPtr strip = geos.valid_or_repaired(one_side_strip(geos, line, side, width));
        if (!geos.is_empty(strip.get())) parts.push_back(std::move(strip));
      };
      if (sides.empty() || (one_side && sides.front() == 0)) {
        add(pieces[k].get(), side_towards(pts[k], other));
      } else if (one_side) {
        add(pieces[k].get(), sides.front());
      } else {
        for (std::size_t from = 0; from < sides.size();) {
          std::size_t to = from + 1;
          while (to < sides.size() && sides[to] == sides[from]) ++to;
          GeomPtr stretch = geos.line(XYList(pts[k].begin() + from, pts[k].begin() + to + 1));
          add(stretch.get(), sides[from]);
          from = to;
        }
      }
    }
    return geos.valid_or_repaired(union_of(geos, parts));
  };
  GeomPtr a = strips(outer, out_pts, in_index);
  GeomPtr b = strips(inner, in_pts, out_index);
  return geos.valid_or_repaired(geos.own(GEOSIntersection_r(geos.handle(), a.get(), b.get()), "intersection"));
}

namespace {

// The growth of a floor's edges that makes the used zone.
constexpr double kUsedZoneGrowth = 0.2;

// The width samples of one outer piece.
struct WidthSamples {
  int num_p;
  XYList samples;  // num_p + 1 points
};

std::vector<XYList> coords_of(const GeosContext& geos, const std::vector<GeomPtr>& pieces) {
  std::vector<XYList> out;
  out.reserve(pieces.size());
  for (const GeomPtr& p : pieces) out.push_back(geos.coords(p.get()));
  return out;
}

// Zones whose part of the fine grid has at least this many nodes trace the
// searches' next heights ahead on up to this many helper threads (one core
// is left to the zone itself). A farm-sized zone is the last to end, alone,
// and waits on its tracing: six helpers take some 10 % off a 1 000 ha plot.
constexpr std::size_t kLookAheadNodes = 250000;
constexpr std::size_t kLookAheadHelpers = 6;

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

// The contours of one zone along a run of heights (a first height and a
// step added again and again, as the searches step), traced a few heights
// ahead of the one asked for by helper threads, each with its own tracer,
// GEOS context and cutter; a height no helper has taken yet is traced on the
// caller's thread. A new run drops the heights of the old one not yet taken.
class ContoursAhead {
 public:
  ContoursAhead(const GEOSGeometry* zone, ContourTracer& engine, const ContourCutter& cutter, int helpers)
      : engine_(engine), cutter_(cutter) {
    for (int k = 0; k < helpers; ++k) {
      auto hp = std::make_unique<Helper>(engine.grid());
      hp->zone = hp->geos.own(GEOSGeom_clone_r(hp->geos.handle(), zone), "clone");
      hp->cutter = std::make_unique<ContourCutter>(hp->geos, hp->zone.get(), "offset");
      helpers_.push_back(std::move(hp));
    }
    for (auto& hp : helpers_) threads_.emplace_back([this, h = hp.get()] { work(*h); });
  }
  ~ContoursAhead() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stopping_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    threads_.clear();  // joins
    run_.clear();
  }
  ContoursAhead(const ContoursAhead&) = delete;
  ContoursAhead& operator=(const ContoursAhead&) = delete;

  // The contours at one height, traced here.
  std::vector<GeomPtr> at(double z) { return cutter_.cut(engine_.trace(z)); }

  void start_run(double z0, double step) {
    std::lock_guard<std::mutex> lock(m_);
    queue_.clear();
    run_.clear();
    next_ = 0;
    z0_ = z0;
    step_ = step;
  }

  // The contours at the run's next height, which is `z` (a height off the
  // run is traced here).
  std::vector<GeomPtr> next(double z) {
    if (helpers_.empty()) return at(z);
    std::shared_ptr<Item> item;
    {
      std::unique_lock<std::mutex> lock(m_);
      const std::size_t depth = 2 * helpers_.size();
      while (run_.size() < next_ + 1 + depth) {
        auto it = std::make_shared<Item>();
        it->z = run_.empty() ? z0_ : run_.back()->z + step_;
        run_.push_back(it);
        queue_.push_back(it);
      }
      wake_.notify_all();
      item = run_[next_++];
      if (item->z != z) {
        lock.unlock();
        return at(z);
      }
      if (item->state == Item::kQueued) {
        item->state = Item::kTaken;
        queue_.erase(std::find(queue_.begin(), queue_.end(), item));
        lock.unlock();
        return at(item->z);
      }
      done_.wait(lock, [&] { return item->state == Item::kDone; });
    }
    if (item->failure) std::rethrow_exception(item->failure);
    return std::move(item->result);
  }

 private:
  struct Helper {
    explicit Helper(const TerrainGrid& grid) : engine(grid) {}
    GeosContext geos;
    ContourTracer engine;
    GeomPtr zone;
    std::unique_ptr<ContourCutter> cutter;
  };
  struct Item {
    enum State { kQueued, kTaken, kDone };
    double z = 0.0;
    State state = kQueued;
    std::vector<GeomPtr> result;
    std::exception_ptr failure;
  };

  void work(Helper& h) {
    for (;;) {
      std::shared_ptr<Item> item;
      {
        std::unique_lock<std::mutex> lock(m_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        item = queue_.front();
        queue_.pop_front();
        item->state = Item::kTaken;
      }
      std::vector<GeomPtr> result;
      std::exception_ptr failure;
      try {
        result = h.cutter->cut(h.engine.trace(item->z));
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(m_);
        item->result = std::move(result);
        item->failure = failure;
        item->state = Item::kDone;
      }
      done_.notify_all();
    }
  }

  ContourTracer& engine_;
  const ContourCutter& cutter_;
  // Helpers before the heights: a height's contours, made on a helper's
  // context, go before that context.
  std::vector<std::unique_ptr<Helper>> helpers_;
  std::mutex m_;
  std::condition_variable wake_, done_;
  std::deque<std::shared_ptr<Item>> queue_;
  std::vector<std::shared_ptr<Item>> run_;
  std::size_t next_ = 0;
  double z0_ = 0.0, step_ = 0.0;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;  // last: joined first
};

}  // namespace

void GrownEdges::add(GeomPtr edges) { members_.push_back({std::move(edges), {}, {}, {}, {}}); }

bool GrownEdges::intersects(const GEOSGeometry* g, bool grown, const std::vector<std::uint32_t>& floors) const {
  for (std::uint32_t k : floors)
    if (prepared_intersects(geos_, part(members_.at(k), grown), g)) return true;
  return false;
}

const GEOSPreparedGeometry* GrownEdges::part(const Member& m, bool grown) const {
  if (!m.zone) m.zone = geos_.valid_or_repaired(geos_.buffer(m.edges.get(), growth_, 16));
  if (!grown) {
    if (!m.zone_prepared) m.zone_prepared = geos_.prepare(m.zone.get());
    return m.zone_prepared.get();
  }
  if (!m.grown) m.grown = geos_.valid_or_repaired(geos_.buffer(m.zone.get(), more_, 16));
  if (!m.grown_prepared) m.grown_prepared = geos_.prepare(m.grown.get());
  return m.grown_prepared.get();
}

std::string zone_left_out_message(const std::string& name_b, const std::string& clearn_selected_name, int p_idx) {
  return name_b + " - phân khu " + two_digits(p_idx) +
         ": không cắt được băng cho phân khu này nên đã bỏ qua nó; các phân khu khác, bản vẽ và báo cáo vẫn được "
         "xuất. Hãy xem ranh phân khu trên layer " + sub_plot_layer(clearn_selected_name, p_idx) +
         " và thiết kế băng cho phân khu này bằng tay.";
}

std::string zone_failure_detail(const std::string& name_b, int p_idx, const std::exception_ptr& failure) {
  std::string what = "lỗi không xác định";
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = failure_detail(e);
    if (what.empty()) what = failure_text(e);
  } catch (...) {
  }
  return "    Chi tiết kỹ thuật (" + name_b + ", phân khu " + two_digits(p_idx) + "): " + what;
}

std::string no_next_floor_drawing_failure(const std::string& what) {
  return "    ! lỗi khi vẽ đường if not found_next trong qus trình tìm tầng tiếp theo: " + what;
}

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
  const std::string tag = "[" + s.name_b + " ,Phan khu " + two_digits(p_idx) + "]";
  const std::string l_terrace = fit_dxf_name("3D-TERRACE_ADAPTIVE_", s.clearn_selected_name, "_" + std::to_string(p_idx));
  const dxf::Attribs on_terrace{.layer = l_terrace};
  const dxf::Attribs on_warning{.layer = "3D_DEBUG_WARNING"};

  // Every height is cut to the zone shrunk by 0.5 m (the "offset" mode);
  // the shrunk zone is made once.
  const ContourCutter cutter(geos, plot_poly, "offset");
  // On a large zone the searches' next heights are traced ahead on helper
  // threads.
  const std::size_t nodes = static_cast<std::size_t>(engine.grid().nx) * engine.grid().ny;
  const int helpers =
      s.look_ahead_helpers >= 0 ? s.look_ahead_helpers
      : nodes >= kLookAheadNodes ? static_cast<int>(std::min<std::size_t>(kLookAheadHelpers, worker_count(64) - 1))
                                 : 0;
  ContoursAhead contours(plot_poly, engine, cutter, helpers);
  auto contours_at = [&](double z) { return contours.at(z); };

  std::vector<FloorRecord> plot_report_details;
  // The used zone: the union of the floors' edges, each grown by 0.2 m. It
  // is kept floor by floor (a geometry meets a union when it meets one of
  // its members), and so is the used zone grown by min_taluy (the growth of
  // a union is the union of the growths).
  GrownEdges used_zone(geos, kUsedZoneGrowth, set.min_taluy);
  // The benches of the floors cut so far.
  UsedZone benches(geos);
  // The edges of the floors cut so far, by segment: a line whose distance
  // to them is clearly below or clearly above the growth of the used zone
  // is decided by that distance; only a line about as far as the growth is
  // tested against the used zone's polygons.
  const GeosContext::Bounds zone_box = geos.bounds(plot_poly);
  SegmentGrid edges(zone_box.minx, zone_box.miny, zone_box.maxx, zone_box.maxy, 4.0);
  auto meets_used_zone = [&](const std::vector<XYList>& pts, const std::vector<GeomPtr>& pieces, bool grown) {
    const double reach = used_zone.reach(grown);
    const double d = edges.distance_below(pts, reach * 1.05);
    if (d >= reach * 1.05) return false;
    if (d < reach * 0.95) return true;
    // Far beyond the rounding of a buffer's vertices.
    const std::vector<std::uint32_t> near = edges.owners_within(pts, reach + 1e-6);
    GeomPtr u = union_of(geos, pieces);
    return used_zone.intersects(u.get(), grown, near);
  };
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
    // The width samples of the outer pieces: the points at the fractions
    // i / num_p of each piece's length, one about every 1.5 m, at least 9.
    std::vector<WidthSamples> width_samples;
    width_samples.reserve(segs_out.size());
    for (const GeomPtr& s_out : segs_out) {
      const double len = geos.length(s_out.get());
      const int num_p = std::max(8, static_cast<int>(std::floor(len / 1.5)));
      width_samples.push_back({num_p, points_at_fractions(geos.coords(s_out.get()), num_p)});
    }
    contours.start_run(z_in_search, 0.1);
    for (int attempt = 0; attempt < kMaxInnerEdgeTries; ++attempt) {
      std::vector<GeomPtr> segs_in = contours.next(z_in_search);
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
          const std::vector<XYList> in_pts = coords_of(geos, segs_in);
          const SegmentIndex in_index(in_pts);
          valid_layer = true;
          for (const WidthSamples& piece : width_samples) {
            // Only the narrow samples need their width: the others are known
            // to be at least `threshold` wide. A piece is rejected as soon as
            // its narrow samples are too many or one is too narrow.
            const int num_p = piece.num_p;
            double min_w = std::numeric_limits<double>::infinity(), max_w = -min_w;
            int count_narrow = 0;
            bool near_pass = true;
            for (const XY& p : piece.samples) {
              const double d = in_index.distance_below(p, set.threshold);
              if (!(d < set.threshold)) continue;
              ++count_narrow;
              min_w = std::min(min_w, d);
              if (!(static_cast<double>(count_narrow) / (num_p + 1) < 0.1 && min_w >= 0.8 * set.W_BENCH)) {
                near_pass = false;
                break;
              }
            }
            if (count_narrow > 0) {
              valid_layer = false;
              if (near_pass) {
                for (const XY& p : piece.samples) max_w = std::max(max_w, in_index.distance(p));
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
          if (valid_layer && !edges.empty() &&
              meets_used_zone(in_pts, segs_in, true)) {
            valid_layer = false;
            stop = true;
          }
          // A bench across an earlier bench of the zone (beyond a few
          // centimetres) is not cut either: a higher inner edge only widens it.
          if (valid_layer) {
            candidate_bench = bench_band(geos, segs_out, segs_in, kWidestBench * set.W_BENCH);
            if (!benches.empty()) {
              GeomPtr core = geos.valid_or_repaired(geos.buffer(candidate_bench.get(), -kBenchOverlapTolerance, 8));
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
    const auto floor_no = static_cast<std::uint32_t>(used_zone.size());
    for (const GEOSGeometry* p : all_lines) edges.add(geos.coords(p), floor_no);
    used_zone.add(union_of(geos, all_lines));
    if (candidate_bench && !geos.is_empty(candidate_bench.get())) benches.add(std::move(candidate_bench));

    // Next floor.
    const GEOSGeometry* main_out = longest(geos, segs_out);
    const XYList main_pts = geos.coords(main_out);
    const SegmentIndex main_index({main_pts});
    double z_next = curr_z_out - 0.2;
    bool found_next = false;
    double act_h = 0.0, act_w = 0.0;
    std::vector<GeomPtr> segs_next;
    contours.start_run(z_next, -0.1);
    for (int attempt = 0; attempt < kMaxNextFloorTries; ++attempt) {
      segs_next = contours.next(z_next);
      if (!segs_next.empty()) {
        const std::vector<XYList> next_pts = coords_of(geos, segs_next);
        if (!meets_used_zone(next_pts, segs_next, false)) {
          // Lines of two heights never cross: their nearest pair has a
          // vertex of one of them. The search ends at the first pair nearer
          // than the bench and the slope: such a line is refused without its
          // exact distance.
          const double reach = set.W_TOTAL_REQUIRED;
          const SegmentIndex next_index(next_pts);
          double dist_t = next_index.distance_from_vertices(main_pts, reach);
          for (std::size_t k = 0; k < next_pts.size() && !(dist_t < reach); ++k)
            dist_t = main_index.distance_from_vertices(next_pts[k], reach, dist_t);
          if (dist_t >= reach) {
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
        s.label_guarded = true;
        s.label("(!) KHONG TIM THAY TANG KE TAI Z=" + fixed_text(curr_z_out + 0.5, 1) + "m - NHAY 0.5m", main_s,
                mid_pt, curr_z_out + 0.5 + set.Z_OFFSET, 1.2, 0.8, "3D_DEBUG_WARNING");
        s.label_guarded = false;
        XYZList p3;
        for (const XY& p : geos.coords(main_s)) p3.push_back({p.x, p.y, draw_z});
        s.msp.add_polyline3d(p3, false, on_warning);
      }
    } catch (const std::exception& e) {
      s.label_guarded = false;
      s.post("error", no_next_floor_drawing_failure(failure_text(e)));
    }
  }
  return plot_report_details;
}

namespace {

// One zone of the loop: its inputs, and what its floor cycles drew, posted
// and recorded, kept to be handed on in zone order.
struct ZoneJob {
  int p_idx = 0;
  GeomPtr plot_poly;  // made on the caller's context, only read by the zone's task
  double l_z_max = 0.0, l_z_min = 0.0, area = 0.0;
  std::exception_ptr failure;  // of the set-up or of the floor cycles

  struct Label {
    std::string text;
    XYList path;
    XY start;
    double draw_z, char_h, offset_h;
    std::string layer;
    std::size_t at;  // polylines drawn before it
    bool guarded;
  };
  struct Event {
    bool is_label;
    std::string kind, text;  // a post
    Label label;
  };
  std::vector<Event> events;
  dxf::Document scratch;  // the zone's polylines
  std::vector<FloorRecord> floors;
};

// The floor cycles of one zone on `geos`, drawing into the job's own
// document and keeping its posts and labels.
void run_zone_job(ZoneJob& job, const GeosContext& geos, const TerraceScope& outer, const TerraceSettings& set,
                  const TerrainGrid& fine_grid) {
  dxf::Space& space = job.scratch.modelspace();
  TerraceScope scope{geos, space,
                     [&job](const std::string& kind, const std::string& text) {
                       job.events.push_back({false, kind, text, {}});
                     },
                     {}, outer.name_b, outer.clearn_selected_name};
  scope.label = [&job, &geos, &scope, &space](std::string_view text, const GEOSGeometry* path, const XY& start,
                                              double draw_z, double char_h, double offset_h, std::string_view layer) {
    job.events.push_back({true,
                          {},
                          {},
                          {std::string(text), geos.coords(path), start, draw_z, char_h, offset_h, std::string(layer),
                           space.entity_count(), scope.label_guarded}});
  };
  try {
    if (outer.zone_starts) outer.zone_starts(job.p_idx);
    GeomPtr plot_poly = geos.clone(job.plot_poly.get());
    const TerrainGrid window = grid_window(fine_grid, geos.bounds(plot_poly.get()));
    ContourTracer engine(window);
    double zone_total = 0.0;  // summed floor by floor in zone order by the caller
    job.floors =
        cut_zone_terraces(scope, set, engine, plot_poly.get(), job.p_idx, job.l_z_max, job.l_z_min, zone_total);
  } catch (...) {
    job.failure = std::current_exception();
  }
}

// Hands what a zone drew and posted on to the drawing and to `s`, in the
// order it was made.
void replay_zone_job(ZoneJob& job, TerraceScope& s) {
  const dxf::Space& space = job.scratch.modelspace();
  const auto records = space.records();
  const auto& layers = job.scratch.entity_layer_names();
  std::size_t next = 0;
  auto copy_upto = [&](std::size_t n) {
    for (; next < n && next < records.size(); ++next) {
      const dxf::Space::Record& r = records[next];
      if (r.kind != dxf::Space::Kind::Polyline3d) throw std::logic_error("terraces: unexpected entity kind");
      const double* c = space.coords(r);
      XYZList pts(r.count);
      for (std::size_t k = 0; k < r.count; ++k) pts[k] = {c[3 * k], c[3 * k + 1], c[3 * k + 2]};
      s.msp.add_polyline3d(pts, (r.flags & 1) != 0, dxf::Attribs{.layer = layers[r.layer], .color = r.color});
    }
  };
  for (const ZoneJob::Event& e : job.events) {
    if (!e.is_label) {
      s.post(e.kind, e.text);
      continue;
    }
    const ZoneJob::Label& l = e.label;
    copy_upto(l.at);
    GeomPtr path = s.geos.line(l.path);
    if (!l.guarded) {
      s.label(l.text, path.get(), l.start, l.draw_z, l.char_h, l.offset_h, l.layer);
      continue;
    }
    try {
      s.label(l.text, path.get(), l.start, l.draw_z, l.char_h, l.offset_h, l.layer);
    } catch (const std::exception& ex) {
      // The warning's contour, drawn right after its label, is not drawn.
      if (next == l.at) ++next;
      s.post("error", no_next_floor_drawing_failure(ex.what()));
    }
  }
  copy_upto(records.size());
}

}  // namespace

ZoneRecordMap cut_all_zones(TerraceScope& s, dxf::Document& doc, const TerraceSettings& set,
                            const std::vector<GeomPtr>& sub_plots_list, const TerrainGrid& fine_grid,
                            const XYZList& samples, double& total_terrace_length) {
  const GeosContext& geos = s.geos;
  const GEOSContextHandle_t h = geos.handle();

  // Set-up of every zone, one after the other; a zone whose set-up fails
  // keeps its failure.
  std::vector<std::unique_ptr<ZoneJob>> slots(sub_plots_list.size());  // none: the zone holds no sample
  std::vector<ZoneJob*> jobs;
  for (std::size_t k = 0; k < sub_plots_list.size(); ++k) {
    auto job = std::make_unique<ZoneJob>();
    job->p_idx = static_cast<int>(k);
    try {
      GeomPtr plot_poly = geos.clone(sub_plots_list[k].get());
      if (!geos.is_valid(plot_poly.get())) plot_poly = geos.buffer(plot_poly.get(), 0.0, 16);
      plot_poly = geos.valid_or_repaired(geos.own(GEOSTopologyPreserveSimplify_r(h, plot_poly.get(), 0.05), "simplify"));

      // Heights of the samples strictly inside the zone.
      double l_z_max = -std::numeric_limits<double>::infinity(), l_z_min = std::numeric_limits<double>::infinity();
      bool any = false;
      {
        PreparedPtr prepared = geos.prepare(plot_poly.get());
        const auto box = geos.bounds(plot_poly.get());
        for (const XYZ& p : samples) {
          if (std::isnan(p.z) || p.x < box.minx || p.x > box.maxx || p.y < box.miny || p.y > box.maxy) continue;
          GeomPtr pt = geos.point(p.x, p.y);
          if (GEOSPreparedContainsProperly_r(h, prepared.get(), pt.get()) != 1) continue;
          any = true;
          l_z_max = std::max(l_z_max, p.z);
          l_z_min = std::min(l_z_min, p.z);
        }
      }
      if (!any) continue;
      job->area = geos.area(plot_poly.get());
      job->plot_poly = std::move(plot_poly);
      job->l_z_max = l_z_max;
      job->l_z_min = l_z_min;
      jobs.push_back(job.get());
      slots[k] = std::move(job);
    } catch (...) {
      job->failure = std::current_exception();
      slots[k] = std::move(job);
    }
  }

  // The floor cycles, zones side by side, the largest first; each worker on
  // its own GEOS context.
  std::vector<ZoneJob*> order;
  for (ZoneJob* j : jobs)
    if (!j->failure) order.push_back(j);
  std::stable_sort(order.begin(), order.end(), [](const ZoneJob* a, const ZoneJob* b) { return a->area > b->area; });
  const std::size_t workers = worker_count(order.size());
  std::vector<std::unique_ptr<GeosContext>> contexts;
  for (std::size_t w = 0; w < workers; ++w) contexts.push_back(std::make_unique<GeosContext>());
  run_tasks(order.size(), workers,
            [&](std::size_t t, std::size_t w) { run_zone_job(*order[t], *contexts[w], s, set, fine_grid); });

  // Zone by zone in order: the layer, the log line, what the zone drew and
  // posted, its record.
  ZoneRecordMap all_plots_data;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    doc.add_layer(fit_dxf_name("3D-TERRACE_ADAPTIVE_", s.clearn_selected_name, "_" + std::to_string(k)), 2);
    ZoneJob* job = slots[k].get();
    if (!job) continue;
    if (job->plot_poly)  // its set-up went through
      s.post("log", "\n[" + s.name_b + " ,Phan khu " + two_digits(job->p_idx) + "] Cao do: " +
                        fixed_text(job->l_z_max, 1) + "m -> " + fixed_text(job->l_z_min, 1) +
                        "m, dien tich : " + fixed_text(job->area / 10000.0, 4) + " ha");
    if (job->failure) {
      // Left out whole: what it drew and posted before failing is dropped.
      s.post("error", zone_left_out_message(s.name_b, s.clearn_selected_name, job->p_idx));
      s.post("log", zone_failure_detail(s.name_b, job->p_idx, job->failure));
      slots[k].reset();
      continue;
    }
    replay_zone_job(*job, s);
    for (const FloorRecord& f : job->floors) total_terrace_length += f.length;
    ZoneRecord zone;
    zone.floors = std::move(job->floors);
    zone.area = job->area;
    zone.z_range = {job->l_z_max, job->l_z_min};
    zone.z_min = job->l_z_min;
    zone.z_max = job->l_z_max;
    all_plots_data.emplace(job->p_idx, std::move(zone));
    slots[k].reset();  // its drawing is handed on
    release_free_heap();
  }
  return all_plots_data;
}

}  // namespace lw
