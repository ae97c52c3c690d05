// The route step of an "auto_route" run: after a feature's fine grid, the
// planner picks the route points in the picking window, the contour-following
// route search joins them, and each route comes into the 3-D drawing as one
// 3-D polyline on its own layer.
#include <exception>
#include <string>

#include "common/failure_text.h"
#include "common/text_excerpt.h"
#include "pipeline/mode_phases.h"
#include "routes/contour_route.h"
#include "routes/picking_map.h"

namespace lw {

void draw_route_scenarios(RunContext& run) {
  SurfaceState& st = run.surface;
  run.log("--- ĐANG KHỞI TẠO PHÓNG TUYẾN TỰ ĐỘNG ---");

  std::vector<NamedGeometry> parcels;
  parcels.reserve(run.parcel_data_met.size());
  for (const ParcelGeometry& p : run.parcel_data_met) parcels.push_back({p.name, p.geometry.get()});
  PickingMap map{st.fine_grid, site_overlay_marks(parcels, st.p_poly.get(), run.geos)};
  // A failure of the picking window ends the run.
  const XYList route_points = run.window.request_points_from_ui(map);

  if (route_points.size() < 2) {
    run.log("Người dùng đã hủy chọn điểm hoặc chọn sai. " + text_excerpt(run.name_b) + ": bỏ qua, không phóng tuyến.");
    return;
  }
  run.log("Đang tính toán 10 tuyến đường tối ưu dựa trên độ dốc...");
  std::optional<std::vector<RouteResult>> results;
  std::string failure;
  try {
    results = calculate_contour_path(route_points, st.fine_grid, st.p_poly.get(), run.geos,
                                     [&run](const std::string& text) { run.status(text); }, &failure);
  } catch (const std::exception& e) {
    results.reset();
    failure = failure_text(e);
  }
  if (!results) {
    // The feature goes without a route; the run goes on with the next one.
    if (failure.empty()) failure = "không tìm được tuyến";
    run.error("Lỗi phóng tuyến cho " + text_excerpt(run.name_b) + ": " + failure);
    run.feature_failed(run.name_b, "không tìm được tuyến");
    return;
  }
  for (std::size_t i = 0; i < results->size(); ++i) {
    const RouteResult& res = (*results)[i];
    const std::string layer_name = "3D-ROAD-SCENARIO-" + res.name;
    run.doc->add_layer(layer_name, static_cast<int>(i % 7) + 1);
    run.msp().add_polyline3d(res.path, false, {.layer = layer_name});
    run.log("Đã vẽ kịch bản: " + res.name);
    // On a steep slope the search may zigzag in short hairpins that the
    // smoothing turns into small loops: the planner is told, not the route
    // changed.
    if (const std::size_t crossings = count_self_crossings(res.path); crossings > 0)
      run.log("Cảnh báo: tuyến " + res.name + " của " + text_excerpt(run.name_b) + " tự cắt chính nó " +
              std::to_string(crossings) +
              " lần (tuyến gấp khúc răng cưa trên sườn dốc). Hãy chạy lại và chọn thêm điểm dọc theo tuyến "
              "mong muốn.");
  }
}

}  // namespace lw
