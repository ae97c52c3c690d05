#include "pipeline/plan_2d.h"

#include <sstream>

#include <gtest/gtest.h>

#include "common/unicode.h"

#include "pipeline/local_frame.h"
#include "pipeline/plan_names.h"
#include "pipeline/save_drawings.h"
#include "dxf/document.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"

namespace lw {
namespace {

using Kind = dxf::Space::Kind;

struct PlanRun {
  test::ScriptedWindow w;
  std::unique_ptr<RunContext> run;
  std::vector<QueueMessage> msgs;

  explicit PlanRun(std::vector<KmlFeature> features, std::optional<std::string> prefix = "Bản 1") {
    w.text_answers = {"4326", prefix};
    auto req = test::make_request("contour", std::move(features), "/nonexistent");
    req.lons = {10.5, 11.0};
    req.lats = {5.5, 6.0};
    req.alts = {100.0, 101.5, 99.0};
    run = std::make_unique<RunContext>(w, req);
    EXPECT_EQ(build_local_frame(*run), StepEnd::go_on);
    start_drawings(*run);
    draw_plan_2d(*run);
    msgs = w.log_queue.take_all();
  }
  dxf::Document& doc2() { return *run->doc2; }
  bool logged(const std::string& kind, const std::string& text) const {
    for (const auto& m : msgs)
      if (m.kind == kind && m.text == text) return true;
    return false;
  }
};

std::vector<double> coords_of(const dxf::Space& s, const dxf::Space::Record& r) {
  auto c = s.coords();
  size_t n = r.kind == Kind::LwPolyline ? 2 * r.count : r.kind == Kind::Insert ? 3 : 0;
  return {c.begin() + r.offset, c.begin() + r.offset + n};
}

std::string layer_of(const dxf::Document& d, const dxf::Space::Record& r) { return d.entity_layer_names()[r.layer]; }

TEST(Plan2dTest, RowsParcelsAndSamples) {
  PlanRun p(test::plan_site());
  RunContext& run = *p.run;
  const std::vector<AreaReportEntry> rows = {
      {1, "", "Lô A", "100.00 m2", "đất dốc"},
      {2, "", "Tuyến 1", "5.0 m", ""},
      {3, "", "Hở", "25.00 m2", "[Sửa lỗi hở] ghi chú"},
      {4, "", "Đúng 2", "15.8 m", ""},
      {5, "", "Nơ", "50.00 m2", "[Sửa lỗi tự cắt] "},
      {6, "", "LO A", "4.00 m2", ""},
  };
  EXPECT_EQ(run.areareport_data, rows);
  EXPECT_EQ(p.w.rows, rows);
  EXPECT_EQ(p.w.clears, 1);
  EXPECT_EQ(run.stt_counter, 7);

  std::vector<std::string> kinds;
  for (const auto& e : run.parcel_data_met) kinds.push_back(e.name + ":" + run.geos.type_name(e.geometry.get()));
  EXPECT_EQ(kinds, (std::vector<std::string>{"Lô A:Polygon", "Tuyến 1:LineString", "Hở:Polygon", "Đúng 2:LineString",
                                             "Giếng nước:Point", "Nơ:MultiPolygon", "LO A:Polygon"}));

  ASSERT_EQ(run.pts_3d_local.size(), 2u);
  EXPECT_EQ(run.pts_3d_local[1], (XYZ{1.0, 1.0, 101.5}));
  EXPECT_EQ(run.p_xy_local[0], (XY{0.5, 0.5}));

  EXPECT_TRUE(p.logged("log", "Tiền tố phiên bản: Bản 1"));
  EXPECT_TRUE(p.logged("log", "Vẽ 2D xong layer BAN_1"));
  for (const auto& m : p.msgs) EXPECT_NE(m.kind, "error") << m.text;
}

// A site of many features: the rows reach the list in order, in a few
// batches that grow with the list, not one window call per row.
TEST(Plan2dTest, ManyFeaturesReachTheListInFewGrowingBatches) {
  std::vector<KmlFeature> site;
  for (int i = 0; i < 3000; ++i)
    site.push_back(test::line_feature("Tuyến " + std::to_string(i + 1), {{10.0 + i * 1e-4, 5.0}, {10.0 + i * 1e-4, 5.001}}));
  PlanRun p(site);
  ASSERT_EQ(p.w.rows.size(), 3000u);
  EXPECT_EQ(p.w.rows, p.run->areareport_data);
  for (size_t i = 0; i < p.w.rows.size(); ++i) ASSERT_EQ(p.w.rows[i].stt, static_cast<int>(i + 1));
  const auto& b = p.w.row_batches;
  EXPECT_LE(b.size(), 8u) << ::testing::PrintToString(b);
  size_t sent = 0;
  for (size_t k = 0; k + 1 < b.size(); ++k) {
    EXPECT_GE(b[k], std::max<size_t>(64, sent)) << k;
    sent += b[k];
  }
}

TEST(Plan2dTest, LayersBlocksAndInserts) {
  PlanRun p(test::plan_site());
  dxf::Document& d = p.doc2();

  auto layer = [&](const std::string& name) -> const dxf::LayerDef* {
    for (const auto& l : d.layers())
      if (l.name == name) return &l;
    return nullptr;
  };
  const auto* ranh = layer("BAN_1_LO_A_RANH");
  ASSERT_TRUE(ranh);
  EXPECT_EQ(ranh->color, 7);
  EXPECT_EQ(dxf::fold_name(ranh->linetype), "DASHED");
  EXPECT_EQ(ranh->lineweight, 35);
  ASSERT_TRUE(layer("2D-BAN_1_BANGTEN"));
  EXPECT_EQ(layer("2D-BAN_1_BANGTEN")->color, 2);
  ASSERT_TRUE(layer("BAN_1_DIEM_MARKER"));
  EXPECT_EQ(layer("BAN_1_DIEM_MARKER")->color, 1);
  ASSERT_TRUE(layer("2D_COMPASS_BASE"));
  EXPECT_TRUE(layer("BAN_1_HO_RANH"));

  // Two features cleaning to LO_A share a layer and get numbered blocks.
  for (const char* b : {"FEATURE_LO_A_BAN_1", "FEATURE_LO_A_BAN_1_1", "TAG_LO_A_BAN_1", "TAG_LO_A_BAN_1_1",
                        "TAG_LO_A_BAN_1_1_GEOM", "TAG_LO_A_BAN_1_1_NAME", "TAG_LO_A_BAN_1_1_AREA",
                        "MARKER_GIENG_NUOC", "COMPASS_BASE_2025-03-05-140709"})
    EXPECT_TRUE(d.has_block(b)) << b;

  // The parcel outline: closed, ring kept with its repeated last vertex, in
  // the frame (anchor (10, 5)); then the tag at the centroid, raised by 0.1.
  const dxf::Space& fa = d.block("FEATURE_LO_A_BAN_1");
  ASSERT_EQ(fa.entity_count(), 2u);
  const auto& outline = fa.records()[0];
  EXPECT_EQ(outline.kind, Kind::LwPolyline);
  EXPECT_EQ(outline.flags & 1, 1);
  EXPECT_EQ(layer_of(d, outline), "BAN_1_LO_A_RANH");
  EXPECT_EQ(coords_of(fa, outline), (std::vector<double>{10, 5, 20, 5, 20, 15, 10, 15, 10, 5}));
  const auto& tag = fa.records()[1];
  EXPECT_EQ(tag.kind, Kind::Insert);
  EXPECT_EQ(layer_of(d, tag), "2D-BAN_1_BANGTEN");
  EXPECT_EQ(coords_of(fa, tag), (std::vector<double>{15, 10, 0.1}));

  // The nearly closed line keeps its open outline and gets a tag.
  const dxf::Space& fh = d.block("FEATURE_HO_BAN_1");
  ASSERT_EQ(fh.entity_count(), 2u);
  EXPECT_EQ(fh.records()[0].flags & 1, 0);
  EXPECT_EQ(fh.records()[0].count, 5u);
  // A line with its ends exactly 2.0 apart has no tag.
  EXPECT_EQ(d.block("FEATURE_DUNG_2_BAN_1").entity_count(), 1u);

  // The point: a one-vertex outline and the marker at its place (the anchor).
  const dxf::Space& fp = d.block("FEATURE_GIENG_NUOC_BAN_1");
  ASSERT_EQ(fp.entity_count(), 2u);
  EXPECT_EQ(fp.records()[0].count, 1u);
  EXPECT_EQ(coords_of(fp, fp.records()[1]), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(layer_of(d, fp.records()[1]), "BAN_1_DIEM_MARKER");

  // Model space: one insert per feature at the origin, then the compass at
  // the lower-left corner of everything drawn.
  const dxf::Space& ms = d.modelspace();
  ASSERT_EQ(ms.entity_count(), 8u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(coords_of(ms, ms.records()[i]), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(layer_of(d, ms.records()[7]), "2D_COMPASS_BASE");
  EXPECT_EQ(coords_of(ms, ms.records()[7]), (std::vector<double>{0, 0, 0}));
}

TEST(Plan2dTest, NoPrefixGivesVx) {
  PlanRun p({test::point_feature("P", 1, 1)}, std::nullopt);
  EXPECT_EQ(p.run->v_name, "Vx");
  EXPECT_EQ(p.run->safe_v_name, "VX");
  EXPECT_TRUE(p.logged("log", "Người dùng không nhập tiền tố, sử dụng tiền tố mặc định: Vx"));
  // Points only: no rows.
  EXPECT_TRUE(p.run->areareport_data.empty());
  EXPECT_TRUE(p.doc2().has_block("FEATURE_P_VX"));
}

TEST(Plan2dTest, MeasureTextsSwitchAtOneHectare) {
  struct Case {
    double area;
    const char* row;
    const char* tag;
  };
  for (const Case& c : {Case{523.4, "523.40 m2", "523.4 M2"}, Case{9999.96, "9999.96 m2", "10000.0 M2"},
                        Case{10000.0, "1.00 ha", "1.00 HA"}, Case{12345.0, "1.23 ha", "1.23 HA"}}) {
    EXPECT_EQ(parcel_row_text(c.area), c.row);
    EXPECT_EQ(parcel_tag_text(c.area), c.tag);
  }
}

TEST(Plan2dTest, SelfCrossingParcelsTagSitsOnItsRepairedShape) {
  // A bow tie whose two lobes nearly cancel in signed area: the centroid of
  // the unrepaired ring lies far outside the parcel.
  PlanRun p({test::polygon_feature("Nơ", {{60, 10}, {70, 20}, {70, 10}, {60, 19.5}})});
  for (const auto& m : p.msgs) EXPECT_NE(m.kind, "error") << m.text;
  const dxf::Space& fb = p.doc2().block("FEATURE_NO_BAN_1");
  ASSERT_EQ(fb.entity_count(), 2u);
  const std::vector<double> at = coords_of(fb, fb.records()[1]);
  // The repaired parcel's centroid (the lobes both counted), in the frame.
  const XY want{65.12809281534642 + p.run->dx(), 14.878202320383663 + p.run->dy()};
  EXPECT_NEAR(at[0], want.x, 1e-6);
  EXPECT_NEAR(at[1], want.y, 1e-6);
  EXPECT_EQ(at[2], 0.1);
}

TEST(Plan2dTest, ALineBackToItsStartAfterOneVertexStaysALine) {
  // [a, b, a]: ends 0 m apart and 10 m long, but three positions cannot
  // form a ring, so the feature stays a line.
  PlanRun p({test::line_feature("Về", {{10, 10}, {13, 14}, {10, 10}})});
  for (const auto& m : p.msgs) EXPECT_NE(m.kind, "error") << m.text;
  EXPECT_EQ(p.run->areareport_data, (std::vector<AreaReportEntry>{{1, "", "Về", "10.0 m", ""}}));
  EXPECT_EQ(p.doc2().block("FEATURE_VE_BAN_1").entity_count(), 1u);  // no tag
}

TEST(Plan2dTest, EveryCleanedPrefixIsANameTheDrawingTakes) {
  // Whatever code point the prefix holds, the cleaned prefix forms layer
  // and block names the DXF writer accepts.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string v = safe_prefix_name(u32_to_utf8(std::u32string(1, cp)) + "1");
    try {
      dxf::check_name("2D-" + v + "_BANGTEN", "layer");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": " << e.what();
      break;
    }
  }
  EXPECT_EQ(safe_prefix_name("V\u0085\u009f\u0080x"), "V___X");
  PlanRun p({test::point_feature("P", 1, 1)}, "Bản\u00851");
  EXPECT_EQ(p.run->safe_v_name, "BAN_1");
  EXPECT_TRUE(p.doc2().has_block("FEATURE_P_BAN_1"));
}

// Feature names too long for DXF names are shortened: the plan draws every
// feature, two long names that differ only at their end stay apart, and the
// drawing is written.
TEST(Plan2dTest, LongFeatureNamesAreShortenedToFitAndStayUnique) {
  const std::string long_a(300, 'A');
  const XYList square = {{10.5, 5.5}, {10.6, 5.5}, {10.6, 5.6}, {10.5, 5.6}, {10.5, 5.5}};
  PlanRun p({test::polygon_feature(long_a, square), test::polygon_feature(long_a + "B", square),
             test::polygon_feature(long_a, square), test::point_feature(long_a + "Đ", 10.7, 5.7),
             test::polygon_feature("Lô", square)});
  for (const auto& m : p.msgs) EXPECT_NE(m.kind, "error") << m.text;
  EXPECT_TRUE(p.logged("log", "Vẽ 2D xong layer BAN_1"));
  EXPECT_EQ(p.run->areareport_data.size(), 4u);
  const dxf::Document& d = p.doc2();
  std::vector<std::string> ranh;
  for (const dxf::LayerDef& layer : d.layers()) {
    const std::string& name = layer.name;
    EXPECT_LE(code_point_count(name), 255u) << name;
    if (name.size() > 200 && name.ends_with("_RANH")) ranh.push_back(name);
  }
  // Three distinct long names (the point's too), three layers; the repeated
  // name shares its layer.
  EXPECT_EQ(ranh.size(), 3u);
  for (size_t b = 0; b < d.block_count(); ++b)
    EXPECT_LE(code_point_count(d.block_at(b).name()), 255u) << d.block_at(b).name();
  EXPECT_TRUE(d.has_block("FEATURE_LO_BAN_1"));
  std::ostringstream out;
  EXPECT_NO_THROW(d.write(out));
}

TEST(Plan2dTest, NameCleaning) {
  EXPECT_EQ(safe_prefix_name("Bản 1"), "BAN_1");
  EXPECT_EQ(safe_prefix_name("Final"), "FINAL");
  EXPECT_EQ(safe_prefix_name("đ<>/\\\":;?*|=, `x"), "D______________X");
  EXPECT_EQ(plan_feature_name("Lô  A-1"), "LO__A-1");
  EXPECT_EQ(plan_feature_name("Đồi chè"), "DOI_CHE");
}

}  // namespace
}  // namespace lw
