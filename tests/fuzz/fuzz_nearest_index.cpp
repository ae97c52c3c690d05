// The nearest-point index against a full scan: same answer (ties to the
// lowest index) for points and queries made from the input, small integers
// (many exact ties) and raw doubles (anything, non-finite values included).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz_check.h"
#include "terrain/nearest_index.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  bool more() const { return n > 0; }
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  double value(bool raw) {
    if (!raw) return static_cast<double>(static_cast<int8_t>(byte())) * 0.5;
    double v = 0;
    uint8_t b[8] = {};
    for (auto& c : b) c = byte();
    std::memcpy(&v, b, sizeof v);
    return v;
  }
};

std::ptrdiff_t brute(const lw::XYList& pts, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return -1;
  std::ptrdiff_t best_k = -1;
  double best = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < pts.size(); ++k) {
    if (!std::isfinite(pts[k].x) || !std::isfinite(pts[k].y)) continue;
    const double d = (pts[k].x - x) * (pts[k].x - x) + (pts[k].y - y) * (pts[k].y - y);
    if (d < best || (best_k < 0 && d == best)) {
      best = d;
      best_k = static_cast<std::ptrdiff_t>(k);
    }
  }
  return best_k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t mode = in.byte();
  const bool raw = mode & 1;
  const size_t count = 1 + (in.byte() | (in.byte() << 8)) % 2000;
  lw::XYList pts;
  for (size_t k = 0; k < count && in.more(); ++k) pts.push_back({in.value(raw), in.value(raw)});
  const lw::NearestIndex index(pts);
  // Queries: the rest of the input, spread further out by the mode's scale.
  const double scale = std::ldexp(1.0, (mode >> 1) % 40);
  while (in.more()) {
    const double x = in.value(raw) * (raw ? 1.0 : scale), y = in.value(raw) * (raw ? 1.0 : scale);
    FUZZ_CHECK(index.nearest(x, y) == brute(pts, x, y));
  }
  return 0;
}
