#include "pipeline/worker.h"

#include <exception>
#include <system_error>

#include "common/files.h"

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
      if (!build_surface_model(run, *f)) continue;
      if (mode == "contour" && adaptive_terraces_chosen(run)) {
        try {
          cut_adaptive_terraces(run, *f);
        } catch (const std::exception& e) {
          run.error(terrace_failure_message(e, f->name));
        }
      }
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

// Steps 1 to 7. Returns false when the run ended early.
bool run_steps(RunContext& run) {
  if (build_local_frame(run) == StepEnd::end_run) return false;
  start_drawings(run);
  draw_plan_2d(run);
  if (run_mode_phases(run) == StepEnd::end_run) return false;
  save_result_drawings(run);
  write_area_statistics(run);
  run.window.show_info("Thành công", "Đã xuất file báo cáo và 3D hoàn chỉnh!\nFile: " + run.dfx_filename);
  if (run.mode() == "contour" || run.mode() == "generate_straight_rows") export_kml(run);
  return true;
}

}  // namespace

std::string terrace_failure_message(const std::exception& e, const std::string& name_b) {
  return "\nLỗi : " + failure_report(e, "cut_adaptive_terraces (" + name_b + ")");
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
    window.post("error", std::string("Lỗi luồng phụ: ") + e.what());
    return;
  } catch (...) {
    window.post("error", "Lỗi luồng phụ: lỗi không xác định");
    return;
  }
  run->done("--- ĐÃ HOÀN THÀNH TÁC VỤ ---");
}

}  // namespace lw
