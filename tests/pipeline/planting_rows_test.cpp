// Planting rows: bed layout, the sweep inside the inset plot, labels, layers,
// per-plot results, totals and the ends of the planting phase.
#include <chrono>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "common/files.h"
#include "drawing/names.h"
#include "pipeline/local_frame.h"
#include "pipeline/mode_phases.h"
#include "pipeline/planting_rows.h"
#include "pipeline/run_context.h"
#include "pipeline/save_drawings.h"
#include "pipeline/worker.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

KmlFeature rect(std::string name, double x0, double y0, double x1, double y1) {
  return test::polygon_feature(std::move(name), {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// The planting phase of a run in EPSG:4326 with its anchor at (0, 0), so
// frame coordinates are the features' own numbers. Every plot is selected.
struct PlantRun {
  test::TempDir dir;
  test::ScriptedWindow w;
  std::unique_ptr<RunContext> run;
  StepEnd end = StepEnd::go_on;

  PlantRun(std::vector<KmlFeature> plots, std::optional<PlantingRowParams> p, const std::string& epsg = "4326") {
    std::vector<KmlFeature> features = {test::point_feature("Mốc_00", 0, 0)};
    std::vector<int> selected;
    for (auto& f : plots) {
      selected.push_back(static_cast<int>(features.size()));
      features.push_back(std::move(f));
    }
    BuildRequest req = test::make_request("generate_straight_rows", features, path_to_utf8(dir.path()));
    req.idx = 1;
    req.selected_name = features[1].name;
    req.selected_indices = selected;
    w.text_answers = {epsg};
    w.planting_answers = {p};
    run = std::make_unique<RunContext>(w, req);
    build_local_frame(*run);
    start_drawings(*run);
    w.log_queue.take_all();
    end = plant_straight_rows(*run);
    if (end == StepEnd::go_on) write_planting_reports(*run);
  }
  const PlantingState& st() const { return run->planting; }
  const PlotPlantingResult& plot(size_t i) const { return run->planting.batch_results.at(i).result; }
  // Model-space entities of `kind` on `layer`.
  size_t count(dxf::Space::Kind kind, const std::string& layer) const {
    const dxf::Space& msp = run->doc->modelspace();
    size_t n = 0;
    for (const auto& r : msp.records())
      if (r.kind == kind && run->doc->entity_layer_names()[r.layer] == layer) ++n;
    return n;
  }
  int layer_colour(const std::string& name) const {
    for (const auto& l : run->doc->layers())
      if (l.name == name) return l.color;
    return -1;
  }
};

PlantingRowParams no_beds(double row_spacing = 1.0) {
  PlantingRowParams p;
  p.bed_width = 0.0;
  p.row_spacing = p.center_dist = row_spacing;
  p.edge_margin = 0.0;
  return p;
}

TEST(BedLayout, StepAndOffsets) {
  const struct {
    double bed_width, edge_margin, row_spacing, center_dist;
    double step;
    std::vector<double> offsets;
  } cases[] = {
      {3.0, 0.5, 1.0, 3.0, 3.0, {-1.0, 0.0, 1.0}},  // the dialog's defaults
      {2.9, 0.5, 1.0, 3.0, 3.0, {-0.5, 0.5}},
      {3.0, 2.0, 1.0, 4.0, 4.0, {0.0}},  // no width left inside the margins: one row on the centre line
      {0.0, 0.0, 0.8, 0.8, 0.8, {0.0}},  // no beds: one row per position, stepping by the row spacing
      {-1.0, 0.0, 0.8, 0.8, 0.8, {0.0}},
  };
  for (const auto& c : cases) {
    PlantingRowParams p;
    p.bed_width = c.bed_width;
    p.edge_margin = c.edge_margin;
    p.row_spacing = c.row_spacing;
    p.center_dist = c.center_dist;
    const BedLayout b = bed_layout(p);
    EXPECT_EQ(b.step_dist, c.step) << c.bed_width;
    EXPECT_EQ(b.offsets, c.offsets) << c.bed_width;
  }
}

TEST(PlantingRows, WorkedExampleInBeds) {
  PlantRun r({rect("Lô Mẫu", 0, 0, 100, 50.2)}, PlantingRowParams{});
  ASSERT_EQ(r.end, StepEnd::go_on);
  ASSERT_EQ(r.st().batch_results.size(), 1u);
  EXPECT_EQ(r.st().batch_results[0].cid, "Lô_Mẫu");
  EXPECT_EQ(r.st().offsets, (std::vector<double>{-1.0, 0.0, 1.0}));
  const PlotPlantingResult& p = r.plot(0);
  EXPECT_EQ(p.name, "Lô Mẫu");
  EXPECT_TRUE(p.is_bed_mode);
  EXPECT_EQ(p.bed_count, 16);
  EXPECT_EQ(p.bed_count_text(), "16");
  EXPECT_EQ(p.rows_per_bed, 3);
  ASSERT_EQ(p.total_rows, 47);
  ASSERT_EQ(p.geoms.size(), 47u);
  EXPECT_DOUBLE_EQ(p.total_len, 4559.0);
  EXPECT_NEAR(p.area_total, 5020.0, 1e-9);
  EXPECT_NEAR(p.area_usable, 4578.4, 1e-9);
  EXPECT_NEAR(p.center_gps.x, 50.0, 1e-9);
  EXPECT_NEAR(p.center_gps.y, 25.1, 1e-9);
  // Position k holds rows at 2.5 + 3k, 3.5 + 3k, 4.5 + 3k; the last bed only two.
  for (size_t i = 0; i < p.geoms.size(); ++i) {
    const size_t bed = i / 3, row = i % 3;
    const PlantingRow& g = p.geoms[i];
    EXPECT_EQ(g.label, "L" + std::to_string(bed + 1) + "-H" + std::to_string(row + 1));
    ASSERT_EQ(g.coords.size(), 2u);
    const double y = 2.5 + 3.0 * bed + row;
    EXPECT_NEAR(g.coords[0].x, 1.5, 1e-9) << g.label;  // west to east
    EXPECT_NEAR(g.coords[1].x, 98.5, 1e-9) << g.label;
    EXPECT_NEAR(g.coords[0].y, y, 1e-9) << g.label;
    EXPECT_EQ(g.coords[0].y, g.coords[1].y) << g.label;
  }
  EXPECT_EQ(p.geoms.back().label, "L16-H2");
  // Drawing: one polyline per row and one label per bed, on their layers.
  EXPECT_EQ(r.layer_colour("2D_PLANT_ROWS_Lô_Mẫu"), 3);
  EXPECT_EQ(r.layer_colour("2D-Plant-Bed-Label-Lô_Mẫu"), 2);
  EXPECT_EQ(r.count(dxf::Space::Kind::LwPolyline, "2D_PLANT_ROWS_Lô_Mẫu"), 47u);
  EXPECT_EQ(r.count(dxf::Space::Kind::Insert, "2D-Plant-Bed-Label-Lô_Mẫu"), 16u);
  size_t label_blocks = 0;
  for (size_t b = 0; b < r.run->doc->block_count(); ++b)
    if (r.run->doc->block_at(b).name().starts_with("GRP_L")) ++label_blocks;
  EXPECT_EQ(label_blocks, 16u);
  // Totals.
  EXPECT_EQ(r.st().grand_total_beds, 16);
  EXPECT_EQ(r.st().grand_total_rows, 47);
  EXPECT_DOUBLE_EQ(r.st().grand_total_len, 4559.0);
  // Messages.
  auto msgs = r.w.log_queue.take_all();
  ASSERT_GE(msgs.size(), 3u);
  EXPECT_EQ(msgs[0], (QueueMessage{"log", "Chuẩn bị dữ liệu để phân luống cho Lô Mẫu"}));
  EXPECT_EQ(msgs[1], (QueueMessage{"log", "Bắt đầu phân luống cho các đối tượng được chọn"}));
  EXPECT_EQ(msgs[2], (QueueMessage{"log", "--- Bắt đầu phân luống cho: Lô Mẫu ---"}));
}

TEST(PlantingRows, WithoutBedsEveryPositionIsOneRow) {
  PlantRun r({rect("Lô Mẫu", 0, 0, 100, 50.2)}, no_beds());
  const PlotPlantingResult& p = r.plot(0);
  ASSERT_EQ(p.total_rows, 46);
  for (int i = 0; i < 46; ++i) {
    EXPECT_EQ(p.geoms[i].label, "H" + std::to_string(i + 1));
    EXPECT_DOUBLE_EQ(p.geoms[i].coords[0].y, 3.5 + i);
  }
  EXPECT_FALSE(p.is_bed_mode);
  EXPECT_EQ(p.bed_count_text(), "Không phân luống");
  EXPECT_EQ(p.rows_per_bed, 1);
  EXPECT_DOUBLE_EQ(p.total_len, 46 * 97.0);
  // No beds were laid, so none are counted.
  EXPECT_EQ(r.st().grand_total_beds, 0);
  EXPECT_EQ(r.count(dxf::Space::Kind::Insert, "2D-Plant-Bed-Label-Lô_Mẫu"), 46u);
}

TEST(PlantingRows, AngleNinetyRunsSouthNorthFromTheEastEdge) {
  PlantingRowParams params;
  params.angle = 90.0;
  PlantRun r({rect("A", 0, 0, 100, 50.2)}, params);
  const PlotPlantingResult& p = r.plot(0);
  ASSERT_GT(p.total_rows, 0);
  EXPECT_EQ(p.geoms[0].label, "L1-H1");
  double last_x = INFINITY;
  for (const PlantingRow& g : p.geoms) {
    ASSERT_EQ(g.coords.size(), 2u);
    EXPECT_NEAR(g.coords[0].x, g.coords[1].x, 1e-9) << g.label;
    EXPECT_NEAR(g.coords[0].y, 1.5, 1e-9) << g.label;  // south to north
    EXPECT_NEAR(g.coords[1].y, 48.7, 1e-9) << g.label;
    EXPECT_LT(g.coords[0].x, last_x) << g.label;  // numbering goes westwards
    EXPECT_GE(g.coords[0].x, 1.5 - 1e-9);
    EXPECT_LE(g.coords[0].x, 98.5 + 1e-9);
    last_x = g.coords[0].x;
  }
  EXPECT_NEAR(p.geoms[0].coords[0].x, 97.5, 1e-9);  // 1.5 + 2.0 from the east edge, less one offset
}

TEST(PlantingRows, NarrowPlotGetsNoRowsButItsLayers) {
  PlantRun r({rect("Hẹp", 0, 0, 2.5, 40)}, PlantingRowParams{});
  ASSERT_EQ(r.st().batch_results.size(), 1u);
  const PlotPlantingResult& p = r.plot(0);
  EXPECT_EQ(p.total_rows, 0);
  EXPECT_EQ(p.bed_count, 0);
  EXPECT_EQ(p.area_usable, 0.0);
  EXPECT_EQ(p.total_len, 0.0);
  EXPECT_EQ(r.layer_colour("2D_PLANT_ROWS_Hẹp"), 3);
  EXPECT_EQ(r.layer_colour("2D-Plant-Bed-Label-Hẹp"), 2);
  EXPECT_EQ(r.run->msp().entity_count(), 0u);
}

TEST(PlantingRows, UShapedPlotGivesTwoPiecesUnderOneLabel) {
  // Arms 0..10 and 20..30 wide, joined below y = 10.
  PlantRun r({test::polygon_feature("U", {{0, 0}, {30, 0}, {30, 40}, {20, 40}, {20, 10}, {10, 10}, {10, 40}, {0, 40}})},
             no_beds(5.0));
  const PlotPlantingResult& p = r.plot(0);
  // Positions at y = 3.5, 8.5 cross the base; 13.5 ... 38.5 both arms.
  ASSERT_EQ(p.total_rows, 2 + 2 * 6);
  EXPECT_EQ(p.geoms[2].label, "H3");
  EXPECT_EQ(p.geoms[3].label, "H3");
  EXPECT_NEAR(p.geoms[2].coords[0].x, 1.5, 1e-9);
  EXPECT_NEAR(p.geoms[2].coords[1].x, 8.5, 1e-9);
  EXPECT_NEAR(p.geoms[3].coords[0].x, 21.5, 1e-9);
  EXPECT_EQ(r.count(dxf::Space::Kind::Insert, "2D-Plant-Bed-Label-U"), 8u);
}

TEST(PlantingRows, RowOnTheInsetEdgeIsKept) {
  // first_row_dist 0 puts the first line on the inset's south edge, the
  // spacing puts the last on its north edge: both are rows.
  PlantingRowParams p = no_beds(2.0);
  p.first_row_dist = 0.0;
  PlantRun r({rect("E", 0, 0, 20, 13)}, p);
  const auto& g = r.plot(0).geoms;
  ASSERT_EQ(g.size(), 6u);  // y = 1.5, 3.5, ..., 11.5
  EXPECT_NEAR(g.front().coords[0].y, 1.5, 1e-9);
  EXPECT_NEAR(g.back().coords[0].y, 11.5, 1e-9);
  for (const auto& row : g) EXPECT_NEAR(plan_length(row.coords), 17.0, 1e-9);
}

TEST(PlantingRows, PlotsWhoseNamesCleanAlikeKeepTheirOwnResults) {
  PlantRun r({rect("Lô A", 0, 0, 30, 20), rect("Lô-A", 40, 0, 70, 30), rect("Lô A ", 80, 0, 90, 20)}, no_beds(2.0));
  const auto& b = r.st().batch_results;
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].cid, "Lô_A");
  EXPECT_EQ(b[1].cid, "LôA");
  EXPECT_EQ(b[2].cid, "Lô_A_2");
  EXPECT_EQ(b[2].result.name, "Lô A ");
  EXPECT_NEAR(r.st().grand_total_area, 600.0 + 900.0 + 200.0, 1e-9);
  EXPECT_EQ(r.st().grand_total_rows, b[0].result.total_rows + b[1].result.total_rows + b[2].result.total_rows);
  // The two plots share their layers; each has its own reports.
  EXPECT_EQ(r.count(dxf::Space::Kind::LwPolyline, "2D_PLANT_ROWS_Lô_A"),
            size_t(b[0].result.total_rows + b[2].result.total_rows));
  for (const char* f : {"BAO_CAO_PHAN_LUONG_Lô_A.txt", "BAO_CAO_PHAN_LUONG_Lô_A_2.txt", "csv/CHI_TIET_Lô_A.csv",
                        "csv/CHI_TIET_Lô_A_2.csv", "BAO_CAO_TONG_HOP_PHAN_LUONG_DuAn_2025-03-05-140709.txt",
                        "csv/TONG_HOP_PHAN_LUONG_DuAn.csv"})
    EXPECT_TRUE(fs::exists(r.dir / f)) << f;
  EXPECT_NE(test::read_text(r.dir / "BAO_CAO_PHAN_LUONG_Lô_A_2.txt").find("Tên lô/dự án: Lô A \n"),
            std::string::npos);
}

TEST(PlantingRows, TooManyRowsEndsThatPlotOnly) {
  // 0.00001 m rows over a 50 m plot would be five million lines.
  PlantRun r({rect("Lớn", 0, 0, 100, 50), rect("Nhỏ", 200, 0, 200.5, 0.5)}, no_beds(0.00001));
  auto msgs = r.w.log_queue.take_all();
  bool told = false;
  for (const auto& m : msgs)
    if (m.kind == "error" && m.text.starts_with("Lỗi phân luống cho Lớn: ")) told = true;
  EXPECT_TRUE(told);
  ASSERT_EQ(r.st().batch_results.size(), 1u);
  EXPECT_EQ(r.st().batch_results[0].cid, "Nhỏ");
  EXPECT_FALSE(r.run->doc->has_layer("2D_PLANT_ROWS_Lớn"));
}

TEST(PlantingRows, LineFeatureIsPlantedAsTheRingThroughItsVertices) {
  PlantRun r({test::line_feature("Tuyến", {{0, 0}, {30, 0}, {30, 20}, {0, 20}})}, no_beds(2.0));
  EXPECT_NEAR(r.plot(0).area_total, 600.0, 1e-9);
  EXPECT_GT(r.plot(0).total_rows, 0);
}

TEST(PlantingRun, CancelledDialogEndsTheRunWithADoneMessage) {
  test::TempDir dir;
  test::ScriptedWindow w;
  w.text_answers = {"4326", "V1"};
  w.planting_answers = {std::nullopt};
  worker_build_3d(w, test::make_request("generate_straight_rows", {rect("A", 0, 0, 10, 10)}, path_to_utf8(dir.path())));
  auto msgs = w.log_queue.take_all();
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back(), (QueueMessage{"done", "Hủy bỏ: Chưa nhập thông số phân luống."}));
  for (const auto& m : msgs) EXPECT_NE(m.kind, "error") << m.text;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(PlantingRun, FeaturesThatFormNoPlotAreSkippedWithOneLine) {
  test::TempDir dir;
  test::ScriptedWindow w;
  w.text_answers = {"4326", "V1"};
  w.planting_answers = {no_beds(2.0)};
  auto req = test::make_request("generate_straight_rows",
                                {rect("Lô", 0, 0, 30, 20), test::point_feature("Điểm", 5, 5),
                                 test::line_feature("Hai", {{0, 0}, {10, 0}}),
                                 test::line_feature("Thẳng", {{0, 30}, {5, 30}, {10, 30}}), rect("Lô B", 40, 0, 60, 20)},
                                path_to_utf8(dir.path()));
  req.selected_indices = std::vector<int>{0, 1, 2, 3, 4};
  worker_build_3d(w, req);
  auto msgs = w.log_queue.take_all();
  ASSERT_FALSE(msgs.empty());
  // The closing message names the three features that got no rows, and
  // only them; the lines before it are the run's own.
  const QueueMessage last = msgs.back();
  msgs.pop_back();
  EXPECT_EQ(last.kind, "error");
  EXPECT_TRUE(last.text.starts_with("Tác vụ đã chạy xong nhưng 3/5 đối tượng")) << last.text;
  for (const char* name : {"Điểm", "Hai", "Thẳng"})
    EXPECT_NE(last.text.find(std::string("\n- ") + name + ": "), std::string::npos) << name;
  EXPECT_EQ(last.text.find("Lô"), std::string::npos);
  for (const char* name : {"Điểm", "Hai", "Thẳng"}) {
    std::size_t lines = 0;
    for (const auto& m : msgs)
      if (m.text.find(name) != std::string::npos && m.text.find("phân luống") != std::string::npos) {
        ++lines;
        EXPECT_EQ(m.kind, "log");
        EXPECT_TRUE(m.text.starts_with(std::string("Bỏ qua ") + name + ": không phải là lô")) << m.text;
      }
    EXPECT_EQ(lines, 1u) << name;
  }
  for (const auto& m : msgs) EXPECT_NE(m.kind, "error") << m.text;
  for (const char* f : {"BAO_CAO_PHAN_LUONG_Lô.txt", "BAO_CAO_PHAN_LUONG_Lô_B.txt", "3D_Result_generate_straight_rows_DuAn_.dxf",
                        "csv/TONG_HOP_PHAN_LUONG_DuAn.csv"})
    EXPECT_TRUE(fs::exists(dir / f)) << f;
}

TEST(PlantingRun, BedsOfTooManyRowsLeaveEachPlotOutAndTheRunWrites) {
  test::TempDir dir;
  test::ScriptedWindow w;
  w.text_answers = {"4326", "V1"};
  PlantingRowParams p;
  p.row_spacing = 1e-9;
  w.planting_answers = {p};
  auto req = test::make_request("generate_straight_rows", {rect("A", 0, 0, 30, 20), rect("B", 40, 0, 60, 20)},
                                path_to_utf8(dir.path()));
  req.selected_indices = std::vector<int>{0, 1};
  worker_build_3d(w, req);
  const auto msgs = w.log_queue.take_all();
  ASSERT_FALSE(msgs.empty());
  std::vector<std::string> errors;
  for (const auto& m : msgs)
    if (m.kind == "error") errors.push_back(m.text);
  // Each plot's error, then the closing message naming both.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(msgs.back().text, errors[2]);
  EXPECT_TRUE(errors[2].starts_with("Tác vụ đã chạy xong nhưng 2/2 đối tượng")) << errors[2];
  EXPECT_TRUE(errors[0].starts_with("Lỗi phân luống cho A: Quá nhiều hàng trên một luống")) << errors[0];
  EXPECT_TRUE(errors[1].starts_with("Lỗi phân luống cho B: ")) << errors[1];
  EXPECT_TRUE(fs::exists(dir / "3D_Result_generate_straight_rows_DuAn_.dxf"));
  EXPECT_TRUE(fs::exists(dir / "2D_Result_generate_straight_rows_DuAn_.dxf"));
}

// A comb: a base 2 m high under 200 teeth 1 m wide and `height` m tall, 1 m
// apart: 802 vertices.
KmlFeature comb(const std::string& name, double height) {
  XYList ring = {{0, 0}, {399, 0}};
  for (int k = 199; k >= 0; --k) {
    const double x0 = 2.0 * k, x1 = x0 + 1.0;
    ring.insert(ring.end(), {{x1, 2}, {x1, height}, {x0, height}, {x0, 2}});
  }
  return test::polygon_feature(name, ring);
}

TEST(PlantingRows, CombAtACentimetreIsRefusedBeforeTheSweep) {
  PlantingRowParams p = no_beds(0.01);
  p.offset_border = 0.1;
  p.first_row_dist = 0.05;
  const KmlFeature lot = comb("Lược", 100.0);
  ASSERT_EQ(lot.coords.size(), 803u);  // closed ring of 802 vertices
  const auto t0 = std::chrono::steady_clock::now();
  PlantRun r({lot, rect("Nhỏ", 500, 0, 510, 10)}, p);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
  std::string told;
  for (const auto& m : r.w.log_queue.take_all())
    if (m.kind == "error") told += m.text;
  // Two million pieces at 10 005 row lines: refused with the bound named.
  EXPECT_TRUE(told.starts_with("Lỗi phân luống cho Lược: lô cần tới ")) << told;
  EXPECT_NE(told.find("vượt giới hạn 1.0 GB"), std::string::npos) << told;
  EXPECT_NE(told.find("Hãy chọn khoảng cách hàng"), std::string::npos) << told;
  ASSERT_EQ(r.st().batch_results.size(), 1u);
  EXPECT_EQ(r.st().batch_results[0].cid, "Nhỏ");
  EXPECT_FALSE(r.run->doc->has_layer("2D_PLANT_ROWS_Lược"));
  EXPECT_FALSE(fs::exists(r.dir / "BAO_CAO_PHAN_LUONG_Lược.txt"));
  // The same comb at 0.5 m is planted: four rows across the base (y = 0.15
  // .. 1.65), then 200 pieces at each of y = 2.15 .. 99.65; the run counts
  // what they make.
  p.row_spacing = p.center_dist = 0.5;
  PlantRun ok({comb("Lược", 100.0)}, p);
  ASSERT_EQ(ok.st().batch_results.size(), 1u);
  EXPECT_EQ(ok.plot(0).total_rows, 4 + 200 * 196);
  // Without beds every row gets a label point in the KML files.
  EXPECT_DOUBLE_EQ(ok.st().output_bytes,
                   planting_output_bytes({0.0, 4 + 200 * 196, 4 + 196, 4 + 200 * 196}, std::string("Lược").size()));
}

TEST(PlantingRows, TheBoundCoversEveryByteTheRowsWrite) {
  // A comb on the globe near (105, 21), about 30 m tall, so that every
  // coordinate is written at full length. Each row piece goes into the 3-D
  // drawing, the row KML, the merged copy of the site's KML, the plot's
  // report and table; without beds each row also gets a label point in both
  // KML files. What the bound counted covers what was written, and not by
  // more than half again.
  const std::string site =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
      "  <Document>\n    <name>Khu</name>\n  </Document>\n</kml>\n";
  PlantingRowParams beds = no_beds(0.5);
  beds.bed_width = beds.center_dist = 1.5;
  beds.edge_margin = 0.25;
  const struct {
    PlantingRowParams p;
    std::string name;
  } cases[] = {{no_beds(0.5), "Lược"}, {beds, "Lược"}, {no_beds(0.5), "Lô đất số " + std::string(200, 'x')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 12) + (c.p.has_beds() ? " beds" : " rows"));
    KmlFeature lot = comb(c.name, 30.0);
    for (XY& v : lot.coords) v = {105.0 + v.x / 104000.0, 21.0 + v.y / 110700.0};
    PlantingRowParams p = c.p;
    p.offset_border = 0.1;
    p.first_row_dist = 0.05;
    PlantRun r({lot}, p, "3405");
    ASSERT_EQ(r.st().batch_results.size(), 1u);
    ASSERT_GT(r.plot(0).total_rows, 5000);
    test::write_text(r.dir / "site.kml", site);
    save_result_drawings(*r.run);
    export_kml(*r.run);
    ASSERT_TRUE(fs::exists(r.dir / "HYBRID_ORIGINAL_PLUS_DuAn.kml"));
    // Everything the rows wrote: all files but the site's own KML, the 2-D
    // plan and, inside the merged copy, the site's own text.
    double written = -2.0 * static_cast<double>(site.size());
    for (const auto& e : fs::recursive_directory_iterator(r.dir.path()))
      if (e.is_regular_file() && !path_to_utf8(e.path().filename()).starts_with("2D_Result"))
        written += static_cast<double>(e.file_size());
    EXPECT_GE(r.st().output_bytes, written);
    EXPECT_LE(r.st().output_bytes, 1.5 * written);
  }
}

TEST(PlantingRows, TheRunAsAWholeIsBounded) {
  const RowSweepSize size{1000.0, 500'000.0, 1000.0};
  const double bytes = planting_output_bytes(size);
  EXPECT_NO_THROW(planting_output_check(0.0)(size));
  EXPECT_NO_THROW(planting_output_check(kMaxPlantingOutputBytes - bytes)(size));
  try {
    planting_output_check(kMaxPlantingOutputBytes - bytes + 1e6)(size);
    ADD_FAILURE() << "not refused";
  } catch (const TooManyRows& e) {
    EXPECT_NE(std::string(e.what()).find("cộng các lô trước"), std::string::npos) << e.what();
  }
  // Counts past any number still read as a refusal.
  EXPECT_THROW(planting_output_check(0.0)({1e6, INFINITY, 1e6}), TooManyRows);
}

TEST(PlantingRows, EmptyInsetAndOutsizeBearings) {
  GeosContext geos;
  GeomPtr plot = geos.polygon({{0, 0}, {40, 0}, {40, 30}, {0, 30}, {0, 0}});
  GeomPtr empty = geos.buffer(plot.get(), -20.0);
  ASSERT_TRUE(geos.is_empty(empty.get()));
  // No inset: no rows, whatever the spacing.
  PlantingRowParams p = no_beds(1e-9);
  EXPECT_TRUE(sweep_rows(geos, plot.get(), empty.get(), p, bed_layout(p)).rows.empty());
  EXPECT_TRUE(sweep_rows(geos, plot.get(), nullptr, p, bed_layout(p)).rows.empty());
  // A bearing is taken modulo one turn; a huge one does not overflow.
  GeomPtr inset = geos.buffer(plot.get(), -1.5, 16);
  p = no_beds(2.0);
  auto rows_at = [&](double angle) {
    p.angle = angle;
    return sweep_rows(geos, plot.get(), inset.get(), p, bed_layout(p)).rows;
  };
  const auto base = rows_at(10.0);
  const auto turned = rows_at(370.0);
  ASSERT_EQ(base.size(), turned.size());
  for (std::size_t k = 0; k < base.size(); ++k)
    for (std::size_t v = 0; v < 2; ++v) {
      EXPECT_NEAR(base[k].coords[v].x, turned[k].coords[v].x, 1e-9);
      EXPECT_NEAR(base[k].coords[v].y, turned[k].coords[v].y, 1e-9);
    }
  EXPECT_EQ(rows_at(1e308).size(), rows_at(std::fmod(1e308, 360.0)).size());
  EXPECT_FALSE(rows_at(1e308).empty());
  EXPECT_THROW(rows_at(INFINITY), std::invalid_argument);
}

}  // namespace
}  // namespace lw
