/*
 * Cuts one feature's ground into benches at a fixed height step and reports them. The per-feature
 * entry point checks the run's answers, then passes the fine grid, its contour engine and the plot
 * polygon left in the surface state to the cutter, so the feature's surface must be built first.
 * The cutter traces two contours per level, holds all lines in memory while it weighs them against
 * the drawing budget, and adds them to the drawing only after the last level. Its result then
 * feeds the text report. Refusals travel as TerrainError and end as one error message for the
 * feature.
 */
#include "pipeline/terrace_lines.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "common/failure_text.h"
#include "common/local_time.h"
#include "common/name_fit.h"
#include "common/numbers.h"
#include "common/unicode.h"
#include "drawing/dxf_name_fit.h"
#include "drawing/plane_contours.h"
#include "pipeline/surface_model.h"
#include "pipeline/terrace_report.h"

namespace lw {

// The engine must trace the same ground as `grid`: lines come from the engine, while the height
// range and areas come from the grid's nodes. Throws TerrainError on a bad interval or ratio, too
// many levels or too much drawing, in each case before anything is added to `msp`.
TerraceLineCut cut_terrace_lines(const GeosContext& geos, const TerrainGrid& grid, ContourTracer& engine,
                                 const GEOSGeometry* plot, const XYList& outline, double interval, double ratio,
                                 dxf::Space& msp, std::string_view layer, const std::string& plot_name,
                                 double budget) {
  // The finite test also rejects NaN and infinity, so the division by the interval below is
  // defined.
  if (!std::isfinite(interval) || !(interval > 0.0))
    throw TerrainError("khoảng cách tầng phải lớn hơn 0: " + num_text(interval));
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. A ratio
  // strictly between 0 and 1 keeps each inner level above its own level and below the next one.
  if (!(ratio > 0.0 && ratio < 1.0)) throw TerrainError("tỷ lệ băng phẳng phải nằm giữa 0 và 1: " + num_text(ratio));
  TerraceLineCut out;
  // The ground inside the plot: the fine grid's nodes inside the outline
  // and outside the plot's holes.
  std::vector<XYList> holes;
  if (plot && geos.type_id(plot) == GEOS_POLYGON) {
    const int n = GEOSGetNumInteriorRings_r(geos.handle(), plot);
    // GEOS keeps ownership of an interior ring, so the pointer is only read for its coordinates
    // and must not be destroyed.
    for (int i = 0; i < n; ++i) holes.push_back(geos.coords(GEOSGetInteriorRingN_r(geos.handle(), plot, i)));
  }
  // A copy is masked because the caller's grid must keep its heights outside the plot.
  TerrainGrid inside = grid;
  mask_outside(inside, outline, holes);
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (double z : inside.z) {
    if (std::isnan(z)) continue;
    low = std::min(low, z);
    high = std::max(high, z);
  }
  // With no node left inside the plot the result is empty, and `low` and `high` keep their initial
  // values.
  if (!std::isfinite(low)) return out;
  out.low = low;
  out.high = high;
  // Rounding up keeps every level below the highest node. With low 10, high 14.5 and interval 2,
  // 2.25 becomes 3 and the levels are 10, 12 and 14; with high 14 the count is 2 and no level
  // falls on the top itself. Level ground gives 0 and so no benches.
  const double count = std::ceil((high - low) / interval);
  // Tested while the count is still a double, since converting a huge value to an integer further
  // down would be undefined.
  if (count > kMaxContourLevels)
    throw TerrainError("khoảng cách tầng " + num_text(interval) + "m quá nhỏ so với chênh cao " +
                       fixed_text(high - low, 2) + "m");
  const std::string refusal = level_drawing_refusal(plot_name, "khoảng cách tầng", interval, count,
                                                    ring_length(outline), kTerraceLineBytesPerMetre);
  if (!refusal.empty()) throw TerrainError(refusal);
  const double cell_area = grid.step * grid.step;
  // The lines are kept until the last level is cut and counted as they come:
  // past the bound nothing is drawn.
  const std::string layer_name(layer);
  std::vector<XYZList> lines;
  double bytes = 0.0;
  // Stores the pieces as 3-D lines at height `z`, adds their size to `bytes` and returns their
  // summed plan length, 0 for no pieces.
  auto keep = [&](const std::vector<GeomPtr>& pieces, double z) {
    double len = 0.0;
    for (const GeomPtr& p : pieces) {
      XYZList pts;
      for (const XY& q : geos.coords(p.get())) pts.push_back({q.x, q.y, z});
      bytes += polyline3d_bytes(pts.size(), layer_name);
      lines.push_back(std::move(pts));
      len += geos.length(p.get());
    }
    return len;
  };
  const long long levels = static_cast<long long>(count);
  for (long long k = 0; k < levels; ++k) {
    // Computed from `k` rather than by repeated addition, so rounding errors do not build up over
    // many levels.
    const double level = low + static_cast<double>(k) * interval;
    const double inner_level = level + ratio * interval;
    std::vector<GeomPtr> outer = get_all_contour_segments(geos, engine, level, plot, "snap");
    // A level with no outer edge makes no bench. Numbering follows the benches kept, so the
    // report's indices have no gaps.
    if (outer.empty()) continue;
    std::vector<GeomPtr> inner = get_all_contour_segments(geos, engine, inner_level, plot, "snap");
    TerraceLineBench b;
    b.index = static_cast<int>(out.benches.size()) + 1;
    b.level = level;
    b.outer_length = keep(outer, level);
    // The inner edge is traced at `inner_level` but drawn at `level`, which makes the bench flat:
    // with interval 2 and ratio 0.6, the contour of 13.2 is laid at height 12 beside the contour
    // of 12. An inner level above the ground's top may yield no line; the bench then stays with
    // inner length 0.
    b.inner_length = keep(inner, level);
    if (bytes > budget) {
      // Both edges' levels, in ascending order: L_0, L_0 + ratio * interval, L_1, ...
      std::vector<double> edges;
      for (long long e = 0; e < levels; ++e) {
        edges.push_back(low + static_cast<double>(e) * interval);
        edges.push_back(edges.back() + ratio * interval);
      }
      // Each level has two entries in `edges`, so after level index k the first 2 * (k + 1) are
      // done: 4 entries once k = 1 is traced.
      const double share =
          crossings_share(ContourTracer(inside).crossing_cells(edges), 2 * static_cast<std::size_t>(k + 1));
      throw TerrainError(level_drawing_stop(plot_name, "khoảng cách tầng", interval, static_cast<std::size_t>(k + 1),
                                            static_cast<std::size_t>(levels), bytes, budget, share));
    }
    // Bench area is estimated by counting nodes whose height lies from `level` up to but not
    // including `inner_level`, each standing for one grid cell. On a 2 m grid, 100 such nodes give
    // 400 m2.
    std::size_t nodes = 0;
    for (double z : inside.z)
      if (!std::isnan(z) && z >= level && z < inner_level) ++nodes;
    b.area = static_cast<double>(nodes) * cell_area;
    out.benches.push_back(b);
  }
  const dxf::Attribs on_layer{.layer = layer};
  for (const XYZList& pts : lines) msp.add_polyline3d(pts, false, on_layer);
  return out;
}

std::string terrace_line_report_filename(const std::string& mode, const std::string& name_b, double interval,
                                         double ratio) {
  // Interval and ratio are part of the name, so reports cut with different answers can be told
  // apart.
  return fit_file_name("REPORT_TERRACE_LINE_" + mode + "_", file_name_safe(name_b),
                       "_ti-" + num_text(interval) + "-r-" + num_text(ratio) + ".txt");
}

// `in.cut` is dereferenced without a test, so it must point to a cut that outlives the call. The
// closing line is appended without `line_end`.
std::string terrace_line_report_text(const TerraceLineReportInput& in, std::string_view line_end) {
  std::string out;
  auto line = [&](const std::string& text) {
    out += text;
    out += line_end;
  };
  const TerraceLineCut& cut = *in.cut;
  line("--- BÁO CÁO CẮT BĂNG THEO ĐỒNG MỨC ---");
  line("SƠ ĐỒ: " + kml_base(in.kml_path));
  line("Khu: " + one_line_text(in.name_b) + " | NGÀY: " + in.now);
  line(std::string(60, '='));
  line("- Khoảng cách tầng: " + num_text(in.interval) + " m");
  line("- Tỷ lệ băng phẳng: " + num_text(in.ratio));
  line("- Cao độ trong lô: " + fixed_text(cut.high, 2) + "m -> " + fixed_text(cut.low, 2) + "m");
  line("- Số băng: " + int_text(static_cast<long long>(cut.benches.size())));
  line(std::string(60, '-'));
  // The column widths here must match those of the bench rows below, or the table loses its
  // alignment.
  line("  " + pad_right("Băng", 8) + " " + pad_right("Cao độ", 10) + " " + pad_right("Mép ngoài(m)", 14) + " " +
       pad_right("Mép trong(m)", 14) + " " + pad_right("Diện tích(m2)", 14));
  for (const TerraceLineBench& b : cut.benches)
    line("  " + pad_right(int_text(b.index), 8) + " " + pad_right(fixed_text(b.level, 2), 10) + " " +
         pad_right(fixed_text(b.outer_length, 1), 14) + " " + pad_right(fixed_text(b.inner_length, 1), 14) + " " +
         pad_right(fixed_text(b.area, 1), 14));
  line(std::string(60, '='));
  out += "--- KẾT THÚC BÁO CÁO ---";
  return out;
}

fs::path write_terrace_line_report(const fs::path& folder, const std::string& mode, const TerraceLineReportInput& in) {
  return write_file_unique(folder / path_from_utf8(terrace_line_report_filename(mode, in.name_b, in.interval, in.ratio)),
                           terrace_line_report_text(in, text_line_end()));
}

// Does nothing unless the mode is "contour" and the terrace-line option was accepted with its
// parameters. Failures of the cut or the report are caught here, so the caller can go on with the
// next feature.
void cut_terrace_lines_for_feature(RunContext& run) {
  SurfaceState& st = run.surface;
  if (run.mode() != "contour" || !st.is_create_terrace_line || !st.terrace_line_params) return;
  run.log(run.name_b + " : Đang khởi tạo thuật toán cắt mặt bằng theo đồng mức");
  const std::string layer = fit_dxf_name("3D-TERRACE_LINE_", st.clearn_selected_name, "");
  // Taken before the cut so that the handler can tell whether this feature added entities to the
  // drawing.
  const std::size_t entities_before = run.msp().entity_count();
  try {
    if (!st.fine_engine) throw TerrainError("chưa có lưới cao độ chi tiết");
    const ContourParams& p = *st.terrace_line_params;
    const TerraceLineCut cut = cut_terrace_lines(run.geos, st.fine_grid, *st.fine_engine, st.p_poly.get(),
                                                 st.poly_pts, p.interval, p.ratio, run.msp(), layer,
                                                 "lô " + run.name_b);
    // The layer is made once the cut stands, so a refused cut leaves nothing.
    run.doc->add_layer(layer, 4);
    TerraceLineReportInput in{run.request.kml_path, run.name_b,
                              format_local_time(std::time(nullptr), "%d/%m/%Y %H:%M:%S"), p.interval, p.ratio, &cut};
    // The lines are already in the drawing at this point, so a failed write posts an error but
    // leaves them there.
    const fs::path target = write_terrace_line_report(run.output_folder(), run.mode(), in);
    run.log(" " + run.name_b + ": Đã hoàn thành cắt băng theo đồng mức.\nBáo cáo chi tiết: " +
            path_to_utf8(target.filename()));
  } catch (const std::exception& e) {
    // Lines drawn before a failure keep a layer of their own.
    if (run.msp().entity_count() > entities_before) run.doc->add_layer(layer, 4);
    run.error("Lỗi khi tạo cắt băng theo đồng mức: " + failure_text(e));
  }
}

}  // namespace lw
