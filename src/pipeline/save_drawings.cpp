#include "pipeline/save_drawings.h"

#include "common/files.h"
#include "common/name_fit.h"
#include "dxf/document.h"

namespace lw {

void start_drawings(RunContext& run) {
  run.doc = std::make_unique<dxf::Document>();
  run.doc2 = std::make_unique<dxf::Document>();
  run.log("Đang vẽ sơ đồ 2D dựa trên các hình đã vẽ trong kml: (Phun tên lô/ diện tích + vẽ vòng tròn Kỹ thuật)...");
}

void save_result_drawings(RunContext& run) {
  const std::string tail = "_" + run.adaptiveinfo + ".dxf";
  run.dfx_filename = fit_file_name("3D_Result_" + run.mode() + "_", run.request.namemask, tail);
  run.dfx2d_filename = fit_file_name("2D_Result_" + run.mode() + "_", run.request.namemask, tail);
  // Drawings of those names already there (another build's) are kept: the
  // run's own take free names beside them, and the names are the ones
  // written.
  run.out_dxf = run.doc->save_new(run.output_folder() / path_from_utf8(run.dfx_filename));
  run.dfx_filename = path_to_utf8(run.out_dxf.filename());
  run.out_dxf2d = run.doc2->save_new(run.output_folder() / path_from_utf8(run.dfx2d_filename));
  run.dfx2d_filename = path_to_utf8(run.out_dxf2d.filename());
}

}  // namespace lw
