// The "3dRoad" phase: the road dialog, then the road of the main feature.
#include "pipeline/road_3d.h"

#include <cmath>
#include <exception>

#include "common/failure_text.h"
#include "common/numbers.h"
#include "drawing/line_sampling.h"
#include "drawing/dxf_name_fit.h"
#include "drawing/road_smoothing.h"
#include "pipeline/mode_phases.h"
#include "pipeline/run_context.h"
#include "terrain/ground_model.h"
#include "terrain/nearest_sample.h"

namespace lw {

// Blends each sample's height with the straight line between the first and last ground heights,
// then smooths the result. `cum_dist` needs an entry for each height. With ends at 10 and 20 over
// a length of 100, a sample at distance 50 on ground at 25 has an ideal height of 15 and blends to
// 0.7 * 15 + 0.3 * 25 = 18.
std::vector<double> road_design_heights(const std::vector<double>& z_raw, const std::vector<double>& cum_dist,
                                        double total_length, const std::string& mode) {
  if (mode != "optimize" || z_raw.empty()) return z_raw;
  const double z_start = z_raw.front(), z_end = z_raw.back();
  // A line without length gets a level grade instead of a division by zero.
  const double s_avg = total_length > 0 ? (z_end - z_start) / total_length : 0.0;
  std::vector<double> z_design(z_raw.size());
  for (std::size_t i = 0; i < z_raw.size(); ++i) {
    const double z_ideal = z_start + cum_dist[i] * s_avg;
    z_design[i] = 0.7 * z_ideal + 0.3 * z_raw[i];
  }
  return smooth_func(z_design, 9);
}

// Appends to the four edge lists together, so one index means the same sample in all four. It need
// not match the index in `road.center`, because skipped samples leave no gap.
void road_edges(RoadLines& road, const RoadParams& params, const NearestSampleIndex& ground,
                const std::function<void(std::size_t, std::size_t)>& on_sample) {
  const XYZList& c = road.center;
  const std::size_t n = c.size();
  const double w = params.width, m = params.slope;
  const bool center = params.pos == "center";
  for (std::size_t i = 0; i < n; ++i) {
    if (on_sample) on_sample(i, n);
    const XYZ& p = c[i];
    XY next;
    if (i + 1 < n) {
      next = {c[i + 1].x, c[i + 1].y};
    } else if (i > 0) {
      // The last sample has no successor, so the previous step is mirrored through it: after (0,0)
      // and (1,0) the assumed next point is (2,0).
      next = {p.x + (p.x - c[i - 1].x), p.y + (p.y - c[i - 1].y)};
    } else {
      // A lone sample gets itself as next point, so its length is zero and it is skipped below.
      next = {p.x, p.y};
    }
    const double ddx = next.x - p.x, ddy = next.y - p.y;
    const double len = std::hypot(ddx, ddy);
    // Without this test, coincident samples would divide by zero and put NaN into the edges.
    if (len == 0.0) continue;
    // Unit normal to the left of travel: a step along +x gives (0, 1).
    const double nx = -ddy / len, ny = ddx / len;
    XYZ pl, pr;
    // With "center", a width of 6 puts the edges 3 to each side. With any other position the line
    // itself is the left edge and the whole width lies to its right.
    if (center) {
      pl = {p.x + nx * w / 2, p.y + ny * w / 2, p.z};
      pr = {p.x - nx * w / 2, p.y - ny * w / 2, p.z};
    } else {
      pl = p;
      pr = {p.x - nx * w, p.y - ny * w, p.z};
    }
    road.pave_left.push_back(pl);
    road.pave_right.push_back(pr);
    // Both searches start at the pavement edge and head away from the road, hence the negated
    // normal on the right.
    const DaylightPoint dl = find_daylight(pl, {nx, ny}, m, ground);
    const DaylightPoint dr = find_daylight(pr, {-nx, -ny}, m, ground);
    road.day_left.push_back(dl.point);
    road.day_right.push_back(dr.point);
    // Each missed side adds one, so a sample can add 0, 1 or 2.
    road.fallback_points += !dl.found + !dr.found;
  }
}

namespace {

// A line of fewer than two points cannot stand as a polyline; it is left out.
void add_line(RunContext& run, const XYZList& pts, const std::string& layer) {
  if (pts.size() < 2) return;
  run.msp().add_polyline3d(pts, false, {.layer = layer});
}

// Draws as it goes and lets exceptions escape to build_road_3d, so lines added before a failure
// stay in the drawing.
void design_road(RunContext& run, const RoadParams& res) {
  const KmlFeature& feature = run.geom_b;
  const std::string& road_name = run.name_b;
  run.log("Bắt đầu thiết kế đường: " + road_name + " (" + res.pos + ")");

  const std::string l_center = fit_dxf_name("3D-ROAD_CENTER_", run.request.namemask, "");
  const std::string l_pave = fit_dxf_name("3D-ROAD_PAVE_", run.request.namemask, "");
  const std::string l_day = fit_dxf_name("3D-ROAD_DAYLIGHT_", run.request.namemask, "");
  run.doc->add_layer(l_center, 1);
  run.doc->add_layer(l_pave, 2);
  run.doc->add_layer(l_day, 3);

  XYList line_local;
  for (const XY& v : feature_line_vertices(feature)) line_local.push_back(run.tr(v));
  // A line too long to sample every metre is refused before it is sampled.
  check_line_samples(line_local, road_name);
  const std::vector<double> node_dist = cumulative_distances(line_local);
  const double total_L = node_dist.back();

  const XYList lx_ly = resample_line(line_local, 1.0);
  const std::vector<double> cum_dist = cumulative_distances(lx_ly);

  run.status("Đang trích xuất cao độ địa hình...");
  // Centre heights are interpolated from this model, while the daylight search further down uses a
  // nearest-sample index over the same ground points.
  const GroundModel ground(run.pts_3d_local);
  const std::vector<double> z_raw = ground.linear_then_nearest(lx_ly);

  if (res.mode == "optimize") run.status("Đang tối ưu hóa độ dốc đường...");
  const std::vector<double> z_final = road_design_heights(z_raw, cum_dist, total_L, res.mode);

  RoadLines road;
  road.center.reserve(lx_ly.size());
  for (std::size_t i = 0; i < lx_ly.size(); ++i) road.center.push_back({lx_ly[i].x, lx_ly[i].y, z_final[i]});
  add_line(run, road.center, l_center);

  const NearestSampleIndex fast_alt_lookup(run.pts_3d_local);
  road_edges(road, res, fast_alt_lookup, [&](std::size_t i, std::size_t n) {
    if (i % 100 == 0) run.status("Dựng mô hình: " + int_text(static_cast<long long>(i)) + "/" +
                                 int_text(static_cast<long long>(n)) + "...");
  });
  if (road.fallback_points > 0)
    run.log("Cảnh báo: đường " + road_name + " có " + int_text(road.fallback_points) +
            " điểm chân taluy không gặp mặt đất trong phạm vi tìm kiếm; tại đó chân taluy lấy tạm điểm cách mép "
            "đường 2 m, ở cao độ mép đường.");

  run.status("Làm mịn chân taluy...");
  // Only the daylight lines are smoothed; the pavement edges are drawn as computed.
  const XYZList d_l_final = final_smooth_3d(road.day_left, 13);
  const XYZList d_r_final = final_smooth_3d(road.day_right, 13);

  add_line(run, road.pave_left, l_pave);
  add_line(run, road.pave_right, l_pave);
  add_line(run, d_l_final, l_day);
  add_line(run, d_r_final, l_day);
  run.log("--- Đã hoàn thành đường 3D: " + road_name + " ---");
}

}  // namespace

// Returns `go_on` on each path: a cancelled dialog draws nothing, and a standard exception is
// posted and recorded against the feature, so the run still reaches its later steps.
StepEnd build_road_3d(RunContext& run) {
  try {
    const std::optional<RoadParams> res = run.window.ask_road_params();
    if (!res) return StepEnd::go_on;
    design_road(run, *res);
  } catch (const std::exception& e) {
    run.error("Lỗi dựng đường 3D: " + failure_text(e));
    run.feature_failed(run.name_b, "không dựng được đường 3D");
  }
  return StepEnd::go_on;
}

}  // namespace lw
