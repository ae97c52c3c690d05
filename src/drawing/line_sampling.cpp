/*
 * Samples polylines, counts the samples beforehand and sums distances along them.
 * line_sample_count repeats the per-segment rule of resample_line in floating point, so the two
 * must change together; check_line_samples turns that count into an error.
 */
#include "drawing/line_sampling.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/numbers.h"

namespace lw {

XYList resample_line(const XYList& nodes, double step) {
  XYList out;
  if (nodes.empty()) return out;
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
    const XY a = nodes[i], b = nodes[i + 1];
    const double s = std::hypot(b.x - a.x, b.y - a.y);
    // Rounding down keeps the spacing at `step` or wider on segments that long: 2.7 m at step 1
    // gives 2 samples 1.35 m apart.
    const long long n = std::max(1LL, static_cast<long long>(std::floor(s / step)));
    // j stops short of n because the segment's end is the next segment's start; only the last
    // vertex needs adding after the loop.
    for (long long j = 0; j < n; ++j) {
      const double f = static_cast<double>(j) / static_cast<double>(n);
      out.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
    }
  }
  out.push_back(nodes.back());
  return out;
}

double line_sample_count(const XYList& nodes, double step) {
  if (nodes.empty()) return 0.0;
  double n = 1.0;  // the last vertex
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
    const double s = std::hypot(nodes[i + 1].x - nodes[i].x, nodes[i + 1].y - nodes[i].y);
    // A double holds counts and infinities that the integer cast in resample_line could not take.
    if (!std::isfinite(s)) return INFINITY;
    n += std::max(1.0, std::floor(s / step));
  }
  return n;
}

void check_line_samples(const XYList& nodes, const std::string& name, double step) {
  const double n = line_sample_count(nodes, step);
  if (n <= kMaxLineSamples) return;
  double length = 0.0;
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
    length += std::hypot(nodes[i + 1].x - nodes[i].x, nodes[i + 1].y - nodes[i].y);
  const std::string length_text =
      std::isfinite(length) && length < 1e15 ? fixed_text(length / 1000.0, 0) + " km" : std::string("vô hạn");
  throw std::runtime_error("tuyến \"" + name + "\" dài " + length_text + " trong hệ tọa độ đã chọn, vượt giới hạn " +
                           fixed_text(kMaxLineSamples / 1000.0, 0) +
                           " km (một điểm lấy mẫu mỗi mét). Hãy kiểm tra các đỉnh của tuyến và hệ tọa độ (EPSG), "
                           "hoặc chia tuyến thành các đoạn ngắn hơn.");
}

std::vector<double> cumulative_distances(const XYList& pts) {
  std::vector<double> out;
  out.reserve(pts.size());
  double run = 0.0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    // The running sum makes the first entry 0 and the list non-decreasing.
    if (i > 0) run += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    out.push_back(run);
  }
  return out;
}

const XYList& feature_line_vertices(const KmlFeature& feature) {
  if (feature.coords.size() < 2)
    throw std::runtime_error("đối tượng \"" + feature.name + "\" không phải là đường: cần ít nhất 2 đỉnh");
  return feature.coords;
}

}  // namespace lw
