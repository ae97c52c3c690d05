#include "pipeline/terrace_lines.h"

#include <chrono>
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/numbers.h"
#include "pipeline/worker.h"
#include "support/grid_fixtures.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

TEST(TerraceLines, BenchesOnAPlaneEveryIntervalFromTheLowestGround) {
  // z = 0.1 x over 0 .. 200; the plot 11 .. 189 holds nodes x = 12 .. 188,
  // so its ground runs from 1.2 to 18.8 m.
  TerrainGrid grid;
  grid.step = 2.0;
  grid.nx = grid.ny = 101;
  grid.z.resize(grid.size());
  for (int j = 0; j < grid.ny; ++j)
    for (int i = 0; i < grid.nx; ++i) grid.at(i, j) = 0.1 * grid.x(i);
  GeosContext geos;
  const XYList outline{{11, 11}, {189, 11}, {189, 189}, {11, 189}};
  GeomPtr plot = geos.polygon(outline);
  ContourTracer engine(grid);
  dxf::Document doc;
  const TerraceLineCut cut =
      cut_terrace_lines(geos, grid, engine, plot.get(), outline, 5.0, 0.7, doc.modelspace(), "3D-TERRACE_LINE_P");
  EXPECT_NEAR(cut.low, 1.2, 1e-12);
  EXPECT_NEAR(cut.high, 18.8, 1e-12);
  // Levels 1.2, 6.2, 11.2, 16.2: outer edges at x = 12, 62, 112, 162, inner
  // edges 3.5 m higher at x = 47, 97, 147 and none for the last (x = 197 lies
  // outside the plot).
  ASSERT_EQ(cut.benches.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    const TerraceLineBench& b = cut.benches[k];
    EXPECT_EQ(b.index, static_cast<int>(k) + 1);
    EXPECT_NEAR(b.level, 1.2 + 5.0 * k, 1e-9);
    EXPECT_NEAR(b.outer_length, 178.0, 1e-6);
    EXPECT_NEAR(b.inner_length, k < 3 ? 178.0 : 0.0, 1e-6);
    // Nodes between the two edge heights: 17 or 18 columns of 89 rows, 4 m²
    // each; the last bench keeps the 14 columns x = 162 .. 188.
    if (k < 3)
      EXPECT_NEAR(b.area, 17.5 * 89 * 4.0, 0.5 * 89 * 4.0 + 1e-9);
    else
      EXPECT_EQ(b.area, 14 * 89 * 4.0);
  }
  // Both edges drawn at the bench level, on the given layer.
  const auto& msp = doc.modelspace();
  ASSERT_EQ(msp.entity_count(), 7u);
  for (std::size_t e = 0; e < msp.entity_count(); ++e) {
    const auto& r = msp.records()[e];
    EXPECT_EQ(doc.entity_layer_names()[r.layer], "3D-TERRACE_LINE_P");
    const double* c = msp.coords(r);
    const double level = 1.2 + 5.0 * (e < 2 ? 0 : e < 4 ? 1 : e < 6 ? 2 : 3);
    for (uint32_t v = 0; v < r.count; ++v) EXPECT_NEAR(c[3 * v + 2], level, 1e-9);
  }
  const double c0 = msp.coords(msp.records()[0])[0], c1 = msp.coords(msp.records()[1])[0];
  EXPECT_NEAR(c0, 12.0, 1e-9);
  EXPECT_NEAR(c1, 47.0, 1e-9);
  // Bad values are refused.
  EXPECT_THROW(cut_terrace_lines(geos, grid, engine, plot.get(), outline, 0.0, 0.7, doc.modelspace(), "L"),
               TerrainError);
  EXPECT_THROW(cut_terrace_lines(geos, grid, engine, plot.get(), outline, 5.0, 1.0, doc.modelspace(), "L"),
               TerrainError);
  EXPECT_THROW(cut_terrace_lines(geos, grid, engine, plot.get(), outline, 1e-9, 0.5, doc.modelspace(), "L"),
               TerrainError);
}

TEST(TerraceLines, DrawingOfTooManyLevelsIsRefusedBeforeTracing) {
  // A 3 km square plot rising 30 m: at 0.01 m, 3000 levels over 12 km of
  // outline.
  const TerrainGrid grid = test::make_terrain_grid(0, 0, 1501, 1501, 2.0, [](double x, double) { return 0.01 * x; });
  GeosContext geos;
  const XYList outline{{0, 0}, {3000, 0}, {3000, 3000}, {0, 3000}};
  GeomPtr plot = geos.polygon(outline);
  ContourTracer engine(grid);
  dxf::Document doc;
  const auto t0 = std::chrono::steady_clock::now();
  try {
    cut_terrace_lines(geos, grid, engine, plot.get(), outline, 0.01, 0.7, doc.modelspace(), "L", "lô Đồi 3");
    ADD_FAILURE() << "not refused";
  } catch (const TerrainError& e) {
    const std::string what = e.what();
    EXPECT_TRUE(what.starts_with("lô Đồi 3: khoảng cách tầng 0.01m cho 3000 mức trên đường bao dài 12000 m, "
                                 "bản vẽ ước tính 4.3 GB, vượt giới hạn 1.0 GB. Hãy chọn khoảng cách tầng lớn hơn "
                                 "(ít nhất 0.044 m)."))
        << what;
  }
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
  EXPECT_EQ(doc.modelspace().entity_count(), 0u);
  // The least interval named is accepted.
  EXPECT_TRUE(level_drawing_refusal("lô", "khoảng cách tầng", 0.044, std::ceil(30.0 / 0.044), 12000.0,
                                    kTerraceLineBytesPerMetre)
                  .empty());
}

// Egg-crate ground, ±20 m at a 40 m wavelength: its terrace lines are far
// longer than the outline, so the estimate before tracing lets 0.1 m
// through. The lines are counted as they are cut: past the budget the cut
// stops with the interval's message and draws nothing; within it every line
// is drawn, and the count is the drawing the writer makes of them.
TEST(TerraceLines, LinesPastTheBudgetStopTheCutWhateverTheGround) {
  const TerrainGrid grid = test::make_terrain_grid(0, 0, 61, 61, 2.0, [](double x, double y) {
    return 100.0 + 20.0 * std::sin(2.0 * M_PI * x / 40.0) * std::sin(2.0 * M_PI * y / 40.0);
  });
  GeosContext geos;
  const XYList outline{{1, 1}, {119, 1}, {119, 119}, {1, 119}};
  GeomPtr plot = geos.polygon(outline);
  ContourTracer engine(grid);
  EXPECT_TRUE(level_drawing_refusal("lô", "khoảng cách tầng", 0.1, 400, 472, kTerraceLineBytesPerMetre).empty());
  const std::string layer = "3D-TERRACE_LINE_Trứng";

  dxf::Document whole;
  const TerraceLineCut cut =
      cut_terrace_lines(geos, grid, engine, plot.get(), outline, 0.1, 0.5, whole.modelspace(), layer, "lô Trứng");
  ASSERT_GT(cut.benches.size(), 350u);
  double counted = 0.0;
  for (const auto& r : whole.modelspace().records()) counted += polyline3d_bytes(r.count, layer);
  // Twice the estimate by the outline (400 levels x 472 m x 120 bytes).
  EXPECT_GT(counted, 2.0 * 400 * 472 * kTerraceLineBytesPerMetre);
  std::ostringstream with, without;
  whole.write(with);
  dxf::Document().write(without);
  const double written = static_cast<double>(with.str().size() - without.str().size());
  EXPECT_NEAR(counted / written, 1.0, 0.1) << counted << " counted, " << written << " written";

  dxf::Document stopped;
  const double budget = counted / 4.0;
  double least = 0.0;
  try {
    cut_terrace_lines(geos, grid, engine, plot.get(), outline, 0.1, 0.5, stopped.modelspace(), layer, "lô Trứng",
                      budget);
    ADD_FAILURE() << "not stopped";
  } catch (const TerrainError& e) {
    const std::string what = e.what();
    EXPECT_TRUE(what.starts_with("lô Trứng: khoảng cách tầng 0.1m cho 400 mức: đường của ")) << what;
    EXPECT_NE(what.find(" mức đầu đã thành "), std::string::npos) << what;
    EXPECT_NE(what.find(", vượt giới hạn " + byte_size_text(budget) + " (mặt đất gồ ghề"), std::string::npos) << what;
    const std::string ask = "Hãy chọn khoảng cách tầng lớn hơn (ít nhất ";
    ASSERT_NE(what.find(ask), std::string::npos) << what;
    least = std::stod(what.substr(what.find(ask) + ask.size()));
  }
  EXPECT_EQ(stopped.modelspace().entity_count(), 0u);
  // Four times the budget's worth at 0.1 m: the interval named is a little
  // over 0.4 m, and it fits.
  EXPECT_GE(least, 0.4);
  EXPECT_LE(least, 0.5);
  EXPECT_NO_THROW(
      cut_terrace_lines(geos, grid, engine, plot.get(), outline, least, 0.5, stopped.modelspace(), layer, "lô", budget));
}

TEST(TerraceLines, RefusedCutLeavesNothingOfItInTheRun) {
  // A 3 km plot rising 17.5 m (frame = the features' numbers), terrace lines
  // every 0.01 m: refused with the plot's name; the run goes on and saves.
  test::TempDir dir;
  test::ScriptedWindow w;
  w.text_answers = {"4326", "V1", "5"};
  w.yes_no_answers = {false, true, false};  // no mesh; terrace lines; no adaptive terraces
  w.contour_answers = {ContourParams{0.01, 0.7}};
  auto req = test::make_request("contour", {test::polygon_feature("Đồi 3 km", {{0, 0}, {3000, 0}, {3000, 3000}, {0, 3000}})},
                                path_to_utf8(dir.path()));
  test::add_samples(req, 0, 0, 3000, 3000);
  worker_build_3d(w, req);
  const auto msgs = w.log_queue.take_all();
  ASSERT_FALSE(msgs.empty());
  std::vector<std::string> errors;
  for (const auto& m : msgs)
    if (m.kind == "error") errors.push_back(m.text);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("Lỗi khi tạo cắt băng theo đồng mức: lô Đồi 3 km: khoảng cách tầng 0.01m cho "))
      << errors[0];
  EXPECT_NE(errors[0].find("vượt giới hạn 1.0 GB. Hãy chọn khoảng cách tầng lớn hơn"), std::string::npos);
  EXPECT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
  const std::string drawing = test::read_text(dir / "3D_Result_contour_DuAn_.dxf");
  EXPECT_EQ(drawing.find("3D-TERRACE_LINE_"), std::string::npos);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(path_to_utf8(e.path().filename()).starts_with("REPORT_TERRACE_LINE_")) << e.path();
}

TEST(TerraceLines, ReportLists) {
  TerraceLineCut cut;
  cut.low = 1.2;
  cut.high = 18.8;
  cut.benches.push_back({1, 1.2, 178.0, 178.04, 6408.0});
  TerraceLineReportInput in{"/x/site.kml", "Lô A", "05/03/2025 14:07:09", 5.0, 0.7, &cut};
  EXPECT_EQ(terrace_line_report_filename("contour", "Lô 1/2", 5.0, 0.7), "REPORT_TERRACE_LINE_contour_Lô 1_2_ti-5.0-r-0.7.txt");
  const std::string text = terrace_line_report_text(in, "\n");
  EXPECT_NE(text.find("- Khoảng cách tầng: 5.0 m\n- Tỷ lệ băng phẳng: 0.7\n"), std::string::npos);
  EXPECT_NE(text.find("\n  1        1.20       178.0          178.0          6408.0        \n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("=\n--- KẾT THÚC BÁO CÁO ---"));
  // A line break in the name stays on the name's line.
  in.name_b = "Lô\nA";
  EXPECT_NE(terrace_line_report_text(in, "\n").find("\nKhu: Lô A | NGÀY:"), std::string::npos);
}

}  // namespace
}  // namespace lw
