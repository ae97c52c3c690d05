#include "pipeline/surface_model.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include <algorithm>
#include <gtest/gtest.h>

#include "common/numbers.h"
#include "common/unicode.h"
#include "common/files.h"
#include "dxf/document.h"
#include "pipeline/worker.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Posted {
  std::vector<QueueMessage> messages;
  std::function<void(const std::string&, const std::string&)> sink() {
    return [this](const std::string& k, const std::string& t) { messages.push_back({k, t}); };
  }
  std::vector<std::string> of(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& m : messages)
      if (m.kind == kind) out.push_back(m.text);
    return out;
  }
};

// --- Questions -------------------------------------------------------------

TEST(SurfaceQuestions, IntervalTextsAndTheirOutcome) {
  struct Case {
    std::optional<std::string> text;
    std::string kind;  // message that ends or follows the step
    std::string text_out;
    bool goes_on;
  } cases[] = {
      {"2", "log", "Đã thiết lập bước nhảy đồng mức: 2.0m", true},
      {"0.5", "log", "Đã thiết lập bước nhảy đồng mức: 0.5m", true},
      {"1", "log", "Đã thiết lập bước nhảy đồng mức: 1.0m", true},
      {"0", "error", "Bước nhảy phải lớn hơn 0.", false},
      {"-1", "error", "Bước nhảy phải lớn hơn 0.", false},
      {"-inf", "error", "Bước nhảy phải lớn hơn 0.", false},
      {"1,5", "error", "Vui lòng nhập một con số hợp lệ (ví dụ: 1 hoặc 0.5)", false},
      {"abc", "error", "Vui lòng nhập một con số hợp lệ (ví dụ: 1 hoặc 0.5)", false},
      {"inf", "error", "Vui lòng nhập một con số hợp lệ (ví dụ: 1 hoặc 0.5)", false},
      {"NaN", "error", "Vui lòng nhập một con số hợp lệ (ví dụ: 1 hoặc 0.5)", false},
      {std::nullopt, "done", "Hủy bỏ: Chưa chọn bước nhảy đồng mức.", false},
  };
  for (const auto& c : cases) {
    test::ScriptedWindow w;
    w.yes_no_answers = {true};
    w.text_answers = {c.text};
    Posted p;
    SurfaceState st;
    EXPECT_EQ(ask_surface_questions(w, p.sink(), "auto_route", {10.0, 20.0}, st), c.goes_on) << c.text_out;
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0], (QueueMessage{c.kind, c.text_out}));
    EXPECT_TRUE(st.is_mesh3d);
    // "auto_route" asks the mesh question and the interval only.
    EXPECT_EQ(w.calls.size(), 2u);
    EXPECT_EQ(w.calls[1].title, "Bước nhảy đồng mức");
    EXPECT_EQ(w.calls[1].text, "Chọn hoặc nhập bước cho coutour ( tính bằng mét):");
  }
}

TEST(SurfaceQuestions, LevelsRule) {
  struct Case {
    std::vector<double> alts;
    double interval;
    std::vector<double> levels;
  } cases[] = {
      {{10, 12, 20}, 5, {10, 15, 20}},
      {{12.3, 20.0}, 5, {12.3, 17.3, 22.3}},
      {{7.5, 7.5}, 2, {7.5}},
      {{100, 101}, 0.5, {100, 100.5, 101}},
      {{kNaN, 100, kNaN, 101}, 0.5, {100, 100.5, 101}},  // missing heights change nothing
  };
  for (const auto& c : cases) {
    const auto got = contour_levels(c.alts, c.interval);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), c.levels.size());
    for (std::size_t k = 0; k < c.levels.size(); ++k) EXPECT_NEAR((*got)[k], c.levels[k], 1e-12);
  }
  EXPECT_FALSE(contour_levels({}, 1.0));
  EXPECT_FALSE(contour_levels({kNaN, kNaN}, 1.0));
  EXPECT_THROW(contour_levels({0.0, 1000.0}, 0.01), TerrainError);  // 100 001 levels
  EXPECT_EQ(contour_levels({0.0, 9999.0}, 1.0)->size(), 10000u);
  EXPECT_THROW(contour_levels({0.0, 10000.0}, 1.0), TerrainError);

  // Through the dialog: no height at all gives the not-a-number box; too
  // many levels end the step with their own error.
  for (const auto& [alts, text] : std::vector<std::pair<std::vector<double>, std::string>>{
           {{}, "Vui lòng nhập một con số hợp lệ (ví dụ: 1 hoặc 0.5)"}, {{kNaN}, "Vui lòng nhập một con số hợp lệ (ví dụ: 1 hoặc 0.5)"}}) {
    test::ScriptedWindow w;
    w.yes_no_answers = {false};
    w.text_answers = {"1"};
    Posted p;
    SurfaceState st;
    EXPECT_FALSE(ask_surface_questions(w, p.sink(), "contour", alts, st));
    EXPECT_EQ(p.of("error"), std::vector<std::string>{text});
  }
  test::ScriptedWindow w;
  w.yes_no_answers = {false};
  w.text_answers = {"0.001"};
  Posted p;
  SurfaceState st;
  EXPECT_FALSE(ask_surface_questions(w, p.sink(), "contour", {0.0, 50.0}, st));
  ASSERT_EQ(p.of("error").size(), 1u);
  EXPECT_NE(p.of("error")[0].find("10000"), std::string::npos);
}

TEST(SurfaceQuestions, IntervalWhoseContoursPassTheDrawingBoundIsRefused) {
  // 50 m of relief at 0.01 m: 5001 levels over 12 km of outline, about
  // 3 GB of contours; at 0.1 m, 501 levels, about 0.3 GB.
  for (const auto& [text, goes_on] : {std::pair{"0.01", false}, std::pair{"0.1", true}}) {
    test::ScriptedWindow w;
    w.yes_no_answers = {false};
    w.text_answers = {text};
    Posted p;
    SurfaceState st;
    EXPECT_EQ(ask_surface_questions(w, p.sink(), "auto_route", {0.0, 50.0}, st, 12000.0), goes_on) << text;
    if (goes_on) continue;
    ASSERT_EQ(p.of("error").size(), 1u);
    EXPECT_TRUE(p.of("error")[0].starts_with("Các đối tượng đã chọn: bước nhảy 0.01m cho 5001 mức trên đường bao dài "
                                             "12000 m, bản vẽ ước tính 3.0 GB, vượt giới hạn 1.0 GB. Hãy chọn bước "
                                             "nhảy lớn hơn (ít nhất 0.031 m)."))
        << p.of("error")[0];
    EXPECT_TRUE(st.levels.empty());
  }
}

// Whole "contour" runs: the interval is weighed against the outlines of the
// selected features in the run's frame; a feature whose own outline is
// absurd fails on its own and does not refuse every interval.
TEST(SurfaceQuestions, IntervalIsWeighedAgainstTheSelectedOutlines) {
  // About 1.1 x 1.2 km in EPSG:3857, and a line through the pole: some
  // 240 000 km long there.
  const KmlFeature plot =
      test::polygon_feature("Lô 1 km", {{105.0, 20.0}, {105.01, 20.0}, {105.01, 20.01}, {105.0, 20.01}});
  const KmlFeature absurd = test::line_feature("Ranh sai", {{105.0, 20.0}, {105.01, 90.0}, {105.02, 20.0}});
  for (const auto& [interval, refused] : {std::pair{"0.002", true}, std::pair{"1", false}}) {
    SCOPED_TRACE(interval);
    test::TempDir dir;
    test::ScriptedWindow w;
    w.text_answers = {"3857", "V1", interval};
    w.yes_no_answers = {false, false, false};
    auto req = test::make_request("contour", {plot, absurd}, path_to_utf8(dir.path()));
    req.selected_indices = std::vector<int>{0, 1};
    test::add_samples(req, 105.0, 20.0, 105.01, 20.01);  // heights 300 .. 317.5
    worker_build_3d(w, req);
    const auto msgs = w.log_queue.take_all();
    ASSERT_FALSE(msgs.empty());
    if (refused) {
      // 8752 levels over some 4600 m of outline: 2 GB of contours.
      EXPECT_TRUE(msgs.back().text.starts_with("Các đối tượng đã chọn: bước nhảy 0.002m cho 8752 mức trên đường bao "
                                               "dài 45"))
          << msgs.back().text;
      EXPECT_NE(msgs.back().text.find("vượt giới hạn 1.0 GB. Hãy chọn bước nhảy lớn hơn"), std::string::npos);
      EXPECT_FALSE(fs::exists(dir / "3D_Result_contour_DuAn_.dxf"));
    } else {
      // The plot is built; the closing message names the absurd line alone.
      EXPECT_EQ(msgs.back().kind, "error");
      EXPECT_NE(msgs.back().text.find("1/2 đối tượng"), std::string::npos) << msgs.back().text;
      EXPECT_NE(msgs.back().text.find("\n- Ranh sai: "), std::string::npos) << msgs.back().text;
      EXPECT_EQ(msgs.back().text.find("Lô 1 km"), std::string::npos) << msgs.back().text;
      EXPECT_TRUE(fs::exists(dir / "3D_Result_contour_DuAn_.dxf"));
    }
  }
}

TEST(SurfaceQuestions, ContourModeTerraceQuestions) {
  {  // No to both terrace questions: no terrace dialog.
    test::ScriptedWindow w;
    w.yes_no_answers = {false, false, false};
    w.text_answers = {"5"};
    Posted p;
    SurfaceState st;
    EXPECT_TRUE(ask_surface_questions(w, p.sink(), "contour", {10, 20}, st));
    EXPECT_EQ(w.calls.size(), 4u);
    EXPECT_EQ(w.calls[2].text,
              "Bạn có muốn tạo TUYẾN mép mặt bằng ( TÁCH MẶT BẰNG THEO LỚP CAO ĐỘ) và XUẤT BÁO CÁO không?");
    EXPECT_EQ(w.calls[3].text, "Bạn có chọn cắt băng thích ứng theo độ dốc không (Tạo taluy-băng trồng cây)?");
    EXPECT_FALSE(st.is_adaptive);
    EXPECT_FALSE(st.params);
    EXPECT_EQ(st.levels, (std::vector<double>{10, 15, 20}));
  }
  {  // Yes to both, both dialogs cancelled: the terrace-line option is
     // skipped, the adaptive question still follows, "done" posted and the
     // run goes on.
    test::ScriptedWindow w;
    w.yes_no_answers = {false, true, true};
    w.text_answers = {"5"};
    w.contour_answers = {std::nullopt};
    w.terrace_answers = {std::nullopt};
    Posted p;
    SurfaceState st;
    EXPECT_TRUE(ask_surface_questions(w, p.sink(), "contour", {10, 20}, st));
    EXPECT_TRUE(st.is_create_terrace_line);
    EXPECT_FALSE(st.terrace_line_params);
    EXPECT_TRUE(st.is_adaptive);
    EXPECT_FALSE(st.params);
    ASSERT_EQ(w.calls[3].what, "contour_params");
    EXPECT_EQ(w.calls[3].title, "5.0");  // prefilled with the interval and 0.7
    EXPECT_EQ(w.calls[3].text, "0.7");
    EXPECT_EQ(p.messages.back(), (QueueMessage{"done", "Hủy bỏ lệnh cắt băng tầng theo thích ứng."}));
    EXPECT_EQ(p.messages[1], (QueueMessage{"log", "Đang khởi tạo thuật toán cắt băng..."}));
    EXPECT_EQ(p.messages[2],
              (QueueMessage{"log", "--- Đang khởi tạo hệ thống giật băng trồng cây thích ứng theo độ dốc ---"}));
  }
  {  // Parameters given.
    test::ScriptedWindow w;
    w.yes_no_answers = {true, false, true};
    w.text_answers = {"1"};
    w.terrace_answers = {TerraceParams{4.0, 2.5, 45.0, 1.0}};
    Posted p;
    SurfaceState st;
    EXPECT_TRUE(ask_surface_questions(w, p.sink(), "contour", {10, 20}, st));
    ASSERT_TRUE(st.params);
    EXPECT_EQ(st.params->w_bench, 4.0);
    EXPECT_TRUE(p.of("done").empty());
  }
}

// --- Outline -----------------------------------------------------------------

// Counts are bounded before they become integers: absurd outlines are this
// feature's error, never undefined behaviour or a huge allocation.
TEST(DensifyOutline, AbsurdOutlinesAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  const XYList absurd[] = {{{0, 0}, {1e300, 0}, {1e300, 1e300}, {0, 0}},
                           {{-1e300, -1e300}, {1e300, 1e300}},
                           {{0, 0}, {inf, 0}, {0, 10}},
                           {{0, 0}, {std::nan(""), 5}, {0, 10}},
                           {{0, 0}, {1e9, 0}}};  // 2e8 pieces
  for (const XYList& raw : absurd) EXPECT_THROW(densify_outline(raw), TerrainError) << raw[1].x;
  EXPECT_EQ(densify_outline({{0, 0}, {1e6, 0}}).size(), 200000u);
}

TEST(DensifyOutline, EdgesAreCutIntoPiecesOfTenToTwentyMetres) {
  // 40 m square polygon (closed list): 4 pieces per side, the closing edge
  // of length 0 appends the first vertex again.
  const XYList square = densify_outline({{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0}});
  ASSERT_EQ(square.size(), 17u);
  EXPECT_EQ(square.front(), square.back());
  EXPECT_EQ(square[1], (XY{10, 0}));
  // A three-vertex line: 9 m, 19.9 m and 25 m (start and midpoint) edges;
  // the closing edge is walked, the list does not end with the first point.
  const XYList line = densify_outline({{0, 0}, {9, 0}, {9, 19.9}});
  // Closing edge (9, 19.9) -> (0, 0): 21.84 m, two pieces.
  ASSERT_EQ(line.size(), 4u);
  EXPECT_EQ(line[2], (XY{9, 19.9}));
  EXPECT_NEAR(line[3].x, 4.5, 1e-12);
  EXPECT_NEAR(line[3].y, 9.95, 1e-12);
  const XYList l25 = densify_outline({{0, 0}, {25, 0}});
  ASSERT_EQ(l25.size(), 4u);  // 0, 12.5 out; 25, 12.5 back
  EXPECT_EQ(l25[1], (XY{12.5, 0}));
  const XYList l30 = densify_outline({{0, 0}, {30, 0}});
  EXPECT_EQ(l30[1], (XY{10, 0}));
  EXPECT_EQ(l30[2], (XY{20, 0}));
}

// --- Whole feature -------------------------------------------------------------

double plane(double x, double y) { return 50.0 + 0.1 * x + 0.2 * y; }

XYZList planar_samples() {
  XYZList s;
  for (double y = -20; y <= 220; y += 20)
    for (double x = -20; x <= 220; x += 20) s.push_back({x, y, plane(x, y)});
  return s;
}

// Entities of one layer of model space, by kind.
struct Drawn {
  std::vector<std::array<XYZ, 4>> faces;
  std::vector<std::pair<XYZList, bool>> polylines;
};
Drawn drawn_on(const dxf::Document& doc, const std::string& layer) {
  Drawn d;
  const auto& ms = doc.modelspace();
  const auto coords = ms.coords();
  for (const auto& r : ms.records()) {
    if (doc.entity_layer_names()[r.layer] != layer) continue;
    const double* c = coords.data() + r.offset;
    if (r.kind == dxf::Space::Kind::Face) {
      std::array<XYZ, 4> f;
      for (int k = 0; k < 4; ++k) f[k] = {c[3 * k], c[3 * k + 1], c[3 * k + 2]};
      d.faces.push_back(f);
    } else if (r.kind == dxf::Space::Kind::Polyline3d) {
      XYZList pts;
      for (uint32_t k = 0; k < r.count; ++k) pts.push_back({c[3 * k], c[3 * k + 1], c[3 * k + 2]});
      d.polylines.emplace_back(pts, r.flags & 1);
    }
  }
  return d;
}

class FeatureSurface : public ::testing::Test {
 protected:
  bool run(const std::string& name, const XYList& outline) {
    SurfaceScope scope{posted.sink(), geos, doc, samples, state};
    return build_feature_surface(scope, name, outline);
  }
  void with_levels(double interval) {
    std::vector<double> alts;
    for (const auto& s : samples) alts.push_back(s.z);
    state.levels = *contour_levels(alts, interval);
  }
  GeosContext geos;
  dxf::Document doc;
  XYZList samples = planar_samples();
  SurfaceState state;
  Posted posted;
};

TEST_F(FeatureSurface, PlanarGroundGivesExactHeightsMeshAreaAndContours) {
  state.is_mesh3d = true;
  with_levels(2.0);
  // A concave plot (an L) whose edges cut many ground triangles.
  const XYList outline{{13, 17}, {163, 17}, {163, 77}, {83, 77}, {83, 177}, {13, 177}, {13, 17}};
  ASSERT_TRUE(run("Lô A-1 (mới)", outline));
  EXPECT_EQ(state.clearn_selected_name, "Lô_A1_mới");
  EXPECT_TRUE(posted.of("error").empty()) << posted.of("error")[0];

  // Outline heights on the plane.
  ASSERT_EQ(state.base_boundary_3d.size(), state.poly_pts.size());
  for (const auto& p : state.base_boundary_3d) EXPECT_NEAR(p.z, plane(p.x, p.y), 1e-9);

  // Mesh: every corner on the plane, the faces cover the plot exactly.
  const Drawn mesh = drawn_on(doc, "3D-MESH_3D_Lô_A1_mới");
  ASSERT_FALSE(mesh.faces.empty());
  double area = 0.0;
  for (const auto& f : mesh.faces) {
    for (const auto& c : f) EXPECT_NEAR(c.z, plane(c.x, c.y), 1e-9);
    EXPECT_EQ(f[2], f[3]);
    area += 0.5 * std::abs((f[1].x - f[0].x) * (f[2].y - f[0].y) - (f[2].x - f[0].x) * (f[1].y - f[0].y));
  }
  EXPECT_NEAR(area, 150.0 * 60.0 + 70.0 * 100.0, 1e-6);

  // Contours: each line's points lie on the plane at its level; the levels
  // that cross the plot have lines, the others none.
  const auto* rec = state.find_record("Lô_A1_mới");
  ASSERT_TRUE(rec && rec->contour_cs);
  const ContourSet& cs = *rec->contour_cs;
  ASSERT_EQ(cs.levels, state.levels);
  int with_lines = 0;
  for (std::size_t i = 0; i < cs.levels.size(); ++i) {
    const double L = cs.levels[i];
    const bool crosses = L > plane(15, 20) + 1.0 && L < plane(80, 175) - 1.0;
    if (crosses) {
      EXPECT_FALSE(cs.lines[i].empty()) << L;
    }
    if (L < plane(13, 17) || L > plane(163, 177)) {
      EXPECT_TRUE(cs.lines[i].empty()) << L;
    }
    with_lines += !cs.lines[i].empty();
    for (const auto& line : cs.lines[i])
      for (const auto& p : line) EXPECT_NEAR(plane(p.x, p.y), L, 1e-9);
  }
  EXPECT_GT(with_lines, 10);
  const Drawn cont = drawn_on(doc, "3D-CONTOUR_3D_Lô_A1_mới");
  ASSERT_FALSE(cont.polylines.empty());
  // The last polyline is the closed outline at real heights.
  const auto& [ring, closed] = cont.polylines.back();
  EXPECT_TRUE(closed);
  EXPECT_EQ(ring.size(), state.base_boundary_3d.size());
  EXPECT_EQ(ring.front(), ring.back());
  for (std::size_t k = 0; k + 1 < cont.polylines.size(); ++k) EXPECT_FALSE(cont.polylines[k].second);

  // Fine grid: 2 m nodes from the outline's minimum while below max + 2.
  EXPECT_EQ(state.fine_grid.x0, 13.0);
  EXPECT_EQ(state.fine_grid.nx, 76);  // 13 .. 163
  EXPECT_EQ(state.fine_grid.ny, 81);  // 17 .. 177
  for (std::size_t k = 0; k < state.fine_grid.z.size(); k += 97) {
    const int i = static_cast<int>(k % state.fine_grid.nx), j = static_cast<int>(k / state.fine_grid.nx);
    EXPECT_NEAR(state.fine_grid.z[k], plane(state.fine_grid.x(i), state.fine_grid.y(j)), 1e-9);
  }
  EXPECT_TRUE(state.fine_engine);

  // Messages in order of the steps.
  const auto logs = posted.of("log");
  EXPECT_EQ(logs.front(), "--- Đang khởi tạo thông số và xử lý 3D cho Lô A-1 (mới) ---");
  EXPECT_EQ(logs[1], "--- Lô A-1 (mới) : Đang tính toán cao độ ranh giới cho " +
                         std::to_string(state.poly_pts.size()) + " điểm...");
  EXPECT_EQ(logs.back(), "Lô A-1 (mới) :Đã vẽ xong Layer Bao ranh (Z thực)");
}

TEST_F(FeatureSurface, OutsideTheSamplesTheOutlineTakesTheNearestHeightAndTheGridNone) {
  samples = {{0, 0, 10}, {100, 0, 20}, {0, 100, 30}, {100, 100, 40}};
  with_levels(1.0);
  ASSERT_TRUE(run("Ngoài", {{-30, -30}, {50, -30}, {50, 50}, {-30, 50}, {-30, -30}}));
  EXPECT_EQ(state.base_boundary_3d.front().z, 10.0);  // (-30, -30): nearest sample (0, 0)
  // One warning names the feature whose heights are partly extrapolated and
  // says how much: 80 x 80 m less the 50 x 50 m over the data, the corner
  // (-30, -30) 42.4 m from the data's corner (0, 0).
  const std::string warning = "CẢNH BÁO: Một phần của Ngoài nằm ngoài vùng dữ liệu cao độ (0.39 ha, 60.9% diện tích, "
                              "xa nhất 42.4 m); cao độ ở phần đó lấy theo điểm cao độ gần nhất (ngoại suy).";
  const auto logs = posted.of("log");
  EXPECT_EQ(std::count(logs.begin(), logs.end(), warning), 1) << ::testing::PrintToString(logs);
  // Contour lines only where the samples reach.
  for (const auto& level : state.find_record("Ngoài")->contour_cs->lines)
    for (const auto& line : level)
      for (const auto& p : line) EXPECT_TRUE(p.x >= -1e-9 && p.y >= -1e-9);
}

// A feature that misses the data altogether gets no surface and one error
// saying so; one that reaches over the data, even with its whole outline
// outside it, keeps today's partial warning.
TEST_F(FeatureSurface, WhollyOutsideTheDataGetsNoSurfaceAndSaysSo) {
  state.is_mesh3d = true;
  with_levels(2.0);
  const std::string partly = "CẢNH BÁO: Một phần của Bao nằm ngoài vùng dữ liệu cao độ (19.24 ha, 77.0% diện tích, "
                             "xa nhất 254.6 m); cao độ ở phần đó lấy theo điểm cao độ gần nhất (ngoại suy).";
  // 5 km east of every sample.
  EXPECT_FALSE(run("Xa", {{5000, 0}, {5100, 0}, {5100, 100}, {5000, 100}, {5000, 0}}));
  ASSERT_EQ(posted.of("error").size(), 1u);
  EXPECT_EQ(posted.of("error")[0],
            "Xa nằm hoàn toàn ngoài vùng dữ liệu cao độ: bỏ qua bề mặt 3D (lưới, đồng mức, ranh theo cao độ) của "
            "đối tượng này. Hãy kiểm tra file cao độ có phủ đối tượng này không và mã EPSG đã chọn có đúng không.");
  EXPECT_TRUE(drawn_on(doc, "3D-MESH_3D_Xa").faces.empty());
  EXPECT_TRUE(drawn_on(doc, "3D-CONTOUR_3D_Xa").polylines.empty());
  EXPECT_FALSE(state.find_record("Xa")->contour_cs);
  EXPECT_FALSE(state.fine_engine);
  for (const auto& log : posted.of("log")) EXPECT_EQ(log.find("CẢNH BÁO"), std::string::npos) << log;

  // A plot around all the data: every outline point outside it, the surface
  // built inside, with the partial warning.
  posted.messages.clear();
  EXPECT_TRUE(run("Bao", {{-100, -100}, {400, -100}, {400, 400}, {-100, 400}, {-100, -100}}));
  EXPECT_TRUE(posted.of("error").empty());
  const auto logs = posted.of("log");
  EXPECT_EQ(std::count(logs.begin(), logs.end(), partly), 1);
  EXPECT_FALSE(drawn_on(doc, "3D-MESH_3D_Bao").faces.empty());
  EXPECT_TRUE(state.fine_engine);
}

// A name too long for DXF layer names: the layers are shortened, the
// messages show the name cut, and the feature is built.
TEST_F(FeatureSurface, LongNameIsShortenedInLayersAndCutInMessages) {
  state.is_mesh3d = true;
  with_levels(5.0);
  std::string name;
  for (int k = 0; k < 300; ++k) name += "ệ";
  ASSERT_TRUE(run(name, {{10, 10}, {90, 10}, {90, 90}, {10, 90}, {10, 10}}));
  EXPECT_TRUE(posted.of("error").empty());
  int long_layers = 0;
  for (const dxf::LayerDef& layer : doc.layers()) {
    EXPECT_LE(code_point_count(layer.name), 255u);
    long_layers += code_point_count(layer.name) > 200;
  }
  EXPECT_EQ(long_layers, 2);  // mesh and contours
  for (const std::string& m : posted.of("log")) EXPECT_LT(code_point_count(m), 200u) << m;
}

TEST_F(FeatureSurface, ConeGivesClosedRings) {
  samples.clear();
  for (double y = 0; y <= 200; y += 7)
    for (double x = 0; x <= 200; x += 7) samples.push_back({x, y, 100.0 - 0.3 * std::hypot(x - 100, y - 100)});
  with_levels(5.0);
  ASSERT_TRUE(run("Đồi", {{10, 10}, {190, 10}, {190, 190}, {10, 190}, {10, 10}}));
  const auto& cs = *state.find_record("Đồi")->contour_cs;
  int rings = 0;
  for (std::size_t i = 0; i < cs.levels.size(); ++i)
    for (const auto& l : cs.lines[i])
      if (cs.levels[i] > 80) {
        EXPECT_EQ(l.front(), l.back());
        ++rings;
      }
  EXPECT_GE(rings, 3);
}

TEST_F(FeatureSurface, StatusEveryFiveHundredTrianglesAndEveryTenthLevel) {
  state.is_mesh3d = true;
  with_levels(0.5);  // 50 .. 116: 133 levels
  ASSERT_TRUE(run("S", {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}));
  const long long total = static_cast<long long>(state.ground->triangles().size());
  int mesh_status = 0, level_status = 0;
  for (const auto& s : posted.of("status")) {
    if (s.rfind("--- Tiến độ tạo lưới 3D S : ", 0) == 0) {
      ++mesh_status;
      EXPECT_EQ(s, "--- Tiến độ tạo lưới 3D S : " + std::to_string(500 * mesh_status) + "/" + std::to_string(total) +
                       " phần ---");
    } else {
      EXPECT_EQ(s, "Đang vẽ đường đồng mức tại cao độ: " + num_text(state.levels[10 * level_status]) + "m");
      ++level_status;
    }
  }
  EXPECT_EQ(mesh_status, total / 500);
  EXPECT_EQ(level_status, static_cast<int>((state.levels.size() + 9) / 10));
}

TEST_F(FeatureSurface, FailuresStayInTheirStepOrEndOnlyTheFeature) {
  // Samples on one line: no triangulation. Step 3 and step 6 report in their
  // own words; the fine grid then fails the feature, naming it.
  samples = {{0, 0, 1}, {10, 10, 2}, {20, 20, 3}};
  state.levels = {1, 2, 3};
  EXPECT_FALSE(run("Lô B", {{0, 0}, {30, 0}, {30, 30}, {0, 30}, {0, 0}}));
  const auto errors = posted.of("error");
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].rfind("\n---Lô B : Lỗi tính toán cao độ ranh giới: ", 0), 0u);
  EXPECT_EQ(errors[0].substr(errors[0].size() - 4), " ---");
  // What failed and for which feature, then why in plain words: no trace.
  EXPECT_EQ(errors[1].rfind("Lỗi tại phần đồng mức/đường bao: Không vẽ được đồng mức và đường bao của Lô B.\n"
                            "Nguyên nhân: không dựng được lưới tam giác",
                            0),
            0u)
      << errors[1];
  EXPECT_EQ(errors[2].rfind("Lỗi dựng bề mặt 3D cho Lô B: ", 0), 0u);
  EXPECT_TRUE(state.base_boundary_3d.empty());
  EXPECT_FALSE(state.fine_engine);
  // The contour layer holds no outline polyline after the failed height step.
  EXPECT_TRUE(drawn_on(doc, "3D-CONTOUR_3D_Lô_B").polylines.empty());

  // A point feature cannot make a plot polygon: only that feature fails.
  posted.messages.clear();
  samples = planar_samples();
  state.ground.reset();
  EXPECT_FALSE(run("Mốc", {{5, 5}}));
  ASSERT_EQ(posted.of("error").size(), 1u);
  EXPECT_EQ(posted.of("error")[0].rfind("Lỗi dựng bề mặt 3D cho Mốc: đường bao chỉ có 1 đỉnh,", 0), 0u)
      << posted.of("error")[0];
  EXPECT_TRUE(run("Lô C", {{0, 0}, {30, 0}, {30, 30}, {0, 30}, {0, 0}}));
}

TEST_F(FeatureSurface, OversizedFineGridEndsTheFeatureWithAClearError) {
  // 11 km square: the 5 m contour grid (2201 x 2201 nodes) is made, the 2 m
  // fine grid (5501 x 5501) is refused before it is allocated.
  samples = {{0, 0, 10}, {11000, 0, 20}, {0, 11000, 30}, {11000, 11000, 40}};
  state.levels = {15, 25, 35};
  EXPECT_FALSE(run("Rộng", {{0, 0}, {11000, 0}, {11000, 11000}, {0, 11000}, {0, 0}}));
  ASSERT_TRUE(state.find_record("Rộng")->contour_cs);
  const auto errors = posted.of("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Lỗi dựng bề mặt 3D cho Rộng: lưới cao độ quá lớn: 5501 x 5501 nút (tối đa 25000000)");
}

TEST_F(FeatureSurface, SameCleanNameKeepsBothRecordsAndSharesLayers) {
  with_levels(5.0);
  ASSERT_TRUE(run("Lô 1", {{0, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 0}}));
  ASSERT_TRUE(run("Lô 1!", {{100, 100}, {150, 100}, {150, 150}, {100, 150}, {100, 100}}));
  ASSERT_TRUE(run("Lô_1", {{60, 60}, {90, 60}, {90, 90}, {60, 90}, {60, 60}}));
  ASSERT_EQ(state.fatherof_all_plots_data.size(), 3u);
  EXPECT_EQ(state.fatherof_all_plots_data[0].first, "Lô_1");
  EXPECT_EQ(state.fatherof_all_plots_data[1].first, "Lô_1_2");
  EXPECT_EQ(state.fatherof_all_plots_data[2].first, "Lô_1_3");
  EXPECT_EQ(state.clean_id, "Lô_1_3");
  for (const auto& [key, rec] : state.fatherof_all_plots_data) EXPECT_TRUE(rec.contour_cs) << key;
  int contour_layers = 0;
  for (const auto& l : doc.layers()) contour_layers += l.name == "3D-CONTOUR_3D_Lô_1";
  EXPECT_EQ(contour_layers, 1);
  // Without the mesh answer no mesh layer.
  for (const auto& l : doc.layers()) EXPECT_EQ(l.name.rfind("3D-MESH_3D_", 0), std::string::npos);
}

double face_area(const std::array<XYZ, 4>& f) {
  return 0.5 * std::abs((f[1].x - f[0].x) * (f[2].y - f[0].y) - (f[2].x - f[0].x) * (f[1].y - f[0].y));
}

TEST_F(FeatureSurface, SelfCrossingPlotKeepsItsMeshContoursAndFineGrid) {
  state.is_mesh3d = true;
  with_levels(2.0);
  // A bow tie crossing itself at (70, 70): two lobes of 2500 m2 each.
  const XYList outline{{20, 20}, {120, 120}, {120, 20}, {20, 120}, {20, 20}};
  ASSERT_TRUE(run("Nơ", outline));
  EXPECT_TRUE(posted.of("error").empty()) << posted.of("error")[0];
  const Drawn mesh = drawn_on(doc, "3D-MESH_3D_Nơ");
  double area = 0.0;
  for (const auto& f : mesh.faces) {
    for (const auto& c : f) EXPECT_NEAR(c.z, plane(c.x, c.y), 1e-9);
    area += face_area(f);
  }
  EXPECT_NEAR(area, 5000.0, 1e-6);
  const auto* rec = state.find_record("Nơ");
  ASSERT_TRUE(rec && rec->contour_cs);
  int with_lines = 0;
  for (const auto& level : rec->contour_cs->lines) with_lines += !level.empty();
  EXPECT_GT(with_lines, 5);
  EXPECT_FALSE(drawn_on(doc, "3D-CONTOUR_3D_Nơ").polylines.empty());
  EXPECT_TRUE(state.fine_engine);
  EXPECT_EQ(state.fine_grid.nx, 51);
}

TEST_F(FeatureSurface, CrossingTriangleWhosePieceAlsoTouchesInAPointKeepsThePiece) {
  // One ground triangle (0,0) (10,0) (0,10). The plot covers its corner
  // [0, 2] x [0, 2] and, far round, touches its long side at (5, 5) with a
  // spike: the intersection is a polygon and a point.
  samples = {{0, 0, plane(0, 0)}, {10, 0, plane(10, 0)}, {0, 10, plane(0, 10)}};
  state.is_mesh3d = true;
  state.levels = {};
  const XYList outline{{-5, -5}, {2, -5},  {2, 2},   {-3, 2},  {-3, 18},
                       {17, 18}, {5, 5},   {18, 17}, {18, 20}, {-5, 20}};
  ASSERT_TRUE(run("Góc", outline));
  const Drawn mesh = drawn_on(doc, "3D-MESH_3D_Góc");
  double area = 0.0;
  for (const auto& f : mesh.faces) {
    for (const auto& c : f) {
      EXPECT_NEAR(c.z, plane(c.x, c.y), 1e-9);
      EXPECT_TRUE(c.x >= -1e-9 && c.x <= 2 + 1e-9 && c.y >= -1e-9 && c.y <= 2 + 1e-9) << c.x << " " << c.y;
    }
    area += face_area(f);
  }
  EXPECT_NEAR(area, 4.0, 1e-9);
}

// A pond 3 m wide and a notch 4 m wide in the outer edge, both lying
// between the nodes of the 5 m contour grid: the contours end at their
// edges instead of crossing them, in the record and in the drawing.
TEST_F(FeatureSurface, ContoursAreCutAtANarrowPondAndANotch) {
  with_levels(1.0);
  // Nodes at 0.5 + 5k; the notch runs in from the east edge between the
  // node rows 70.5 and 75.5, the pond along y = x - 2.5 between node
  // diagonals.
  const XYList outline{{0.5, 0.5},   {150.5, 0.5},   {150.5, 71},  {90.5, 71}, {90.5, 75},
                       {150.5, 75},  {150.5, 150.5}, {0.5, 150.5}, {0.5, 0.5}};
  const double o = 1.5 / std::sqrt(2.0);
  const XYList pond{{30 + o, 27.5 - o}, {100 + o, 97.5 - o}, {100 - o, 97.5 + o}, {30 - o, 27.5 + o}, {30 + o, 27.5 - o}};
  SurfaceScope scope{posted.sink(), geos, doc, samples, state};
  ASSERT_TRUE(build_feature_surface(scope, "Ao", outline, {}, {pond}));
  EXPECT_TRUE(posted.of("error").empty()) << posted.of("error")[0];

  GeomPtr plot = geos.polygon(outline, {pond});
  GeomPtr pond_edge = geos.line(pond);
  GeomPtr notch_edge = geos.line({{150.5, 71}, {90.5, 71}, {90.5, 75}, {150.5, 75}});
  // Every point of every line, at 5 cm steps along it, within 1 cm of the
  // plot; and lines end on the pond's and the notch's edges.
  auto check = [&](const std::vector<XYList>& lines, const char* what) {
    std::size_t at_pond = 0, at_notch = 0;
    double worst = 0.0;
    for (const XYList& line : lines)
      for (std::size_t k = 0; k < line.size(); ++k) {
        GeomPtr v = geos.point(line[k].x, line[k].y);
        at_pond += geos.distance(v.get(), pond_edge.get()) < 1e-6;
        at_notch += geos.distance(v.get(), notch_edge.get()) < 1e-6;
        if (k == 0) continue;
        const XY a = line[k - 1], b = line[k];
        const int n = 1 + static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 0.05);
        for (int j = 0; j <= n; ++j) {
          GeomPtr p = geos.point(a.x + (b.x - a.x) * j / n, a.y + (b.y - a.y) * j / n);
          worst = std::max(worst, geos.distance(p.get(), plot.get()));
        }
      }
    EXPECT_LE(worst, 0.01) << what;
    EXPECT_GT(at_pond, 20u) << what;
    EXPECT_GT(at_notch, 4u) << what;
  };
  const auto* rec = state.find_record("Ao");
  ASSERT_TRUE(rec && rec->contour_cs);
  std::vector<XYList> traced;
  for (const auto& level : rec->contour_cs->lines) traced.insert(traced.end(), level.begin(), level.end());
  check(traced, "record");
  Drawn cont = drawn_on(doc, "3D-CONTOUR_3D_Ao");
  ASSERT_FALSE(cont.polylines.empty());
  cont.polylines.pop_back();  // the outline
  std::vector<XYList> drawn;
  for (const auto& [pts, closed] : cont.polylines) {
    XYList line;
    for (const XYZ& p : pts) line.push_back({p.x, p.y});
    drawn.push_back(line);
  }
  EXPECT_EQ(drawn.size(), traced.size());
  check(drawn, "drawing");
}

// Egg-crate ground (±20 m at a 40 m wavelength) west of x = 200, a gentle
// slope east of it. The interval 0.05 m passes the estimate by outline
// length; the egg-crate plot's contours are counted as they are traced and
// stop at its share of the bound with the interval's message: no contour of
// it is drawn or kept, its outline is. The plot on the slope keeps its
// contours.
TEST_F(FeatureSurface, ContoursPastTheirShareOfTheBoundStopWithTheIntervalsMessage) {
  samples.clear();
  for (double y = 0; y <= 200; y += 4)
    for (double x = 0; x <= 300; x += 4)
      samples.push_back({x, y,
                         x <= 200 ? 100.0 + 20.0 * std::sin(2.0 * M_PI * x / 40.0) * std::sin(2.0 * M_PI * y / 40.0)
                                  : 100.0 + 0.1 * (x - 200.0)});
  with_levels(0.05);
  state.interval = 0.05;
  // The run's selection is 200 times the egg-crate plot's 800 m of outline:
  // the plot's share is 5 MB.
  state.contour_outline_length = 160000.0;
  ASSERT_TRUE(run("Trứng", {{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 0}}));
  const auto errors = posted.of("error");
  ASSERT_EQ(errors.size(), 1u);
  // The samples reach 81.9 .. 118.1 m: 725 levels.
  EXPECT_TRUE(errors[0].starts_with("Trứng: bước nhảy 0.05m cho 725 mức: đường của ")) << errors[0];
  EXPECT_NE(errors[0].find(", vượt giới hạn 5 MB (mặt đất gồ ghề"), std::string::npos) << errors[0];
  const std::string ask = "Hãy chọn bước nhảy lớn hơn (ít nhất ";
  ASSERT_NE(errors[0].find(ask), std::string::npos) << errors[0];
  const double least = std::stod(errors[0].substr(errors[0].find(ask) + ask.size()));
  EXPECT_FALSE(state.find_record("Trứng")->contour_cs);
  const Drawn egg = drawn_on(doc, "3D-CONTOUR_3D_Trứng");
  ASSERT_EQ(egg.polylines.size(), 1u);
  EXPECT_TRUE(egg.polylines[0].second);  // the outline at real heights
  EXPECT_TRUE(state.fine_engine);

  // The interval that the message names fits.
  posted.messages.clear();
  with_levels(least);
  state.interval = least;
  ASSERT_TRUE(run("Trứng 2", {{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 0}}));
  EXPECT_TRUE(posted.of("error").empty()) << posted.of("error")[0];
  EXPECT_GT(drawn_on(doc, "3D-CONTOUR_3D_Trứng_2").polylines.size(), 100u);
  with_levels(0.05);
  state.interval = 0.05;

  posted.messages.clear();
  ASSERT_TRUE(run("Dốc", {{240, 50}, {290, 50}, {290, 100}, {240, 100}, {240, 50}}));
  EXPECT_TRUE(posted.of("error").empty()) << posted.of("error")[0];
  ASSERT_TRUE(state.find_record("Dốc")->contour_cs);
  EXPECT_GT(drawn_on(doc, "3D-CONTOUR_3D_Dốc").polylines.size(), 90u);
}

TEST_F(FeatureSurface, OutlineOfTwoPointsCannotFormAPlot) {
  // A two-vertex line shorter than 20 m densifies to its two ends: no ring.
  with_levels(5.0);
  EXPECT_FALSE(run("Ngắn", {{10, 10}, {15, 10}}));
  const auto errors = posted.of("error");
  ASSERT_EQ(errors.size(), 1u);
  // The planner reads which feature, what is wrong and what to do.
  EXPECT_EQ(errors[0],
            "Lỗi dựng bề mặt 3D cho Ngắn: đường bao chỉ có 2 đỉnh, chưa đủ 3 đỉnh để khép thành một vùng. Hãy chọn "
            "một lô có ít nhất 3 đỉnh, hoặc vẽ lại đường bao này trong KML.");
  EXPECT_FALSE(state.fine_engine);
}

TEST(MaskOutside, NodesOnTheOutlineFollowThePointInPathRule) {
  // Cases written by tools/make_point_in_path_fixtures.py from matplotlib.
  std::ifstream in(test::data_path("contour/point_in_path.txt"));
  ASSERT_TRUE(in) << "missing fixture";
  std::string line, name;
  TerrainGrid g;
  XYList ring;
  int cases = 0;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string tag;
    ss >> tag;
    if (tag == "case") {
      ss >> name;
    } else if (tag == "grid") {
      g = TerrainGrid{};
      ss >> g.nx >> g.ny >> g.x0 >> g.y0 >> g.step;
      g.z.assign(g.size(), 1.0);
    } else if (tag == "ring") {
      std::size_t n = 0;
      ss >> n;
      ring.assign(n, {});
      for (auto& p : ring) ss >> p.x >> p.y;
    } else if (tag == "inside") {
      std::string want, row;
      while (ss >> row) want += row;
      mask_outside(g, ring);
      std::string got;
      for (int j = 0; j < g.ny; ++j)
        for (int i = 0; i < g.nx; ++i) got += std::isnan(g.at(i, j)) ? '.' : 'x';
      EXPECT_EQ(got, want) << name;
      ++cases;
    }
  }
  EXPECT_GE(cases, 10);
}

TEST(MaskOutside, NodesOutsideTheOutlineLoseTheirHeight) {
  TerrainGrid g = grid_over_bounds(0, 0, 20, 20, 5.0);
  std::fill(g.z.begin(), g.z.end(), 1.0);
  mask_outside(g, {{2, 2}, {18, 2}, {18, 8}, {8, 8}, {8, 18}, {2, 18}});
  const std::string want =
      "....."   // y = 0
      ".xxx."   // y = 5
      ".x..."   // y = 10
      ".x..."   // y = 15
      ".....";  // y = 20
  std::string got;
  for (int j = 0; j < g.ny; ++j)
    for (int i = 0; i < g.nx; ++i) got += std::isnan(g.at(i, j)) ? '.' : 'x';
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace lw
