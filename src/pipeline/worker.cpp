#include "pipeline/worker.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "common/failure_text.h"
#include "common/files.h"
#include "common/text_excerpt.h"

#include "pipeline/area_statistics.h"
#include "pipeline/failure_report.h"
#include "pipeline/local_frame.h"
#include "pipeline/mode_phases.h"
#include "pipeline/plan_2d.h"
#include "pipeline/run_context.h"
#include "pipeline/save_drawings.h"

namespace lw {

namespace {

// Step 3: the phases of the run's mode.
StepEnd run_mode_phases(RunContext& run) {
  const std::string& mode = run.mode();
  if (mode == "contour" || mode == "auto_route") {
    if (ask_surface_questions(run) == StepEnd::end_run) return StepEnd::end_run;
    for (const KmlFeature* f : run.active_features) {
      run.name_b = f->name;
      run.geom_b = *f;
      run.dest_b = f->description;
      run.feature_work(f->name, [&] {
        if (!build_surface_model(run, *f)) {
          run.feature_failed(f->name, "không dựng được bề mặt 3D");
          return;
        }
        if (mode == "contour" && adaptive_terraces_chosen(run)) {
          try {
            cut_adaptive_terraces(run, *f);
          } catch (const std::exception& e) {
            run.error(terrace_failure_message(e, f->name));
            run.feature_failed(f->name, "không cắt được băng thích ứng");
          }
        }
      });
    }
    return StepEnd::go_on;
  }
  if (mode == "3dRoad") return build_road_3d(run);
  if (mode == "line") return build_line_profile(run);
  if (mode == "generate_straight_rows") {
    if (plant_straight_rows(run) == StepEnd::end_run) return StepEnd::end_run;
    write_planting_reports(run);
  }
  return StepEnd::go_on;
}

// How many selected features the failed ones are out of: the loops of
// "contour", "auto_route" and "generate_straight_rows" run over the
// selection, "3dRoad" and "line" over the main feature.
std::size_t features_worked_on(const RunContext& run) {
  const std::string& mode = run.mode();
  if (mode == "contour" || mode == "auto_route" || mode == "generate_straight_rows") return run.active_features.size();
  return 1;
}

// The closing message of a run in which selected features failed: which,
// why in a few words, that the files of the others were written, and what to
// do. At most 20 features are named; the rest are counted.
std::string failed_features_summary(const RunContext& run) {
  const auto& failed = run.failed_features();
  const std::size_t total = std::max(features_worked_on(run), failed.size());
  std::string text = "Tác vụ đã chạy xong nhưng " + std::to_string(failed.size()) + "/" + std::to_string(total) +
                     " đối tượng được chọn bị lỗi, không có đủ kết quả:";
  constexpr std::size_t kNamed = 20;
  for (std::size_t i = 0; i < failed.size() && i < kNamed; ++i) {
    text += "\n- " + text_excerpt(failed[i].name);
    if (!failed[i].why.empty()) text += ": " + failed[i].why;
  }
  if (failed.size() > kNamed) text += "\n- ... và " + std::to_string(failed.size() - kNamed) + " đối tượng khác";
  text += failed.size() < total ? "\nCác file của những đối tượng còn lại đã được ghi (File: " + run.dfx_filename + ")."
                                : "\nCác file đã được ghi với phần làm được (File: " + run.dfx_filename + ").";
  text += "\nXem các thông báo lỗi trong nhật ký, sửa dữ liệu (đối tượng trong KML, file cao độ, mã EPSG hoặc thông "
          "số) rồi chạy lại cho các đối tượng này.";
  return text;
}

// Steps 1 to 7. Returns false when the run ended early.
bool run_steps(RunContext& run) {
  if (build_local_frame(run) == StepEnd::end_run) return false;
  start_drawings(run);
  draw_plan_2d(run);
  if (run_mode_phases(run) == StepEnd::end_run) return false;
  save_result_drawings(run);
  write_area_statistics(run);
  // A run in which selected features failed says so in its closing message
  // (step 8) instead of a success box.
  if (run.failed_features().empty())
    run.window.show_info("Thành công", "Đã xuất file báo cáo và 3D hoàn chỉnh!\nFile: " + run.dfx_filename);
  if (run.mode() == "contour" || run.mode() == "generate_straight_rows") export_kml(run);
  return true;
}

}  // namespace

std::string terrace_failure_message(const std::exception& e, const std::string& name_b) {
  return "\nLỗi : " + failure_report(e, "Không cắt được băng thích ứng cho " + text_excerpt(name_b) + ".");
}

namespace {

// The project folder the confirmation made for this run, removed again when
// the run ends with nothing in it (a cancelled question, an unknown EPSG
// code): no empty folder is left beside the KML. A folder that stood there
// before the run, or holds anything, stays.
class EmptyFolderSweep {
 public:
  explicit EmptyFolderSweep(const BuildRequest& r) : made_(r.output_folder_made), folder_(r.output_folder) {}
  ~EmptyFolderSweep() {
    if (!made_ || folder_.empty()) return;
    std::error_code ec;
    const fs::path dir = path_from_utf8(folder_);
    if (fs::is_directory(fs::symlink_status(dir, ec)) && fs::is_empty(dir, ec) && !ec) fs::remove(dir, ec);
  }
  EmptyFolderSweep(const EmptyFolderSweep&) = delete;
  EmptyFolderSweep& operator=(const EmptyFolderSweep&) = delete;

 private:
  bool made_;
  std::string folder_;
};

}  // namespace

void worker_build_3d(WindowPort& window, BuildRequest request) {
  const EmptyFolderSweep sweep(request);
  // Messages posted before the run's state exists (or when it cannot be
  // made) go straight to the window.
  std::unique_ptr<RunContext> run;
  try {
    run = std::make_unique<RunContext>(window, std::move(request));
    if (!run_steps(*run)) {
      // An early end. The window restores its normal cursor on a "done" or
      // "error" message; a step that ended the run without one gets a plain
      // closing message so that no busy cursor is left behind.
      if (!run->last_post_ends_task()) run->done("Hủy bỏ: Đã dừng tác vụ.");
      return;
    }
  } catch (const std::exception& e) {
    // A failed run ends with its error alone: no completion message follows.
    // The library's own words, if any, go to the log first; the box reads
    // plain words.
    if (const std::string detail = failure_detail(e); !detail.empty())
      window.post("log", "Chi tiết kỹ thuật: " + detail);
    window.post("error", "Lỗi luồng phụ: " + failure_text(e));
    return;
  } catch (...) {
    window.post("error", "Lỗi luồng phụ: lỗi không xác định");
    return;
  }
  if (run->failed_features().empty())
    run->done("--- ĐÃ HOÀN THÀNH TÁC VỤ ---");
  else
    run->error(failed_features_summary(*run));
}

}  // namespace lw
