// The elevation text reader over any bytes: never throws, gives three lists
// of one length with points on the globe and finite heights, and logs one
// short line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "site_input/elevation_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int lines = 0;
  std::size_t longest = 0;
  const lw::ElevationPoints pts = lw::read_elevation_text_bytes(bytes, [&](const std::string& t) {
    ++lines;
    longest = std::max(longest, t.size());
  });
  FUZZ_CHECK(lines == 1);
  FUZZ_CHECK(longest < 600);  // a bad field is quoted cut
  FUZZ_CHECK(pts.lons.size() == pts.alts.size() && pts.lats.size() == pts.alts.size());
  for (std::size_t i = 0; i < pts.alts.size(); ++i) {
    FUZZ_CHECK(std::fabs(pts.lats[i]) <= 90.0 && std::fabs(pts.lons[i]) <= 180.0);
    FUZZ_CHECK(std::isfinite(pts.alts[i]));
  }
  return 0;
}
