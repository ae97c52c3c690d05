// The adaptive-terrace phase of a "contour" run for one feature: layers and
// the lifted outline, the zone partition, the floor cycles of each zone, the
// records and the terrace report, all under one failure handler.
#include <cmath>
#include <ctime>
#include <limits>

#include "common/local_time.h"
#include "common/numbers.h"
#include "drawing/dxf_name_fit.h"
#include "drawing/ridge_zones.h"
#include "pipeline/adaptive_terraces.h"
#include "pipeline/mode_phases.h"
#include "pipeline/terrace_report.h"
#include "pipeline/worker.h"

namespace lw {

namespace {

// Has no handler of its own: a throw from a step here goes up to cut_adaptive_terraces, and
// nothing here takes back the layers or the outline drawn by then. The report comes last because
// it needs the zone count, the floor records and the total length from the steps before it.
void run_feature_terraces(RunContext& run, const TerraceSettings& set) {
  SurfaceState& st = run.surface;
  const GeosContext& geos = run.geos;
  const GEOSContextHandle_t h = geos.handle();
  const std::string& name_b = run.name_b;
  const std::string& clean = st.clearn_selected_name;
  dxf::Document& doc = *run.doc;
  dxf::Space& msp = run.msp();
  auto post = [&run](const std::string& kind, const std::string& text) { run.post(kind, text); };

  // Layers and the outline lifted by the display offset.
  run.log("---" + name_b + ":  Đang khởi tạo layer-");
  doc.add_layer(fit_dxf_name("3D-TERRACE_ADAPTIVE_", clean, ""), 2);
  // The fitted name is kept in a variable because the outline must name exactly the layer that was
  // added; fitting may change a long name.
  const std::string l_bound = fit_dxf_name("3D-BOUNDARY_", clean, "");
  doc.add_layer(l_bound, 1);
  run.log(name_b + " : --- Đang vẽ đường Bao lô");
  if (!st.base_boundary_3d.empty()) {
    XYZList boundary_with_offset;
    boundary_with_offset.reserve(st.base_boundary_3d.size());
    // Only z is lifted: with the default offset of 3.0, a point at height 41.2 is drawn at 44.2,
    // its x and y unchanged.
    for (const XYZ& p : st.base_boundary_3d) boundary_with_offset.push_back({p.x, p.y, p.z + set.Z_OFFSET});
    msp.add_polyline3d(boundary_with_offset, true, dxf::Attribs{.layer = l_bound});
    run.log("Đã vẽ xong Layer Ranh giới cho " + name_b + "(có Offset cho taluy thích ứng)");
  }
  run.log(name_b + " : Đã vẽ xong bao lô, đang phân tầng");

  // The zones.
  GeomPtr clean_poly = geos.buffer(st.p_poly.get(), 0.01, 16);
  // The extremes are taken over the samples of the whole request, not just this plot, so they are
  // the same for each feature of a run. NaN heights are skipped.
  double z_max = -std::numeric_limits<double>::infinity(), z_min = std::numeric_limits<double>::infinity();
  for (double a : run.request.alts) {
    if (std::isnan(a)) continue;
    z_max = std::max(z_max, a);
    z_min = std::min(z_min, a);
  }
  // The engine is dereferenced for the partition scope just below, so a feature without a fine
  // grid has to stop here.
  if (!st.fine_engine) throw TerrainError("chưa có lưới cao độ chi tiết cho " + name_b);
  ZonePartitionScope zscope{geos, *st.fine_engine, msp, post, name_b, clean};
  std::vector<GeomPtr> sub_plots_list = generate_sub_plots_by_branchnew(zscope, clean_poly.get(), z_max, z_min, 1.0);
  const std::string n_zones = int_text(static_cast<long long>(sub_plots_list.size()));
  run.log("--- PHÂN LÔ HOÀN TẤT: Đã chia " + name_b + " thành " + n_zones + " vùng độc lập ---");
  run.log("Hãy kiểm tra các Layer 'SUB_PLOT_XX' trên bản vẽ trước khi chạy vẽ băng.");
  run.log("\n>>> ĐANG TỐI ƯU VÀ CẮT BĂNG TRÊN " + n_zones + " PHÂN KHU THUỘC " + name_b);

  // The callback supplies the model space and document that run.draw_text_on_path also wants, so
  // the zone code passes only text, path and sizes. It holds `run` by reference.
  TerraceScope tscope{geos, msp, post,
                      [&run](std::string_view text, const GEOSGeometry* path, const XY& start, double draw_z,
                             double char_h, double offset_h, std::string_view layer) {
                        run.draw_text_on_path(text, path, start, draw_z, char_h, offset_h, run.msp(), *run.doc, layer);
                      },
                      name_b, clean};
  // Handed to cut_all_zones as its last argument and then printed in the report as the total bench
  // length of the feature.
  double total_terrace_length = 0.0;
  const ZoneRecordMap all_plots_data =
      cut_all_zones(tscope, doc, set, sub_plots_list, st.fine_grid, run.pts_3d_local, total_terrace_length);

  // The records go onto the feature's own surface record.
  if (FeatureSurfaceRecord* record = st.find_record(st.clean_id)) record->alldata = all_plots_data;
  run.log("\n---" + name_b + " :  HOAN THANH: TAT CA CAC PHAN KHU DA DUOC XU LY ---");

  // The report.
  TerraceReportInput in;
  in.mode = run.mode();
  in.kml_path = run.request.kml_path;
  in.name_b = name_b;
  in.adaptiveinfo = run.adaptiveinfo;
  in.now = format_local_time(std::time(nullptr), "%d/%m/%Y %H:%M:%S");
  in.area_2d = geos.area(st.p_poly.get());
  in.z_max = z_max;
  in.z_min = z_min;
  in.w_bench = set.W_BENCH;
  in.angle_target = set.ANGLE_TARGET;
  in.total_terrace_length = total_terrace_length;
  in.n_zones = sub_plots_list.size();
  // Points at the local map, which lives until this function returns; the feature's surface record
  // holds its own copy.
  in.all_plots_data = &all_plots_data;
  // The log takes the name from the returned path, since a number is added when the plain name is
  // taken.
  const fs::path written = write_terrace_report(run.output_folder(), in);
  run.log(" " + name_b + ": Đã hoàn thành cắt băng.\nBáo cáo chi tiết: " + path_to_utf8(written.filename()));
}

}  // namespace

// Returns normally after a std::exception from the cutting, so the caller's loop goes on to the
// next feature. feature_failed records the feature, which makes the run close with the summary of
// failures instead of the success box. The settings and the info text are made before the try, so
// a failure there reaches the caller's handler instead.
void cut_adaptive_terraces(RunContext& run, const KmlFeature&) {
  if (!adaptive_terraces_chosen(run)) return;
  const TerraceSettings set(*run.surface.params);
  // Set before the cutting starts because the report takes it over as the last part of its file
  // name.
  run.adaptiveinfo = adaptive_info_text(*run.surface.params);
  try {
    run_feature_terraces(run, set);
  } catch (const std::exception& e) {
    run.error(terrace_failure_message(e, run.name_b));
    run.feature_failed(run.name_b, "không cắt được băng thích ứng");
  }
}

}  // namespace lw
