/*
 * Turns GEOS C calls into owning pointers and plain lists, and their failures into exceptions. A
 * new geometry passes through own, which ties it to this context's handle or throws with the text
 * that on_error stored during the failing call. Coordinates go in through make_seq, which closes
 * rings on request, and come back through coords and coords3. The smart pointers keep the raw
 * handle, so they must be gone before the GeosContext that made them.
 */
#include "common/geos.h"

#include <cmath>
#include <limits>

namespace lw {

// GEOS calls this from inside the failing call, with the object the constructor registered as
// userdata, so last_error_ is filled by the time the wrapper sees the null or zero result.
void GeosContext::on_error(const char* message, void* userdata) {
  auto* self = static_cast<GeosContext*>(userdata);
  self->last_error_ = message ? message : "GEOS error";
  // GEOS ends its messages with a line break; keep the text one clean line.
  while (!self->last_error_.empty() &&
         (self->last_error_.back() == '\n' || self->last_error_.back() == '\r'))
    self->last_error_.pop_back();
}

GeosContext::GeosContext() {
  ctx_ = GEOS_init_r();
  if (!ctx_) throw GeosError("GEOS could not be initialised");
  // GEOS keeps this address for the life of the handle, so the object must stay where it is; a
  // copied or moved context would leave the handler writing to the old one.
  GEOSContext_setErrorMessageHandler_r(ctx_, &GeosContext::on_error, this);
}

GeosContext::~GeosContext() {
  if (ctx_) GEOS_finish_r(ctx_);
}

// With a stored GEOS text the message reads "buffer: <text>", otherwise just the `what` part.
GeomPtr GeosContext::own(GEOSGeometry* g, std::string_view what) const {
  if (!g) {
    std::string msg(what);
    if (!last_error_.empty()) msg += ": " + last_error_;
    throw GeosError(msg);
  }
  return GeomPtr(g, GeomDeleter{ctx_});
}

// The prepared geometry refers to `g` and does not copy it, so `g` must outlive the returned
// pointer.
PreparedPtr GeosContext::prepare(const GEOSGeometry* g) const {
  const GEOSPreparedGeometry* p = GEOSPrepare_r(ctx_, g);
  if (!p) throw GeosError("GEOSPrepare failed: " + last_error_);
  return PreparedPtr(p, PreparedDeleter{ctx_});
}

namespace {
// Returns null when GEOS cannot create the sequence; the caller must check. With `close`, an open
// triangle (0,0), (1,0), (0,1) gives n = 4, and index 3 repeats (0,0).
GEOSCoordSequence* make_seq(GEOSContextHandle_t ctx, const XYList& pts, bool close) {
  // The comparison is exact: a last point that misses the first by a rounding error counts as open
  // and gets one more closing point.
  const bool add_close = close && !pts.empty() && !(pts.front() == pts.back());
  const auto n = static_cast<unsigned>(pts.size() + (add_close ? 1 : 0));
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(ctx, n, 2);
  if (!seq) return nullptr;
  for (unsigned i = 0; i < pts.size(); ++i) GEOSCoordSeq_setXY_r(ctx, seq, i, pts[i].x, pts[i].y);
  if (add_close) GEOSCoordSeq_setXY_r(ctx, seq, n - 1, pts.front().x, pts.front().y);
  return seq;
}

// A ring needs at least 4 coordinates once closed (GEOS itself takes 3,
// which makes a ring of zero area that goes on silently).
void check_ring_size(const XYList& pts, bool hole) {
  // An empty list passes and becomes an empty ring.
  if (pts.empty()) return;
  // The repeated closing point is no corner: A, B, C, A counts 3 and passes, A, B, A counts 2 and
  // is refused. The size test keeps a lone point, which equals itself, at 1 instead of 0.
  const size_t corners = pts.size() - (pts.size() > 1 && pts.front() == pts.back() ? 1 : 0);
  if (corners + 1 < 4) throw RingTooShortError(corners, hole);
}
}  // namespace

RingTooShortError::RingTooShortError(std::size_t corners, bool hole)
    : GeosError(std::string(hole ? "một lỗ trống của lô" : "đường bao") + " chỉ có " + std::to_string(corners) +
                " đỉnh, chưa đủ 3 đỉnh để khép thành một vùng. " +
                (hole ? "Hãy vẽ lại lỗ trống này trong KML."
                      : "Hãy chọn một lô có ít nhất 3 đỉnh, hoặc vẽ lại đường bao này trong KML.")),
      corners_(corners) {}

GeomPtr GeosContext::point(double x, double y) const { return own(GEOSGeom_createPointFromXY_r(ctx_, x, y), "point"); }

GeomPtr GeosContext::point(double x, double y, double z) const {
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(ctx_, 1, 3);
  GEOSCoordSeq_setXYZ_r(ctx_, seq, 0, x, y, z);
  return own(GEOSGeom_createPoint_r(ctx_, seq), "point");
}

// GEOS takes over the sequence, so it is not freed here. A list of one point is refused by GEOS
// and ends as a GeosError from own.
GeomPtr GeosContext::line(const XYList& pts) const {
  GEOSCoordSequence* seq = make_seq(ctx_, pts, false);
  if (!seq) throw GeosError("line: " + last_error_);
  return own(GEOSGeom_createLineString_r(ctx_, seq), "line");
}

GeomPtr GeosContext::line3(const XYZList& pts) const {
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(ctx_, static_cast<unsigned>(pts.size()), 3);
  if (!seq) throw GeosError("line: " + last_error_);
  for (unsigned i = 0; i < pts.size(); ++i) GEOSCoordSeq_setXYZ_r(ctx_, seq, i, pts[i].x, pts[i].y, pts[i].z);
  return own(GEOSGeom_createLineString_r(ctx_, seq), "line");
}

GeomPtr GeosContext::polygon(const XYList& shell, const std::vector<XYList>& holes) const {
  // All rings are checked before the first GEOS allocation, so a refusal here leaves nothing to
  // free.
  check_ring_size(shell, false);
  for (const auto& h : holes) check_ring_size(h, true);
  GEOSCoordSequence* seq = make_seq(ctx_, shell, true);
  if (!seq) throw GeosError("polygon: " + last_error_);
  GEOSGeometry* ring = GEOSGeom_createLinearRing_r(ctx_, seq);
  if (!ring) throw GeosError("polygon: " + last_error_);
  std::vector<GEOSGeometry*> inner;
  for (const auto& h : holes) {
    GEOSCoordSequence* hs = make_seq(ctx_, h, true);
    GEOSGeometry* hr = hs ? GEOSGeom_createLinearRing_r(ctx_, hs) : nullptr;
    if (!hr) {
      // Until the polygon is made, the shell and the finished holes belong to this function, so
      // they are destroyed by hand before the throw.
      GEOSGeom_destroy_r(ctx_, ring);
      for (auto* g : inner) GEOSGeom_destroy_r(ctx_, g);
      throw GeosError("polygon hole: " + last_error_);
    }
    inner.push_back(hr);
  }
  // From here the rings belong to the polygon and must not be destroyed separately.
  return own(GEOSGeom_createPolygon_r(ctx_, ring, inner.data(), static_cast<unsigned>(inner.size())), "polygon");
}

GeomPtr GeosContext::empty_collection() const {
  return own(GEOSGeom_createEmptyCollection_r(ctx_, GEOS_GEOMETRYCOLLECTION), "empty collection");
}

GeomPtr GeosContext::from_wkt(std::string_view wkt) const {
  GEOSWKTReader* r = GEOSWKTReader_create_r(ctx_);
  // A string_view need not end in a zero byte, which the C reader relies on.
  std::string s(wkt);
  GEOSGeometry* g = GEOSWKTReader_read_r(ctx_, r, s.c_str());
  // Destroyed before own, which throws when the text did not parse.
  GEOSWKTReader_destroy_r(ctx_, r);
  return own(g, "WKT");
}

GeomPtr GeosContext::clone(const GEOSGeometry* g) const { return own(GEOSGeom_clone_r(ctx_, g), "clone"); }

std::string GeosContext::wkt(const GEOSGeometry* g, int decimals) const {
  GEOSWKTWriter* w = GEOSWKTWriter_create_r(ctx_);
  if (decimals >= 0) {
    GEOSWKTWriter_setRoundingPrecision_r(ctx_, w, decimals);
  } else {
    // Trimming drops trailing zeros, so 1.5000 is written as 1.5.
    GEOSWKTWriter_setTrim_r(ctx_, w, 1);
  }
  char* text = GEOSWKTWriter_write_r(ctx_, w, g);
  // A failed write gives an empty string, not an exception. The buffer was allocated by GEOS and
  // has to go back through GEOSFree_r.
  std::string out = text ? text : "";
  if (text) GEOSFree_r(ctx_, text);
  GEOSWKTWriter_destroy_r(ctx_, w);
  return out;
}

std::string GeosContext::type_name(const GEOSGeometry* g) const {
  char* t = GEOSGeomType_r(ctx_, g);
  std::string out = t ? t : "";
  if (t) GEOSFree_r(ctx_, t);
  return out;
}

int GeosContext::type_id(const GEOSGeometry* g) const { return GEOSGeomTypeId_r(ctx_, g); }
// GEOS predicates answer 2 on an exception, so comparing with 1 makes a failed test read as false;
// for is_valid that sends valid_or_repaired on to the repair.
bool GeosContext::is_empty(const GEOSGeometry* g) const { return GEOSisEmpty_r(ctx_, g) == 1; }
bool GeosContext::is_valid(const GEOSGeometry* g) const { return GEOSisValid_r(ctx_, g) == 1; }
int GeosContext::num_geometries(const GEOSGeometry* g) const { return GEOSGetNumGeometries_r(ctx_, g); }
const GEOSGeometry* GeosContext::part(const GEOSGeometry* g, int i) const { return GEOSGetGeometryN_r(ctx_, g, i); }

XYList GeosContext::coords(const GEOSGeometry* g) const {
  XYList out;
  // The sequence is borrowed from `g` and must not be freed. A polygon or collection has none,
  // which yields an empty list.
  const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(ctx_, g);
  if (!seq) return out;
  unsigned n = 0;
  GEOSCoordSeq_getSize_r(ctx_, seq, &n);
  out.resize(n);
  for (unsigned i = 0; i < n; ++i) GEOSCoordSeq_getXY_r(ctx_, seq, i, &out[i].x, &out[i].y);
  return out;
}

XYZList GeosContext::coords3(const GEOSGeometry* g) const {
  XYZList out;
  const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(ctx_, g);
  if (!seq) return out;
  unsigned n = 0, dims = 2;
  GEOSCoordSeq_getSize_r(ctx_, seq, &n);
  GEOSCoordSeq_getDimensions_r(ctx_, seq, &dims);
  out.resize(n);
  for (unsigned i = 0; i < n; ++i) {
    if (dims >= 3) {
      GEOSCoordSeq_getXYZ_r(ctx_, seq, i, &out[i].x, &out[i].y, &out[i].z);
    } else {
      GEOSCoordSeq_getXY_r(ctx_, seq, i, &out[i].x, &out[i].y);
      // Left at its default of 0, a missing height would look like a real one.
      out[i].z = std::numeric_limits<double>::quiet_NaN();
    }
  }
  return out;
}

XYList GeosContext::exterior(const GEOSGeometry* polygon) const {
  const GEOSGeometry* ring = GEOSGetExteriorRing_r(ctx_, polygon);
  if (!ring) return {};
  return coords(ring);
}

// Unlike exterior, which returns an empty list for a geometry that is no polygon, this throws,
// because GEOS then reports a count of -1.
std::vector<XYList> GeosContext::interiors(const GEOSGeometry* polygon) const {
  const int n = GEOSGetNumInteriorRings_r(ctx_, polygon);
  if (n < 0) throw GeosError("interior rings: " + last_error_);
  std::vector<XYList> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(coords(GEOSGetInteriorRingN_r(ctx_, polygon, i)));
  return out;
}

double GeosContext::area(const GEOSGeometry* g) const {
  double a = 0;
  // Failure shows in the return code, not the value: a line has area 0 and does not throw.
  if (!GEOSArea_r(ctx_, g, &a)) throw GeosError("area: " + last_error_);
  return a;
}

double GeosContext::length(const GEOSGeometry* g) const {
  double l = 0;
  if (!GEOSLength_r(ctx_, g, &l)) throw GeosError("length: " + last_error_);
  return l;
}

double GeosContext::distance(const GEOSGeometry* a, const GEOSGeometry* b) const {
  double d = 0;
  if (!GEOSDistance_r(ctx_, a, b, &d)) throw GeosError("distance: " + last_error_);
  return d;
}

GeosContext::Bounds GeosContext::bounds(const GEOSGeometry* g) const {
  Bounds b{};
  if (!GEOSGeom_getExtent_r(ctx_, g, &b.minx, &b.miny, &b.maxx, &b.maxy)) throw GeosError("bounds: " + last_error_);
  return b;
}

XY GeosContext::centroid(const GEOSGeometry* g) const {
  GeomPtr c = own(GEOSGetCentroid_r(ctx_, g), "centroid");
  // An empty geometry has an empty centroid without coordinates, so both values stay NaN; callers
  // must test for that.
  XY p{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  if (!is_empty(c.get())) {
    GEOSGeomGetX_r(ctx_, c.get(), &p.x);
    GEOSGeomGetY_r(ctx_, c.get(), &p.y);
  }
  return p;
}

// The result can change type: the ring (0,0), (2,2), (2,0), (0,2) crosses itself at (1,1) and
// becomes a multipolygon of two triangles of area 1 each.
GeomPtr GeosContext::repaired_keep_structure(const GEOSGeometry* g) const {
  GEOSMakeValidParams* params = GEOSMakeValidParams_create_r(ctx_);
  if (!params) throw GeosError("make valid: " + last_error_);
  GEOSMakeValidParams_setMethod_r(ctx_, params, GEOS_MAKE_VALID_STRUCTURE);
  GEOSMakeValidParams_setKeepCollapsed_r(ctx_, params, 0);
  GEOSGeometry* fixed = GEOSMakeValidWithParams_r(ctx_, g, params);
  GEOSMakeValidParams_destroy_r(ctx_, params);
  return own(fixed, "make valid");
}

// Null passes through unchanged. After a repair the input is destroyed on return, so raw pointers
// taken from it earlier are dead.
GeomPtr GeosContext::valid_or_repaired(GeomPtr g) const {
  if (!g || is_valid(g.get())) return g;
  return repaired_keep_structure(g.get());
}

// With 16 segments per quarter, a point becomes a polygon of 64 sides. A negative width shrinks a
// polygon, possibly to nothing.
GeomPtr GeosContext::buffer(const GEOSGeometry* g, double width, int quadsegs) const {
  return own(GEOSBuffer_r(ctx_, g, width, quadsegs), "buffer");
}

// The limit is a multiple of the width: at width 2 and limit 5 a corner's tip may lie up to 10
// from its vertex. A right angle needs only 2.83 and stays sharp, while much sharper corners are
// cut off.
GeomPtr GeosContext::buffer_flat_mitre(const GEOSGeometry* g, double width, double mitre_limit, int quadsegs) const {
  return own(GEOSBufferWithStyle_r(ctx_, g, width, quadsegs, GEOSBUF_CAP_FLAT, GEOSBUF_JOIN_MITRE, mitre_limit),
             "buffer");
}

}  // namespace lw
