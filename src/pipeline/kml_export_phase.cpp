// The KML step of a run: the run's records handed to the KML writer.
#include "pipeline/kml_export.h"
#include "pipeline/mode_phases.h"

namespace lw {

KmlExportInput kml_export_input(const RunContext& run) {
  KmlExportInput in;
  in.mode = run.mode();
  in.namemask = run.request.namemask;
  in.timemask = run.request.timemask;
  in.output_folder = run.output_folder();
  in.kml_path = run.request.kml_path;
  in.to_geo = [&run](double x, double y) { return run.to_geo(x, y); };
  if (in.mode == "contour") {
    for (const auto& [clean_id, record] : run.surface.fatherof_all_plots_data) {
      KmlContourFeature f;
      f.clean_id = clean_id;
      if (record.contour_cs) f.contours = &*record.contour_cs;
      in.features.push_back(std::move(f));
    }
  }
  return in;
}

void export_kml(RunContext& run) {
  const KmlExportInput in = kml_export_input(run);
  write_kml_files(in, [&run](const std::string& kind, const std::string& text) { run.post(kind, text); });
}

}  // namespace lw
