#pragma once
// Records of the planting-row layout ("generate_straight_rows"): the
// parameters the planner gives once per run (`p_row`), the rows laid in each
// plot, each plot's figures (`batch_results`) and the run's grand totals.
// Filled by the row layout, read by the planting reports and the KML export.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry_types.h"

namespace lw {

// `p_row`: the planting-row parameters, in dialog order. Lengths in metres of
// the local frame. The dialog only hands out finite values with spacings and
// widths > 0, `offset_border` and `first_row_dist` >= 0 and `angle` in
// (-360, 360].
struct PlantingRowParams {
  std::string plant = "...";   // plant variety, exactly as typed
  double angle = 0.0;          // row direction, degrees counter-clockwise from east
  double bed_width = 3.0;      // bed top width; 0 or less: no beds
  double center_dist = 3.0;    // between bed centre lines; = row_spacing without beds
  double row_spacing = 1.0;    // between neighbouring rows
  double plant_spacing = 3.0;  // between plants on a row (kept, not used by the layout)
  double edge_margin = 0.5;    // least distance row - bed edge; 0 without beds
  double offset_border = 1.5;  // inward offset of the plot outline
  double first_row_dist = 2.0;  // first row position from the plot's edge, on top of offset_border
  double kml_width = 2.0;      // row line width in the KML output
  std::string kml_color = "#00FF00";  // row colour in the KML output, "#RRGGBB" (either case)

  bool has_beds() const { return bed_width > 0.0; }
  friend bool operator==(const PlantingRowParams&, const PlantingRowParams&) = default;
};

// One row piece.
struct PlantingRow {
  XYList coords;      // (x, y) in the local frame, in the row direction (`angle`), at least two
  std::string label;  // "L<bed>-H<row in bed>" with beds, "H<position>" without
};

// The text that stands for the bed count of a plot laid without beds.
inline constexpr std::string_view kNoBedsText = "Không phân luống";

// The figures of one planted plot (one entry of `batch_results`).
struct PlotPlantingResult {
  std::string name;               // the feature's name as the KML gives it
  std::vector<PlantingRow> geoms;  // the plot's rows in creation order
  XY center_gps;                  // centroid of the plot outline: x = longitude, y = latitude (degrees)
  double area_total = 0.0;        // plot outline, m2
  double area_usable = 0.0;       // inset outline, m2
  bool is_bed_mode = false;       // bed_width > 0
  int bed_count = 0;              // with beds: beds that got rows; without beds 0 (shown as kNoBedsText)
  int rows_per_bed = 1;           // with beds: rows per bed (offsets); without beds 1
  int total_rows = 0;             // = geoms.size()
  double total_len = 0.0;         // sum of the row lengths, m

  // The bed count as the reports show it: the number, or kNoBedsText.
  std::string bed_count_text() const { return is_bed_mode ? std::to_string(bed_count) : std::string(kNoBedsText); }
};

// One entry of `batch_results`. `cid` is the plot's clean name; a later plot
// whose name cleans to a key already taken gets the first free key "<cid>_2",
// "<cid>_3", ... so that no plot's results are lost.
struct PlantingBatchEntry {
  std::string cid;
  PlotPlantingResult result;
};

// The planting state of one run.
struct PlantingState {
  std::optional<PlantingRowParams> p_row;  // set once the dialog has answered
  std::vector<double> offsets;             // row offsets across a bed (from p_row only)
  std::vector<PlantingBatchEntry> batch_results;  // in planting order
  // Grand totals over the planted plots. Beds count only plots laid in beds.
  double grand_total_area = 0.0;
  double grand_total_usable = 0.0;
  long long grand_total_beds = 0;
  long long grand_total_rows = 0;
  double grand_total_len = 0.0;
  // Estimated bytes of drawing, KML and reports the planted rows will make.
  double output_bytes = 0.0;

  // The entry of key `cid`, or null.
  const PlotPlantingResult* find(std::string_view cid) const {
    for (const auto& e : batch_results)
      if (e.cid == cid) return &e.result;
    return nullptr;
  }
};

}  // namespace lw
