// The KML reader over any bytes: never throws, and every feature it gives is
// well formed and on the globe, its holes too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "site_input/kml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const lw::KmlReadResult r = lw::read_kml_bytes(bytes);
  if (r.error) FUZZ_CHECK(r.error->size() < 2000);
  for (const lw::KmlFeature& f : r.features) {
    for (const lw::XY& p : f.coords) FUZZ_CHECK(std::fabs(p.x) <= 180.0 && std::fabs(p.y) <= 90.0);
    switch (f.kind) {
      case lw::GeomKind::Point:
        FUZZ_CHECK(f.coords.size() == 1);
        break;
      case lw::GeomKind::LineString:
        FUZZ_CHECK(f.coords.size() >= 2);
        break;
      case lw::GeomKind::Polygon:
        FUZZ_CHECK(f.coords.size() >= 4 && f.coords.front() == f.coords.back());
        break;
    }
    // Only a polygon has holes, each a closed ring on the globe.
    FUZZ_CHECK(f.kind == lw::GeomKind::Polygon || f.holes.empty());
    for (const lw::XYList& hole : f.holes) {
      FUZZ_CHECK(hole.size() >= 4 && hole.front() == hole.back());
      for (const lw::XY& p : hole) FUZZ_CHECK(std::fabs(p.x) <= 180.0 && std::fabs(p.y) <= 90.0);
    }
  }
  // The coordinates parser on the raw bytes too.
  for (const lw::XY& p : lw::parse_kml_coordinates(bytes)) FUZZ_CHECK(std::fabs(p.x) <= 180.0 && std::fabs(p.y) <= 90.0);
  return 0;
}
