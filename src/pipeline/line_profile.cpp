/*
 * Turns the main feature's line into a long profile. The vertices are resampled along the line,
 * each sample gets a height from the ground model, and the resulting 3-D points feed the drawing,
 * the text report and the chart. The summary figures are computed once from those points and
 * shared by report and chart, so distances and heights stay matched by index. Bad input is refused
 * before the drawing is touched; the report is written before the chart is rendered.
 */
#include "pipeline/line_profile.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "common/failure_text.h"
#include "common/files.h"
#include "common/local_time.h"
#include "common/name_fit.h"
#include "common/numbers.h"
#include "drawing/dxf_name_fit.h"
#include "common/unicode.h"
#include "drawing/line_sampling.h"
#include "pipeline/mode_phases.h"
#include "pipeline/run_context.h"
#include "terrain/ground_model.h"

namespace lw {

namespace {

// The column widths 5, 18, 12, 12 and 10 must equal those of the heading in line_report_text, or
// the table no longer lines up.
std::string table_row(long long stt, double dist, const XYZ& p) {
  return pad_right(int_text(stt), 5) + " | " + pad_right(fixed_text(dist, 2), 18) + " | " +
         pad_right(fixed_text(p.x, 2), 12) + " | " + pad_right(fixed_text(p.y, 2), 12) + " | " +
         pad_right(fixed_text(p.z, 2), 10);
}

}  // namespace

// Walks the points once, adding up plan and sloping lengths. For (0,0,10), (30,40,20), (60,80,15)
// the distances are 0, 50, 100, the 3-D length is about 101.24, the rise is 5 and the slope is 10
// %. An empty list gives all zeros and no distances.
ProfileFigures profile_figures(const XYZList& pts) {
  ProfileFigures f;
  if (pts.empty()) return f;
  f.z_min = f.z_max = pts[0].z;
  // The first point's distance is entered here because the loop skips it after the height check;
  // this keeps exactly one distance per point.
  f.distances.push_back(0.0);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    f.z_min = std::min(f.z_min, pts[i].z);
    f.z_max = std::max(f.z_max, pts[i].z);
    if (i == 0) continue;
    const double d2d = std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    const double dz = pts[i].z - pts[i - 1].z;
    f.length_3d += std::sqrt(d2d * d2d + dz * dz);
    f.length_2d += d2d;
    f.distances.push_back(f.length_2d);
  }
  f.rise = std::abs(pts.back().z - pts.front().z);
  // Uses the full height range, not the end-to-end rise, so a line that climbs and returns still
  // shows a slope. The plan length must be above zero; build_line_profile refuses a line without
  // length first.
  f.slope_percent = (f.z_max - f.z_min) / f.length_2d * 100.0;
  return f;
}

// The figures must come from the same points, since each row reads its distance by the point's
// index.
std::string line_report_text(const std::string& name, const std::string& now, const XYZList& pts,
                             const ProfileFigures& f, std::string_view eol) {
  std::string out;
  auto line = [&](const std::string& s) {
    out += s;
    out += eol;
  };
  line("--- BÁO CÁO CHI TIẾT TUYẾN 3D: " + name + " ---");
  line("Ngày thực hiện: " + now);
  line("");
  line("I. THÔNG SỐ TỔNG QUÁT:");
  line("- Chiều dài thực tế (3D): " + fixed_text(f.length_3d, 2) + " m");
  line("- Cao độ lớn nhất: " + fixed_text(f.z_max, 2) + " m");
  line("- Cao độ nhỏ nhất: " + fixed_text(f.z_min, 2) + " m");
  line("- Chênh cao đầu cuối: " + fixed_text(f.rise, 2) + " m");
  line("- Độ dốc trung bình: " + fixed_text(f.slope_percent, 2) + " %");
  line("");
  line("II. DỮ LIỆU CAO ĐỘ CHI TIẾT DỌC TUYẾN:");
  out += pad_right("STT", 5) + " | " + pad_right("Khoảng cách (m)", 18) + " | " + pad_right("X (m)", 12) + " | " +
         pad_right("Y (m)", 12) + " | " + pad_right("Z (m)", 10);
  out += eol;
  out += std::string(70, '-');
  for (std::size_t i = 0; i < pts.size(); ++i) {
    // The line end goes before each row, which closes the dashed line and leaves nothing after the
    // last row. Row numbers start at 0.
    out += eol;
    out += table_row(static_cast<long long>(i), f.distances[i], pts[i]);
  }
  return out;
}

namespace {

// Heights of the samples: linear on the ground's triangulation, the nearest
// sample's height outside it. Posts the run's error and returns false when
// the ground cannot be triangulated.
bool profile_heights(RunContext& run, const XYList& samples, XYZList& out) {
  try {
    const GroundModel ground(run.pts_3d_local);
    const std::vector<double> z = ground.linear_then_nearest(samples);
    out.clear();
    out.reserve(samples.size());
    // Heights come back in sample order, so plan position and height are paired by index.
    for (std::size_t i = 0; i < samples.size(); ++i) out.push_back({samples[i].x, samples[i].y, z[i]});
    run.log("--- Đã hoàn thành trích xuất trắc dọc tuyến ---");
    return true;
  } catch (const std::exception& e) {
    run.error("Lỗi nội suy cao độ: " + failure_text(e));
    return false;
  }
}

}  // namespace

// Failed heights end the run with the error already posted, while a line without length or an
// empty picture throws.
StepEnd build_line_profile(RunContext& run) {
  XYList node_list;
  for (const XY& v : feature_line_vertices(run.geom_b)) node_list.push_back(run.tr(v));
  // A line too long to sample every metre is refused before anything of it
  // is made.
  check_line_samples(node_list, run.name_b);
  const XYList dense_line_coords = resample_line(node_list, 1.0);
  run.log("--- Đang lấy mẫu trắc dọc cho " + int_text(static_cast<long long>(dense_line_coords.size())) + " điểm ---");

  XYZList final_3d_line;
  if (!profile_heights(run, dense_line_coords, final_3d_line)) return StepEnd::end_run;

  // A line whose vertices all lie at one place has no profile: refused
  // before anything is drawn or written.
  if (cumulative_distances(node_list).back() <= 0.0)
    throw std::runtime_error("tuyến \"" + run.name_b + "\" có chiều dài mặt bằng bằng 0, không lập được trắc dọc");

  const std::string l_road = fit_dxf_name("3D-LINE_3D_", run.request.namemask, "");
  run.doc->add_layer(l_road, 4);
  // With fewer than two points there is nothing to join: the layer stays, but no polyline, report
  // or chart is made, and the run goes on.
  if (final_3d_line.size() < 2) return StepEnd::go_on;
  run.msp().add_polyline3d(final_3d_line, false, {.layer = l_road});

  const ProfileFigures figures = profile_figures(final_3d_line);
  const std::string now = format_local_time(std::time(nullptr), "%d/%m/%Y %H:%M:%S");
  // A report or picture of that name already there (another build's) is
  // kept: the run's own take free names beside it.
  const fs::path report_path = write_file_unique(
      run.output_folder() / path_from_utf8(fit_file_name("_LINE_REPORT_", run.request.namemask, ".txt")),
      line_report_text(run.name_b, now, final_3d_line, figures, text_line_end()));
  // Taken from the path actually written, since a name already in use makes the file land under
  // another one; the closing message must name the real file.
  const std::string report_filename = path_to_utf8(report_path.filename());

  ProfileChart chart;
  chart.title = "Trắc dọc tuyến: " + run.name_b;
  chart.x_label = "Khoảng cách tích lũy (m)";
  chart.y_label = "Cao độ (m)";
  chart.distances = figures.distances;
  for (const XYZ& p : final_3d_line) chart.heights.push_back(p.z);
  // Starting the fill 2 below the lowest height keeps a visible band under the lowest point; a
  // profile from 10 to 20 is filled from 8.
  chart.fill_base = figures.z_min - 2.0;
  const std::string png = run.window.render_profile_chart(chart);
  // An empty result means the chart could not be drawn. The report is already on disk by now and
  // stays there.
  if (png.empty()) throw std::runtime_error("không vẽ được biểu đồ trắc dọc");
  write_file_unique(run.output_folder() / path_from_utf8(fit_file_name("_PROFILE_", run.request.namemask, ".png")), png);

  run.window.show_info("Hoàn thành", "Đã xuất báo cáo và bảng cao độ chi tiết!\nFile: " + report_filename);
  return StepEnd::go_on;
}

}  // namespace lw
