// A whole "contour" run over a real hill: three plots of about 50 ha
// together on a GeoTIFF DEM (ASTER, Mongón, Peru; EPSG:32717).
#include <cstdlib>

#include <gtest/gtest.h>

#include "pipeline/worker.h"
#include "common/files.h"
#include "site_input/elevation_raster.h"
#include "site_input/step1_sampling.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

std::vector<KmlFeature> hill_plots() {
  return {
      test::polygon_feature("Lô Đồi 1", {{-78.3003, -9.6281}, {-78.2982, -9.6281}, {-78.2980, -9.6250},
                                         {-78.2990, -9.6220}, {-78.3003, -9.6222}}),
      // Concave: a notch on its west side.
      test::polygon_feature("Lô Đồi 2", {{-78.2979, -9.6281}, {-78.2958, -9.6282}, {-78.2956, -9.6235},
                                         {-78.2968, -9.6219}, {-78.2979, -9.6220}, {-78.2970, -9.6245}}),
      test::polygon_feature("Lô Đồi 3", {{-78.2955, -9.6280}, {-78.2941, -9.6280}, {-78.2941, -9.6219},
                                         {-78.2953, -9.6219}}),
  };
}

void run_hill(const fs::path& dir, std::vector<QueueMessage>& msgs) {
  auto features = hill_plots();
  const ElevationPoints ep = sample_elevation_raster(
      path_to_utf8(test::shared_data_path("real/dem/mongon_peru_utm17s_float32.tif")), features,
      [](const std::string&) {});
  ASSERT_FALSE(ep.failed) << ep.error;
  ASSERT_GT(ep.alts.size(), 3000u);
  auto req = test::make_request("contour", features, path_to_utf8(dir));
  req.selected_indices = std::vector<int>{0, 1, 2};
  req.lons = ep.lons;
  req.lats = ep.lats;
  req.alts = ep.alts;
  test::ScriptedWindow w;
  w.text_answers = {"32717", "V1", "5"};
  w.yes_no_answers = {true, false, false};  // mesh; no terrace options
  worker_build_3d(w, req);
  msgs = w.log_queue.take_all();
}

TEST(SurfaceRun, HillFromGeoTiffWithThreePlots) {
  const char* out = std::getenv("LW_SURFACE_OUT");
  test::TempDir tmp;
  const fs::path dir = out ? path_from_utf8(out) : tmp.path();
  fs::create_directories(dir);
  std::vector<QueueMessage> msgs;
  run_hill(dir, msgs);
  ASSERT_FALSE(msgs.empty());
  for (const auto& m : msgs) EXPECT_NE(m.kind, "error") << m.text;
  EXPECT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
  int outlines = 0;
  for (const auto& m : msgs) outlines += m.text.find(":Đã vẽ xong Layer Bao ranh (Z thực)") != std::string::npos;
  EXPECT_EQ(outlines, 3);
  EXPECT_TRUE(fs::exists(dir / "3D_Result_contour_DuAn_.dxf"));
}

// A plot 5 km from every sample: one error names it, its surface is left
// out, and the run goes on to build the plot on the data. The run's end then
// names the plot left out instead of reporting success.
TEST(SurfaceRun, APlotFarFromTheDataIsLeftOutAndTheRunGoesOn) {
  test::TempDir tmp;
  auto features = std::vector<KmlFeature>{
      test::polygon_feature("Lô Xa", {{105.850, 21.0}, {105.851, 21.0}, {105.851, 21.001}, {105.850, 21.001}}),
      test::polygon_feature("Lô Gần", {{105.8002, 21.0002}, {105.8008, 21.0002}, {105.8008, 21.0008},
                                       {105.8002, 21.0008}}),
  };
  auto req = test::make_request("contour", features, path_to_utf8(tmp.path()));
  req.selected_indices = std::vector<int>{0, 1};
  for (int j = 0; j <= 10; ++j)
    for (int i = 0; i <= 10; ++i) {
      req.lons.push_back(105.8 + i * 0.0001);
      req.lats.push_back(21.0 + j * 0.0001);
      req.alts.push_back(100.0 + i + 0.5 * j);
    }
  test::ScriptedWindow w;
  w.text_answers = {"3405", "V1", "1"};
  w.yes_no_answers = {true, false, false};  // mesh; no terrace options
  worker_build_3d(w, req);
  const auto msgs = w.log_queue.take_all();
  std::vector<std::string> errors;
  for (const auto& m : msgs)
    if (m.kind == "error") errors.push_back(m.text);
  ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
  EXPECT_EQ(errors[0].rfind("Lô Xa nằm hoàn toàn ngoài vùng dữ liệu cao độ", 0), 0u) << errors[0];
  int outlines = 0;
  for (const auto& m : msgs) {
    outlines += m.text == "Lô Gần :Đã vẽ xong Layer Bao ranh (Z thực)";
    EXPECT_EQ(m.text.find("Lô Xa :Đã vẽ xong"), std::string::npos);
  }
  EXPECT_EQ(outlines, 1);
  // No "Thành công" box: the closing message names the plot and says that
  // the other plot's files were written.
  for (const auto& c : w.calls) EXPECT_NE(c.what, "info") << c.title;
  EXPECT_EQ(msgs.back().kind, "error");
  EXPECT_EQ(msgs.back().text, errors[1]);
  EXPECT_EQ(errors[1],
            "Tác vụ đã chạy xong nhưng 1/2 đối tượng được chọn bị lỗi, không có đủ kết quả:\n"
            "- Lô Xa: không dựng được bề mặt 3D\n"
            "Các file của những đối tượng còn lại đã được ghi (File: 3D_Result_contour_DuAn_.dxf).\n"
            "Xem các thông báo lỗi trong nhật ký, sửa dữ liệu (đối tượng trong KML, file cao độ, mã EPSG hoặc thông "
            "số) rồi chạy lại cho các đối tượng này.");
  EXPECT_NE(test::read_text(tmp / "3D_Result_contour_DuAn_.dxf").find("3D-CONTOUR_3D_Lô_Gần"), std::string::npos);
}

// Heights taken at each plot's own Step 1 points (the 30 m grid inside it and
// its corners, given back by the elevation service to 7 decimals) cover the
// plots: no plot is warned of extrapolated heights. A plot reaching 40 m
// beyond those points is, with the amount.
TEST(SurfaceRun, PlotsSampledByStep1AreNotWarnedOfExtrapolation) {
  test::TempDir tmp;
  std::vector<KmlFeature> features{
      test::polygon_feature("Lô Cà phê", {{10.42519863, 0.47393149}, {10.42924147, 0.47356887}, {10.43328450, 0.47420114},
                                          {10.43310551, 0.47754763}, {10.43346544, 0.48026089}, {10.42969212, 0.48053302},
                                          {10.42537958, 0.48008171}, {10.42483991, 0.47709714}},
                            "", {{{10.42938834, 0.47576536}, {10.42879264, 0.47544298}, {10.42819708, 0.47576560},
                                  {10.42813923, 0.47620828}, {10.42879284, 0.47639808}, {10.42944637, 0.47620801}}}),
      test::polygon_feature("Lô Keo", {{10.43238771, 0.48207001}, {10.43687979, 0.48188817}, {10.43697024, 0.48478237},
                                       {10.43256798, 0.48487376}}),
  };
  auto req = test::make_request("contour", features, path_to_utf8(tmp.path()));
  req.selected_indices = std::vector<int>{0, 1};
  for (const KmlFeature& f : features)
    for (const XY& p : grid_sample(f.kind, f.coords, 30.0)) {
      const double lon = std::round(p.x * 1e7) / 1e7, lat = std::round(p.y * 1e7) / 1e7;
      req.lons.push_back(lon);
      req.lats.push_back(lat);
      req.alts.push_back(300.0 + 4000.0 * (lat - 0.47) + 2000.0 * (lon - 10.42));
    }
  auto run = [&](const BuildRequest& r) {
    test::ScriptedWindow w;
    w.text_answers = {"32632", "V1", "2"};
    w.yes_no_answers = {false, false, false};
    worker_build_3d(w, r);
    std::vector<std::string> warnings;
    for (const auto& m : w.log_queue.take_all()) {
      EXPECT_NE(m.kind, "error") << m.text;
      if (m.text.find("CẢNH BÁO") != std::string::npos) warnings.push_back(m.text);
    }
    return warnings;
  };
  EXPECT_TRUE(run(req).empty()) << ::testing::PrintToString(run(req));

  // The second plot widened 40 m (0.00036 degrees) eastwards past its
  // points, by a strip about 320 m long.
  req.features[1].coords[1].x += 0.00036;
  req.features[1].coords[2].x += 0.00036;
  const auto warnings = run(req);
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_EQ(warnings[0], "CẢNH BÁO: Một phần của Lô Keo nằm ngoài vùng dữ liệu cao độ (1.30 ha, 7.7% diện tích, xa "
                         "nhất 40.1 m); cao độ ở phần đó lấy theo điểm cao độ gần nhất (ngoại suy).");
}

}  // namespace
}  // namespace lw
