// The KML step of a run: the run's records handed to the KML writer.
#include "pipeline/kml_export.h"
#include "pipeline/mode_phases.h"
#include "pipeline/run_context.h"

namespace lw {

// Copies what the writer needs out of the run, choosing by mode: contour features, or planted
// plots with their row look. Any other mode leaves both lists empty.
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
      // The pointer aims into the run's record, so that record must stay in place and unchanged
      // while the input is used. It stays null when the record holds no contour set.
      if (record.contour_cs) f.contours = &*record.contour_cs;
      // A feature without terrace data is still added, with no zones, so its contours are not
      // lost.
      if (record.alldata) {
        for (const auto& [p_idx, zone] : *record.alldata) {
          KmlZone z{p_idx, {}};
          z.floors.reserve(zone.floors.size());
          for (const FloorRecord& fl : zone.floors)
            z.floors.push_back({fl.floor_idx, fl.z, fl.points_outer, fl.points_inner});
          f.zones.push_back(std::move(z));
        }
      }
      in.features.push_back(std::move(f));
    }
  } else if (in.mode == "generate_straight_rows") {
    // Without stored row parameters the struct defaults hold: width 2.0 and bed width 0, which
    // labels every row.
    if (const auto& p_row = run.planting.p_row) in.row_params = {p_row->kml_color, p_row->kml_width, p_row->bed_width};
    for (const PlantingBatchEntry& entry : run.planting.batch_results) {
      KmlPlot plot{entry.cid, entry.result.name, entry.result.center_gps, {}};
      plot.rows.reserve(entry.result.geoms.size());
      for (const PlantingRow& row : entry.result.geoms) plot.rows.push_back({row.coords, row.label});
      in.plots.push_back(std::move(plot));
    }
  }
  return in;
}

void export_kml(RunContext& run) {
  const KmlExportInput in = kml_export_input(run);
  write_kml_files(in, [&run](const std::string& kind, const std::string& text) { run.post(kind, text); });
}

}  // namespace lw
