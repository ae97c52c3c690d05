// Whole runs over a plot with a pond drawn as a KML inner boundary: the
// plot's area leaves the pond out, the plan draws the pond's outline, and
// nothing of the mesh, the contours, the terraces or the planting rows lies
// inside the pond.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/geos.h"
#include "common/numbers.h"
#include "pipeline/adaptive_terraces.h"
#include "pipeline/worker.h"
#include "site_input/kml_reader.h"
#include "support/dxf_polylines.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

double ring_area(const XYZList& ring) {
  double a = 0.0;
  for (std::size_t k = 0; k + 1 < ring.size(); ++k) a += ring[k].x * ring[k + 1].y - ring[k + 1].x * ring[k].y;
  if (!ring.empty()) a += ring.back().x * ring.front().y - ring.front().x * ring.back().y;
  return std::fabs(a) / 2.0;
}

XYList plane(const XYZList& pts) {
  XYList out;
  for (const XYZ& p : pts) out.push_back({p.x, p.y});
  return out;
}

// The plot read from the fixture, over ground rising to the north-east with
// a knoll, in EPSG:3405.
BuildRequest hole_site_request(const std::string& mode, const fs::path& dir, const char* kml = "kml/lo_co_ao.kml") {
  KmlReadResult site = read_kml_file(path_to_utf8(test::data_path(kml)));
  EXPECT_FALSE(site.error);
  EXPECT_TRUE(site.notes.empty());
  auto req = test::make_request(mode, site.features, path_to_utf8(dir));
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j) {
      const double u = i / 11.0, v = j / 11.0;
      req.lons.push_back(105.2998 + 0.0034 * u);
      req.lats.push_back(20.7998 + 0.0025 * v);
      const double knoll = std::exp(-((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)) * 20.0);
      req.alts.push_back(300.0 + 18.0 * v + 6.0 * u + 5.0 * knoll);
    }
  return req;
}

// The plan's two outlines of the plot (layer "..._RANH"): the larger is the
// plot's outer edge, the smaller the pond.
struct PlanOutlines {
  XYZList shell, pond;
};
PlanOutlines plan_outlines(const fs::path& plan) {
  std::vector<XYZList> rings;
  for (const test::DxfEntity& e : test::read_dxf_entities(plan))
    if (e.type == "LWPOLYLINE" && e.layer.size() > 5 && e.layer.substr(e.layer.size() - 5) == "_RANH") {
      EXPECT_EQ(e.flags & 1, 1) << "outline not closed";
      rings.push_back(e.points);
    }
  EXPECT_EQ(rings.size(), 2u);
  if (rings.size() != 2) return {};
  if (ring_area(rings[0]) < ring_area(rings[1])) std::swap(rings[0], rings[1]);
  return {rings[0], rings[1]};
}

TEST(PlotHolesRunTest, ContourRunLeavesThePondOut) {
  test::TempDir dir;
  const std::string tail = "contour_DuAn_" + adaptive_info_text(TerraceParams{}) + ".dxf";
  test::ScriptedWindow w;
  w.text_answers = {"3405", "Final", "1"};
  w.yes_no_answers = {true, true, true};  // mesh, terrace lines, adaptive terraces
  w.contour_answers = {ContourParams{2.0, 0.7}};
  w.terrace_answers = {TerraceParams{}};
  worker_build_3d(w, hole_site_request("contour", dir.path()));
  auto msgs = w.log_queue.take_all();
  for (const auto& m : msgs) EXPECT_NE(m.kind, "error") << m.text;
  ASSERT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));

  // The area of the result list, the table and the report leave the pond out.
  const PlanOutlines plan = plan_outlines(dir / ("2D_Result_" + tail));
  ASSERT_EQ(plan.pond.size(), 6u);
  const double expected = ring_area(plan.shell) - ring_area(plan.pond);
  EXPECT_GT(ring_area(plan.pond), 2500.0);
  ASSERT_EQ(w.rows.size(), 1u);
  EXPECT_EQ(w.rows[0].thongso, fixed_text(expected / 10000.0, 2) + " ha");
  const std::string table = test::read_text(dir / "THONG_KE_SO_DO_FINAL_2025-03-05-140709.csv");
  EXPECT_NE(table.find("1,,Lô Ao," + fixed_text(expected / 10000.0, 2) + " ha,"), std::string::npos) << table;

  GeosContext geos;
  GeomPtr pond = geos.polygon(plane(plan.pond));
  GeomPtr inside_pond = geos.buffer(pond.get(), -0.5);
  double mesh_area = 0.0;
  std::size_t faces = 0, contours = 0, terrace_lines = 0, terraces = 0;
  for (const test::DxfEntity& e : test::read_dxf_entities(dir / ("3D_Result_" + tail))) {
    if (!e.block.empty()) continue;
    if (e.type == "3DFACE") {
      ++faces;
      const XYList tri = plane({e.points[0], e.points[1], e.points[2]});
      mesh_area += ring_area({e.points[0], e.points[1], e.points[2]});
      const XY c{(tri[0].x + tri[1].x + tri[2].x) / 3.0, (tri[0].y + tri[1].y + tri[2].y) / 3.0};
      GeomPtr pt = geos.point(c.x, c.y);
      EXPECT_FALSE(GEOSIntersects_r(geos.handle(), inside_pond.get(), pt.get())) << "mesh face in the pond";
    } else if (e.type == "POLYLINE" && e.points.size() >= 2) {
      contours += e.layer.rfind("3D-CONTOUR", 0) == 0;
      terrace_lines += e.layer.rfind("3D-TERRACE_LINE", 0) == 0;
      terraces += e.layer.rfind("3D-TERRACE_ADAPTIVE", 0) == 0;
      GeomPtr line = geos.line(plane(e.points));
      EXPECT_FALSE(GEOSIntersects_r(geos.handle(), inside_pond.get(), line.get())) << e.layer << " in the pond";
    }
  }
  EXPECT_GT(faces, 0u);
  EXPECT_NEAR(mesh_area, expected, 0.005 * expected);
  EXPECT_GT(contours, 10u);
  EXPECT_GT(terrace_lines, 0u);
  EXPECT_GT(terraces, 0u);
}

TEST(PlotHolesRunTest, PlantingRowsKeepTheBorderFromThePond) {
  test::TempDir dir;
  test::ScriptedWindow w;
  w.text_answers = {"3405", "Final"};
  PlantingRowParams p;
  p.angle = 20.0;
  w.planting_answers = {p};
  worker_build_3d(w, hole_site_request("generate_straight_rows", dir.path()));
  auto msgs = w.log_queue.take_all();
  for (const auto& m : msgs) EXPECT_NE(m.kind, "error") << m.text;
  ASSERT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));

  const PlanOutlines plan = plan_outlines(dir / "2D_Result_generate_straight_rows_DuAn_.dxf");
  ASSERT_FALSE(plan.pond.empty());
  GeosContext geos;
  GeomPtr pond = geos.polygon(plane(plan.pond));
  GeomPtr kept_off = geos.buffer(pond.get(), p.offset_border - 0.01);
  std::size_t rows = 0, near_pond = 0;
  GeomPtr near = geos.buffer(pond.get(), p.offset_border + 3.0);
  for (const test::DxfEntity& e : test::read_dxf_entities(dir / "3D_Result_generate_straight_rows_DuAn_.dxf")) {
    if (!e.block.empty() || e.type != "LWPOLYLINE" || e.layer.find("PLANT_ROWS") == std::string::npos) continue;
    ++rows;
    GeomPtr line = geos.line(plane(e.points));
    EXPECT_FALSE(GEOSIntersects_r(geos.handle(), kept_off.get(), line.get())) << "row within the border of the pond";
    near_pond += GEOSIntersects_r(geos.handle(), near.get(), line.get()) == 1;
  }
  EXPECT_GT(rows, 50u);
  EXPECT_GT(near_pond, 5u);  // the rows do come up to the pond's border
}

// A route between two points whose straight line cuts the pond's northern
// edge goes round the pond inside the corridor.
TEST(PlotHolesRunTest, RouteCorridorGoesRoundThePond) {
  std::vector<PickingMap> maps;
  auto run_route = [&maps](const fs::path& dir, XYList points) {
    test::ScriptedWindow w;
    w.text_answers = {"3405", "Final", "1"};
    w.yes_no_answers = {false};
    w.route_point_answers = {std::move(points)};
    worker_build_3d(w, hole_site_request("auto_route", dir));
    maps = w.picking_maps;
    return w.log_queue.take_all();
  };
  test::TempDir first;
  run_route(first.path(), {});  // the picking window closed: the plan alone
  const PlanOutlines plan = plan_outlines(first / "2D_Result_auto_route_DuAn_.dxf");
  ASSERT_FALSE(plan.pond.empty());
  // The planner sees the pond on the picking map, in red like the plot's edge.
  ASSERT_EQ(maps.size(), 1u);
  const auto red = std::count_if(maps[0].overlay.begin(), maps[0].overlay.end(),
                                 [](const OverlayMark& m) { return m.kind == OverlayMark::Kind::plot_outline; });
  EXPECT_EQ(red, 2);
  {
    GeosContext g;
    GeomPtr pond_edge = g.line(plane(plan.pond));
    const XYList& hole = maps[0].overlay.end()[-2].pts;
    ASSERT_GE(hole.size(), plan.pond.size());
    for (const XY& p : hole) {
      GeomPtr pt = g.point(p.x, p.y);
      EXPECT_LT(g.distance(pt.get(), pond_edge.get()), 1e-6);
    }
  }
  double minx = 1e300, maxx = -1e300, maxy = -1e300;
  for (const XYZ& p : plan.pond) {
    minx = std::min(minx, p.x);
    maxx = std::max(maxx, p.x);
    maxy = std::max(maxy, p.y);
  }
  test::TempDir dir;
  const auto msgs = run_route(dir.path(), {{minx - 30.0, maxy - 6.0}, {maxx + 30.0, maxy - 6.0}});
  for (const auto& m : msgs) EXPECT_NE(m.kind, "error") << m.text;
  GeosContext geos;
  GeomPtr pond = geos.polygon(plane(plan.pond));
  GeomPtr inside_pond = geos.buffer(pond.get(), -0.5);
  std::size_t routes = 0;
  for (const test::DxfEntity& e : test::read_dxf_entities(dir / "3D_Result_auto_route_DuAn_.dxf")) {
    if (e.type != "POLYLINE" || e.layer.rfind("3D-ROAD-SCENARIO-", 0) != 0) continue;
    ++routes;
    GeomPtr line = geos.line(plane(e.points));
    EXPECT_FALSE(GEOSIntersects_r(geos.handle(), inside_pond.get(), line.get())) << e.layer << " in the pond";
  }
  EXPECT_GT(routes, 0u);
}

// Writes a contour run (mesh, contours, terrace lines) and a planting run
// over the plot with a pond, and a contour run over the plot with a narrow
// pond and notch, for tests/checks/plot_holes_check.py; skipped
// unless LW_HOLES_OUT is set.
TEST(PlotHolesForCheck, WritesTheRuns) {
  const char* out = std::getenv("LW_HOLES_OUT");
  if (!out) GTEST_SKIP() << "LW_HOLES_OUT not set";
  const fs::path contour = path_from_utf8(out) / "contour", planting = path_from_utf8(out) / "planting";
  fs::create_directories(contour);
  fs::create_directories(planting);
  test::ScriptedWindow w;
  w.text_answers = {"3405", "Final", "1"};
  w.yes_no_answers = {true, true, false};
  w.contour_answers = {ContourParams{2.0, 0.7}};
  BuildRequest req = hole_site_request("contour", contour);
  req.kml_path = path_to_utf8(test::data_path("kml/lo_co_ao.kml"));
  worker_build_3d(w, req);
  ASSERT_EQ(w.log_queue.take_all().back().kind, "done");
  test::ScriptedWindow p;
  p.text_answers = {"3405", "Final"};
  p.planting_answers = {PlantingRowParams{}};
  worker_build_3d(p, hole_site_request("generate_straight_rows", planting));
  ASSERT_EQ(p.log_queue.take_all().back().kind, "done");
  // A plot with a pond 3 m wide and a notch 4 m wide, narrower than the
  // contour grid: contours and terrace lines at 1 m.
  const fs::path narrow = path_from_utf8(out) / "narrow";
  fs::create_directories(narrow);
  test::ScriptedWindow n;
  n.text_answers = {"3405", "Final", "1"};
  n.yes_no_answers = {false, true, false};
  n.contour_answers = {ContourParams{1.0, 0.7}};
  worker_build_3d(n, hole_site_request("contour", narrow, "kml/lo_ao_hep.kml"));
  ASSERT_EQ(n.log_queue.take_all().back().kind, "done");
}

}  // namespace
}  // namespace lw
