#pragma once
// Small RAII layer over the reentrant GEOS C API. One GeosContext per thread
// or build run; a context is used by one thread at a time. A geometry is a
// plain object once made: it may be read, handed over and destroyed through
// another thread's context (workers' results are united on the caller's).
// Failures throw GeosError with GEOS's own message.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <geos_c.h>

#include "common/geometry_types.h"

namespace lw {

class GeosError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An outline of fewer than three corners, which cannot close into an area
// (a point, or a line of two vertices, taken as a plot). Its text says so in
// plain words for the planner; the caller's frame names the feature.
class RingTooShortError : public GeosError {
 public:
  explicit RingTooShortError(std::size_t corners, bool hole = false);
  std::size_t corners() const { return corners_; }

 private:
  std::size_t corners_;
};

class GeosContext;

struct GeomDeleter {
  GEOSContextHandle_t ctx = nullptr;
  void operator()(GEOSGeometry* g) const noexcept {
    if (g) GEOSGeom_destroy_r(ctx, g);
  }
};
using GeomPtr = std::unique_ptr<GEOSGeometry, GeomDeleter>;

struct PreparedDeleter {
  GEOSContextHandle_t ctx = nullptr;
  void operator()(const GEOSPreparedGeometry* g) const noexcept {
    if (g) GEOSPreparedGeom_destroy_r(ctx, g);
  }
};
using PreparedPtr = std::unique_ptr<const GEOSPreparedGeometry, PreparedDeleter>;

class GeosContext {
 public:
  GeosContext();
  ~GeosContext();
  GeosContext(const GeosContext&) = delete;
  GeosContext& operator=(const GeosContext&) = delete;

  GEOSContextHandle_t handle() const { return ctx_; }
  // The last error GEOS reported through this context.
  const std::string& last_error() const { return last_error_; }

  // Takes ownership of a geometry returned by a GEOS call; throws on null.
  GeomPtr own(GEOSGeometry* g, std::string_view what) const;
  PreparedPtr prepare(const GEOSGeometry* g) const;

  // Builders. Rings are closed here when the caller's list is open.
  GeomPtr point(double x, double y) const;
  GeomPtr point(double x, double y, double z) const;
  GeomPtr line(const XYList& pts) const;
  GeomPtr line3(const XYZList& pts) const;
  // Rings are closed when they do not end with their first point; a ring of
  // fewer than 4 coordinates once closed is refused with RingTooShortError.
  GeomPtr polygon(const XYList& shell, const std::vector<XYList>& holes = {}) const;
  GeomPtr empty_collection() const;
  GeomPtr from_wkt(std::string_view wkt) const;
  GeomPtr clone(const GEOSGeometry* g) const;

  // Readers.
  std::string wkt(const GEOSGeometry* g, int decimals = -1) const;
  std::string type_name(const GEOSGeometry* g) const;  // "Point", "LineString", ...
  int type_id(const GEOSGeometry* g) const;
  bool is_empty(const GEOSGeometry* g) const;
  bool is_valid(const GEOSGeometry* g) const;
  int num_geometries(const GEOSGeometry* g) const;
  const GEOSGeometry* part(const GEOSGeometry* g, int i) const;  // borrowed
  XYList coords(const GEOSGeometry* g) const;    // point, line or ring
  XYZList coords3(const GEOSGeometry* g) const;  // z = NaN when absent
  XYList exterior(const GEOSGeometry* polygon) const;
  std::vector<XYList> interiors(const GEOSGeometry* polygon) const;  // the holes, in stored order
  double area(const GEOSGeometry* g) const;
  double length(const GEOSGeometry* g) const;
  double distance(const GEOSGeometry* a, const GEOSGeometry* b) const;
  struct Bounds {
    double minx, miny, maxx, maxy;
  };
  Bounds bounds(const GEOSGeometry* g) const;
  XY centroid(const GEOSGeometry* g) const;

  // Buffers: round caps and joins with `quadsegs` segments per quarter
  // circle unless stated (the drawings use 16; GEOS's own default is 8).
  GeomPtr buffer(const GEOSGeometry* g, double width, int quadsegs = 16) const;
  GeomPtr buffer_flat_mitre(const GEOSGeometry* g, double width, double mitre_limit = 5.0,
                            int quadsegs = 16) const;

  // The structure-keeping repair of an invalid polygon: every lobe of a
  // self-crossing ring stays and overlaps count once (a zero-width buffer
  // would keep only one lobe); collapsed parts are dropped.
  GeomPtr repaired_keep_structure(const GEOSGeometry* g) const;
  // `g` itself when it passes the validity test, else its structure-keeping
  // repair: a buffer or an overlay can hand back a ring that touches or
  // crosses itself, which a later union or intersection refuses.
  GeomPtr valid_or_repaired(GeomPtr g) const;

 private:
  GEOSContextHandle_t ctx_ = nullptr;
  mutable std::string last_error_;
  static void on_error(const char* message, void* userdata);
};

// GEOS contexts for the workers of run_tasks (common/parallel_tasks.h):
// worker 0, the caller's thread, uses the caller's context; every other
// worker one of its own. Geometries made on a worker's context may outlive
// the task, but not this object.
class WorkerContexts {
 public:
  WorkerContexts(const GeosContext& callers, std::size_t workers) : callers_(callers) {
    for (std::size_t w = 1; w < workers; ++w) others_.push_back(std::make_unique<GeosContext>());
  }
  const GeosContext& operator[](std::size_t worker) const { return worker == 0 ? callers_ : *others_[worker - 1]; }

 private:
  const GeosContext& callers_;
  std::vector<std::unique_ptr<GeosContext>> others_;
};

}  // namespace lw
