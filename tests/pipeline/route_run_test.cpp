// Whole "auto_route" runs, headless: the planner's points come from a script
// that places them inside the plot shown in the picking window.
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/files.h"
#include "pipeline/worker.h"
#include "site_input/elevation_raster.h"
#include "site_input/kml_reader.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

// Places points at fractions of the bounding box of the plot outline shown
// (the last mark of the overlay); a fraction above 1 lies outside the plot.
class PlacingWindow : public test::ScriptedWindow {
 public:
  std::deque<std::vector<XY>> fractions;
  XYList request_points_from_ui(const PickingMap& map) override {
    calls.push_back({"request_points", "", ""});
    picking_maps.push_back(map);
    if (fractions.empty()) throw std::logic_error("unscripted route picking");
    const XYList& ring = map.overlay.back().pts;
    double minx = 1e300, miny = 1e300, maxx = -1e300, maxy = -1e300;
    for (const XY& p : ring) {
      minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
      miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    }
    XYList pts;
    for (const XY& f : fractions.front()) pts.push_back({minx + f.x * (maxx - minx), miny + f.y * (maxy - miny)});
    fractions.pop_front();
    return pts;
  }
};

// An "auto_route" request over `features`, building those of `selected`,
// with heights sampled from the DEM shared/data/real/dem/<dem> over
// `sampled`.
BuildRequest dem_route_request(const std::string& dem, const std::vector<KmlFeature>& features,
                               const std::vector<KmlFeature>& sampled, std::vector<int> selected,
                               const fs::path& dir) {
  const ElevationPoints ep = sample_elevation_raster(path_to_utf8(test::shared_data_path("real/dem/" + dem)),
                                                     sampled, [](const std::string&) {});
  EXPECT_FALSE(ep.failed) << ep.error;
  auto req = test::make_request("auto_route", features, path_to_utf8(dir));
  req.selected_indices = std::move(selected);
  req.lons = ep.lons;
  req.lats = ep.lats;
  req.alts = ep.alts;
  return req;
}

// Three plots of about 15 ha on a GeoTIFF DEM (ASTER, Mongón, Peru;
// EPSG:32717), taken in the order 1, 3, 2.
TEST(RouteRun, HillWithPickedPoints) {
  const char* out = std::getenv("LW_ROUTE_OUT");
  test::TempDir tmp;
  const fs::path dir = out ? path_from_utf8(out) : tmp.path();
  fs::create_directories(dir);
  std::vector<KmlFeature> features = {
      test::polygon_feature("Lô Đồi 1", {{-78.3003, -9.6281}, {-78.2982, -9.6281}, {-78.2980, -9.6250},
                                         {-78.2990, -9.6220}, {-78.3003, -9.6222}}),
      test::polygon_feature("Lô Đồi 2", {{-78.2979, -9.6281}, {-78.2958, -9.6282}, {-78.2956, -9.6235},
                                         {-78.2968, -9.6219}, {-78.2979, -9.6220}, {-78.2970, -9.6245}}),
      test::polygon_feature("Lô Đồi 3", {{-78.2955, -9.6280}, {-78.2941, -9.6280}, {-78.2941, -9.6219},
                                         {-78.2953, -9.6219}}),
  };
  auto req = dem_route_request("mongon_peru_utm17s_float32.tif", features, features, {0, 2, 1}, dir);
  PlacingWindow w;
  w.text_answers = {"32717", "V1", "5"};
  w.yes_no_answers = {false};  // no mesh
  w.fractions = {
      {{0.3, 0.1}, {0.6, 0.45}, {0.4, 0.85}},  // Lô Đồi 1: a route up the hill
      {{0.5, 0.5}},                            // Lô Đồi 3: one point only
      {{0.5, 0.5}, {2.0, 2.0}},                // Lô Đồi 2: a point far outside the grid
  };
  worker_build_3d(w, req);
  const auto msgs = w.log_queue.take_all();

  ASSERT_EQ(w.picking_maps.size(), 3u);
  const PickingMap& m = w.picking_maps[0];
  EXPECT_GT(m.grid.nx, 50);
  EXPECT_GT(m.grid.ny, 150);
  EXPECT_EQ(m.grid.step, 2.0);
  // Three plot outlines with their labels, then the red plot outline.
  ASSERT_EQ(m.overlay.size(), 7u);
  EXPECT_EQ(m.overlay[1].text, "Lô Đồi 1");
  EXPECT_EQ(m.overlay.back().kind, OverlayMark::Kind::plot_outline);

  auto count = [&](const std::string& kind, const std::string& text) {
    return std::count_if(msgs.begin(), msgs.end(), [&](const QueueMessage& q) {
      return q.kind == kind && q.text.find(text) != std::string::npos;
    });
  };
  EXPECT_EQ(count("log", "--- ĐANG KHỞI TẠO PHÓNG TUYẾN TỰ ĐỘNG ---"), 3);
  EXPECT_EQ(count("log", "Đang tính toán 10 tuyến đường tối ưu dựa trên độ dốc..."), 2);
  EXPECT_EQ(count("log", "Đã vẽ kịch bản: Master_Route"), 1);
  // The route up the hill zigzags in hairpins that cross (64 crossings, as
  // shapely counts them on the drawn polyline): one warning with what to do.
  EXPECT_EQ(count("log", "Cảnh báo: tuyến Master_Route của Lô Đồi 1 tự cắt chính nó 64 lần (tuyến gấp khúc răng cưa "
                         "trên sườn dốc). Hãy chạy lại và chọn thêm điểm dọc theo tuyến mong muốn."),
            1);
  EXPECT_EQ(count("log", "tự cắt chính nó"), 1);
  EXPECT_EQ(count("log", "Người dùng đã hủy chọn điểm hoặc chọn sai. Lô Đồi 3: bỏ qua, không phóng tuyến."), 1);
  EXPECT_GT(count("status", "đoạn"), 10);
  // The refused route's error, then the closing message naming its plot
  // (not a success box).
  ASSERT_EQ(count("error", ""), 2);
  EXPECT_EQ(count("error", "Lỗi phóng tuyến cho Lô Đồi 2: điểm chọn thứ 2 nằm ngoài lô. Hãy chọn các điểm bên trong "
                           "lô."),
            1);
  EXPECT_EQ(msgs.back().kind, "error");
  EXPECT_NE(msgs.back().text.find("1/3 đối tượng"), std::string::npos) << msgs.back().text;
  EXPECT_NE(msgs.back().text.find("\n- Lô Đồi 2: không tìm được tuyến"), std::string::npos) << msgs.back().text;
  const fs::path dxf = dir / "3D_Result_auto_route_DuAn_.dxf";
  ASSERT_TRUE(fs::exists(dxf));
  const std::string text = test::read_text(dxf);
  EXPECT_NE(text.find("3D-ROAD-SCENARIO-Master_Route"), std::string::npos);
}

// Routes beside and round ponds (KML inner rings) on the Gabon DEM
// (EPSG:32632), each run into its own folder under LW_ROUTE_PONDS_OUT when
// set (route_ponds_check.py reads them back):
// - "ca_phe": the farm's two plots with ponds, the picks of the first on
//   either side of its pond (open ground north and south of it), those of the
//   second past the corner of its pond;
// - "ao": two plots of our own, one with a pond 5 m wide across the picked
//   line whose end lies inside the corridor, one with an L-shaped pond across
//   the second leg, its corner beside the line.
// Every plot gets its route, and no run reports an error.
TEST(RouteRun, PondSites) {
  const char* out = std::getenv("LW_ROUTE_PONDS_OUT");
  test::TempDir tmp;
  const fs::path root = out ? path_from_utf8(out) : tmp.path();

  // Metres east and north of (10.4480, 0.4240) in degrees.
  auto ll = [](double x, double y) { return XY{10.4480 + x / 111300.0, 0.4240 + y / 110600.0}; };
  auto rect = [&](double x0, double y0, double x1, double y1) {
    return XYList{ll(x0, y0), ll(x1, y0), ll(x1, y1), ll(x0, y1)};
  };
  std::vector<KmlFeature> own = {
      test::polygon_feature("Lô Ao Dài", rect(0, 0, 400, 300), "", {rect(195, 60, 200, 160)}),
      test::polygon_feature("Lô Ao Góc", rect(450, 0, 850, 300), "",
                            {{ll(600, 135), ll(720, 135), ll(720, 156), ll(621, 156), ll(621, 225), ll(600, 225)}}),
  };
  const KmlReadResult farm =
      read_kml_file(path_to_utf8(test::shared_data_path("cases/ca_phe/trang_trai_gabon.kml")));
  ASSERT_FALSE(farm.error);
  struct Site {
    std::string folder;
    std::vector<KmlFeature> features;
    std::vector<int> selected;
    std::deque<std::vector<XY>> picks;
  };
  const Site sites[] = {
      {"ca_phe", farm.features, {0, 1}, {{{0.30, 0.338}, {0.62, 0.338}}, {{0.365, 0.939}, {0.77, 0.606}}}},
      {"ao", own, {0, 1}, {{{0.15, 0.5}, {0.85, 0.5}}, {{0.1, 0.8}, {0.45, 0.6}, {0.75, 0.2}}}},
  };
  for (const Site& site : sites) {
    SCOPED_TRACE(site.folder);
    const fs::path dir = root / site.folder;
    fs::create_directories(dir);
    std::vector<KmlFeature> chosen;
    for (int i : site.selected) chosen.push_back(site.features[static_cast<std::size_t>(i)]);
    auto req = dem_route_request("gabon_srtm90_utm32n_int16_nodata.tif", site.features, chosen, site.selected, dir);
    PlacingWindow w;
    w.text_answers = {"32632", "V1", "5"};
    w.yes_no_answers = {false};  // no mesh
    w.fractions = site.picks;
    worker_build_3d(w, req);
    const auto msgs = w.log_queue.take_all();
    for (const QueueMessage& m : msgs) EXPECT_NE(m.kind, "error") << m.text;
    EXPECT_EQ(std::count(msgs.begin(), msgs.end(), QueueMessage{"log", "Đã vẽ kịch bản: Master_Route"}),
              static_cast<std::ptrdiff_t>(site.selected.size()));
    EXPECT_TRUE(fs::exists(dir / "3D_Result_auto_route_DuAn_.dxf"));
  }
}

// A failure of the picking window ends the run through the general failure
// path: nothing is saved.
TEST(RouteRun, PickingFailureEndsTheRun) {
  test::TempDir dir;
  test::ScriptedWindow w;  // no picking scripted: the window's call fails
  w.text_answers = {"4326", "V1", "5"};
  w.yes_no_answers = {false};
  auto req = test::make_request("auto_route", {test::plan_site()[0]}, path_to_utf8(dir.path()));
  test::add_samples(req, 19.9, 9.9, 30.1, 20.1);
  worker_build_3d(w, req);
  const auto msgs = w.log_queue.take_all();
  // The box reads plain words; the window's own text goes to the log.
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), QueueMessage{"log", "Chi tiết kỹ thuật: unscripted route picking"}),
            msgs.end());
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back().kind, "error");
  EXPECT_TRUE(msgs.back().text.starts_with("Lỗi luồng phụ: lỗi trong chương trình")) << msgs.back().text;
  EXPECT_FALSE(fs::exists(dir / "3D_Result_auto_route_DuAn_.dxf"));
}

}  // namespace
}  // namespace lw
