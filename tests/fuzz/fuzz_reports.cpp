// The terrace, terrace-line and planting reports over any names and figures:
// texts stay
// UTF-8, report file names hold no character a file name may not, and the
// planting tables read back as CSV with every name and row code in its own
// field, unchanged (the plot's name and the plant variety guarded against
// formulas).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/numbers.h"
#include "fuzz_check.h"
#include "fuzz_inputs.h"
#include "pipeline/planting_reports.h"
#include "pipeline/terrace_lines.h"
#include "pipeline/terrace_report.h"

namespace {

using namespace lw;

// Draws figures and names from the fuzz input, hands them to three report writers and checks what
// comes back. The entry point at the end picks one report per input; its function fills the
// report's structs, keeping linked figures consistent (a low not above its high, totals equal to
// their parts), then renders and checks. Draws use up the input in turn, so adding or moving one
// changes what a saved input stands for.
void check_file_name(const std::string& name) {
  FUZZ_CHECK(is_valid_utf8(name));
  // Read as unsigned, since a UTF-8 byte such as 0xC3 would be negative in a signed char and fail
  // the 0x20 limit. That limit comes first because strchr also finds the closing NUL of its list.
  for (unsigned char c : name) FUZZ_CHECK(c >= 0x20 && std::strchr("\\/:*?\"<>|", c) == nullptr);
}

void terrace_report(FuzzedDataProvider& in) {
  ZoneRecordMap zones;
  const int n = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < n; ++i) {
    ZoneRecord z;
    z.area = fuzz::number(in, 0, 1e7);
    z.z_min = fuzz::number(in, -500, 9000);
    // Drawn from z_min up, so the floors below get a valid interval.
    z.z_max = fuzz::number(in, z.z_min, 9000);
    z.z_range = {z.z_max, z.z_min};
    const int floors = in.ConsumeIntegralInRange(0, 3);
    for (int k = 0; k < floors; ++k) {
      FloorRecord f;
      f.floor_idx = k + 1;
      f.z = fuzz::number(in, z.z_min, z.z_max);
      f.length = fuzz::number(in, 0, 1e5);
      f.h = fuzz::number(in, 0, 100);
      f.w = fuzz::number(in, 0, 100);
      z.floors.push_back(f);
    }
    // Zone numbers may repeat, and a repeat replaces the earlier record, so the map can end with
    // fewer than n zones.
    zones[in.ConsumeIntegralInRange(0, 60)] = z;
  }
  TerraceReportInput t;
  t.mode = "contour";
  t.kml_path = fuzz::text(in, 40);
  t.name_b = fuzz::text(in);
  // Made by the program from the terrace parameters, as adaptive_info_text does.
  t.adaptiveinfo = "_wb-" + num_text(fuzz::number(in, 0.1, 50)) + "-ws-" + num_text(fuzz::number(in, 0.1, 50)) +
                   "-A-" + num_text(fuzz::number(in, 1, 89)) + "-ZO-" + num_text(fuzz::number(in, -5, 5));
  t.now = "05/03/2025 14:07:09";
  t.area_2d = fuzz::number(in, 0, 1e8);
  t.z_min = fuzz::number(in, -500, 9000);
  t.z_max = fuzz::number(in, t.z_min, 9000);
  t.w_bench = fuzz::number(in, 0.1, 50);
  t.angle_target = fuzz::number(in, 0, 90);
  t.total_terrace_length = fuzz::number(in, 0, 1e7);
  // One past the highest zone number, not the number of records: zones 4 and 17 give 18, with 16
  // of them lacking a record. With no records the count may still be up to 3.
  t.n_zones = zones.empty() ? in.ConsumeIntegralInRange<std::size_t>(0, 3) : zones.rbegin()->first + 1;
  t.all_plots_data = &zones;
  const std::string text = terrace_report_text(t, "\r\n");
  FUZZ_CHECK(is_valid_utf8(text));
  FUZZ_CHECK(!text.ends_with("\r\n"));
  check_file_name(terrace_report_filename(t.mode, t.name_b, t.adaptiveinfo));
  check_file_name(file_name_safe(t.name_b));
  // The file's own name only; every ".kml" taken out in one pass (pieces left
  // around a removed one may join into a new ".kml", as with str.replace).
  const std::string base = kml_base(t.kml_path);
  FUZZ_CHECK(base.find('/') == std::string::npos && is_valid_utf8(base));
}

void terrace_line_report(FuzzedDataProvider& in) {
  TerraceLineCut cut;
  cut.low = fuzz::number(in, -500, 9000);
  cut.high = fuzz::number(in, cut.low, 9000);
  const int n = in.ConsumeIntegralInRange(0, 4);
  for (int k = 0; k < n; ++k)
    cut.benches.push_back({k + 1, fuzz::number(in, cut.low, cut.high), fuzz::number(in, 0, 1e7),
                           fuzz::number(in, 0, 1e7), fuzz::number(in, 0, 1e9)});
  TerraceLineReportInput t{fuzz::text(in, 40), fuzz::text(in), "05/03/2025 14:07:09", fuzz::number(in, 0.1, 50),
                           fuzz::number(in, 0.01, 1), &cut};
  const std::string text = terrace_line_report_text(t, "\n");
  FUZZ_CHECK(is_valid_utf8(text));
  // Title, plan, area, rule, two parameters, heights, count, rule, header,
  // one line per bench, rule, end.
  if ((t.kml_path + t.name_b).find('\n') == std::string::npos) {
    // Counts one more than the line breaks, so three benches must give 15 lines from 14 breaks. A
    // break inside the path or name would add lines of its own, hence the condition.
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    FUZZ_CHECK(lines == 12 + cut.benches.size());
  }
  check_file_name(terrace_line_report_filename("contour", t.name_b, t.interval, t.ratio));
}

PlantingRowParams planting_params(FuzzedDataProvider& in) {
  // What the dialog hands out: finite values, spacings and widths above 0,
  // the border offset not below 0.
  PlantingRowParams p;
  p.plant = fuzz::text(in);
  p.angle = fuzz::number(in, -360, 360);
  p.bed_width = fuzz::number(in, -5, 20);
  p.row_spacing = fuzz::number(in, 0.01, 50);
  // Asked only after bed_width is set. Without beds the centre distance is the row spacing and the
  // edge margin is 0.
  p.center_dist = p.has_beds() ? fuzz::number(in, 0.01, 50) : p.row_spacing;
  p.plant_spacing = fuzz::number(in, 0.01, 50);
  p.edge_margin = p.has_beds() ? fuzz::number(in, -5, 20) : 0.0;
  p.offset_border = fuzz::number(in, 0, 50);
  p.first_row_dist = fuzz::number(in, -50, 50);
  p.kml_width = fuzz::number(in, 0.01, 50);
  return p;
}

// The caller passes the bed mode so that each plot agrees with the shared parameters; without beds
// a plot has 0 beds and 1 row per bed.
PlotPlantingResult planted_plot(FuzzedDataProvider& in, bool beds) {
  PlotPlantingResult r;
  r.name = fuzz::text(in);
  const int rows = in.ConsumeIntegralInRange(0, 5);
  for (int k = 0; k < rows; ++k) r.geoms.push_back({fuzz::points(in, 2, 4), fuzz::text(in, 12)});
  r.center_gps = {fuzz::number(in, -180, 180), fuzz::number(in, -85, 85)};
  r.area_total = fuzz::number(in, 0, 1e8);
  r.area_usable = fuzz::number(in, 0, r.area_total);
  r.is_bed_mode = beds;
  r.bed_count = beds ? in.ConsumeIntegralInRange(0, 500) : 0;
  r.rows_per_bed = beds ? in.ConsumeIntegralInRange(1, 20) : 1;
  r.total_rows = rows;
  r.total_len = fuzz::number(in, 0, 1e7);
  return r;
}

void planting_reports(FuzzedDataProvider& in) {
  const PlantingRowParams p = planting_params(in);
  PlantingState st;
  st.p_row = p;
  st.offsets.resize(p.has_beds() ? in.ConsumeIntegralInRange(1, 8) : 1);
  // At least one plot, since front() below needs an element.
  const int plots = in.ConsumeIntegralInRange(1, 3);
  for (int i = 0; i < plots; ++i) {
    PlotPlantingResult r = planted_plot(in, p.has_beds());
    // The totals are summed from the plots themselves, before r is moved into the list.
    st.grand_total_area += r.area_total;
    st.grand_total_usable += r.area_usable;
    st.grand_total_beds += r.bed_count;
    st.grand_total_rows += r.total_rows;
    st.grand_total_len += r.total_len;
    st.batch_results.push_back({fuzz::text(in), std::move(r)});
  }
  const PlotPlantingResult& r = st.batch_results.front().result;

  FUZZ_CHECK(is_valid_utf8(plot_report_text(r, p, st.offsets.size(), "\r\n")));
  const std::string table = plot_report_table(r, p, st.offsets.size());
  FUZZ_CHECK(table.starts_with(kUtf8Bom));
  std::vector<std::vector<std::string>> records;
  // The byte order mark is cut off first; left on, it would become part of the first cell and
  // spoil the title comparison.
  FUZZ_CHECK(fuzz::read_csv(std::string_view(table).substr(kUtf8Bom.size()), records));
  FUZZ_CHECK(!records.empty());
  FUZZ_CHECK((records.front() == std::vector<std::string>{"THÔNG TIN LÔ", csv_safe_text(r.name)}));
  // The variety is outside text: it reads back as the table guards it.
  const std::string plant_cell = csv_safe_text(p.plant);
  // Captures records by reference, so the second call searches them as the batch read left them.
  // The first two-field record with this label decides; finding none counts as a failure.
  const auto plant_read_back = [&] {
    for (const auto& rec : records)
      if (rec.size() == 2 && rec[0] == "Giống cây trồng dự kiến") return rec[1] == plant_cell;
    return false;
  };
  FUZZ_CHECK(plant_read_back());
  // Without this the unsigned subtraction below could wrap round to a huge index.
  FUZZ_CHECK(records.size() >= r.geoms.size());
  for (std::size_t k = 0; k < r.geoms.size(); ++k) {
    // The planted rows are the table's last records: with 20 records and 4 rows they sit at 16 to
    // 19, numbered 1 to 4 in the first field.
    const auto& rec = records[records.size() - r.geoms.size() + k];
    FUZZ_CHECK(rec.size() == 3 && rec[0] == std::to_string(k + 1) && rec[1] == r.geoms[k].label);
  }

  const std::string namemask = fuzz::text(in);
  FUZZ_CHECK(is_valid_utf8(batch_report_text(st, namemask, st.batch_results.size(), "05/03/2025 14:07", "\n")));
  const std::string batch = batch_report_table(st, namemask, "05/03/2025 14:07");
  FUZZ_CHECK(fuzz::read_csv(std::string_view(batch).substr(batch.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0),
                            records));
  FUZZ_CHECK(plant_read_back());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // An input that has run out yields the lower bound, so an empty one runs the terrace report.
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      terrace_report(in);
      break;
    case 1:
      terrace_line_report(in);
      break;
    default:
      planting_reports(in);
  }
  return 0;
}
