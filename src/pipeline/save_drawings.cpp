#include "pipeline/save_drawings.h"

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
  run.out_dxf = run.output_folder() / path_from_utf8(run.dfx_filename);
  run.out_dxf2d = run.output_folder() / path_from_utf8(run.dfx2d_filename);
  run.doc->save(run.out_dxf);
  run.doc2->save(run.out_dxf2d);
}

}  // namespace lw
