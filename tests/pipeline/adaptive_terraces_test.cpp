#include "pipeline/adaptive_terraces.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "common/segment_index.h"
#include "drawing/plane_contours.h"
#include "support/grid_fixtures.h"

namespace lw {
namespace {

TerrainGrid make_grid(int nx, int ny, double step, const std::function<double(double, double)>& f) {
  return test::make_terrain_grid(0.0, 0.0, nx, ny, step, f);
}

struct Cut {
  GeosContext geos;
  dxf::Document doc;
  std::vector<std::pair<std::string, std::string>> msgs;
  std::vector<std::string> labels;
  std::vector<FloorRecord> floors;
  double total = 0.0;
  int look_ahead = -1;
  bool label_order = false;  // labels also note the number of polylines drawn before them

  TerraceScope scope() {
    TerraceScope s{geos, doc.modelspace(),
                   [this](const std::string& k, const std::string& t) { msgs.emplace_back(k, t); },
                   [this](std::string_view text, const GEOSGeometry*, const XY&, double, double, double,
                          std::string_view layer) {
                     labels.push_back(std::string(layer) + "|" + std::string(text) +
                                      (label_order ? "@" + std::to_string(doc.modelspace().entity_count()) : ""));
                   },
                   "Lô X", "T"};
    s.look_ahead_helpers = look_ahead;
    return s;
  }

  void run(const TerrainGrid& grid, const XYList& zone, double top, double bottom, TerraceParams params = {}) {
    ContourTracer engine(grid);
    TerraceScope scope = this->scope();
    GeomPtr poly = geos.polygon(zone);
    floors = cut_zone_terraces(scope, TerraceSettings(params), engine, poly.get(), 0, top, bottom, total);
  }
  int count_labels(const std::string& part) const {
    return static_cast<int>(std::count_if(labels.begin(), labels.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
};

// z = 100 - 0.2 y: the contour at height z is the line y = 5 (100 - z),
// 199 m long inside the zone shrunk by 0.5 m; a height step of d metres is
// a plan step of 5 d metres.
TerrainGrid plane() { return make_grid(101, 76, 2.0, [](double, double y) { return 100.0 - 0.2 * y; }); }
const XYList kZone{{0, 0}, {200, 0}, {200, 150}, {0, 150}};

TEST(AdaptiveTerraces, FloorsOnAPlanarSlopeKeepTheBenchAndTheSlopeAngle) {
  Cut c;
  c.run(plane(), kZone, 99.0, 60.0);
  ASSERT_GE(c.floors.size(), 20u);
  const TerraceSettings set{TerraceParams{}};
  // First floor at the top height; its bench inner edge 0.65 m higher (the
  // first raise whose distance, 3.25 m, is not below 2.9 m).
  EXPECT_DOUBLE_EQ(c.floors[0].z, 99.0);
  for (std::size_t k = 0; k < c.floors.size(); ++k) {
    const FloorRecord& f = c.floors[k];
    EXPECT_EQ(f.floor_idx, static_cast<int>(k) + 1);
    EXPECT_NEAR(f.length, 199.0, 1e-6);
    // Edge points at the drawing height (floor + offset 3).
    for (const XYZ& p : f.points_outer) EXPECT_DOUBLE_EQ(p.z, f.z + 3.0);
    ASSERT_FALSE(f.points_inner.empty());
    const double y_out = f.points_outer.front().y;
    double width = 1e9;
    for (const XYZ& p : f.points_inner) width = std::min(width, y_out - p.y);
    EXPECT_NEAR(width, 3.25, 1e-6) << k;  // uphill, at least one bench wide
    if (k + 1 < c.floors.size()) {
      // Next floor found: the cut slope meets the target and its height is
      // the drop to the next floor.
      EXPECT_GT(f.h, 0.0);
      EXPECT_GE(f.w + set.W_BENCH, set.W_TOTAL_REQUIRED - 1e-9);
      EXPECT_LE(f.h / std::max(0.1, f.w), set.TAN_ALPHA);
      EXPECT_NEAR(f.w, 5.0 * f.h - 3.0, 1e-6);  // horizontal run of the drop less the bench
      EXPECT_NEAR(c.floors[k + 1].z, f.z - f.h, 1e-9);
      EXPECT_TRUE(std::abs(f.h - 1.2) < 1e-6 || std::abs(f.h - 1.3) < 1e-6) << f.h;
    }
  }
  // The plane ends at y = 150 (z = 70): the last floor finds no next one and
  // is recorded with h = w = 0.
  EXPECT_EQ(c.floors.back().h, 0.0);
  EXPECT_EQ(c.floors.back().w, 0.0);
  // Labels: every outer piece, inner pieces over 20 m; drawn edges on the
  // zone's layer.
  const int n = static_cast<int>(c.floors.size());
  EXPECT_EQ(c.count_labels("_OUT "), n);
  EXPECT_EQ(std::count_if(c.labels.begin(), c.labels.end(),
                          [](const std::string& l) { return l.ends_with("_IN"); }),
            n);
  EXPECT_EQ(c.labels.front(), "3D_LINE_INFO|G0 T1 Z99.0_OUT ");
  EXPECT_NEAR(c.total, 199.0 * n, 1e-6);
  EXPECT_EQ(c.doc.modelspace().entity_count(), static_cast<std::size_t>(2 * n));
  EXPECT_EQ(c.doc.entity_layer_names()[c.doc.modelspace().records()[0].layer], "3D-TERRACE_ADAPTIVE_T_0");
  bool logged = false;
  for (const auto& m : c.msgs) logged = logged || m.second == "T : Đang vẽ tầng 0_1 (Z=99.00)";
  EXPECT_TRUE(logged);
}

TEST(AdaptiveTerraces, NoInnerEdgeStepsDownWithAWarningAndNoFloor) {
  // A bench of 50 m is out of reach of 80 raises (at most 39.75 m here).
  Cut c;
  c.run(plane(), kZone, 99.0, 90.0, TerraceParams{50.0, 3.0, 60.0, 3.0});
  EXPECT_TRUE(c.floors.empty());
  // One warning per cycle, 0.5 m apart: 99.0 .. 90.5.
  EXPECT_EQ(c.count_labels("3D_DEBUG_WARNING|(!) Lô X : KHONG CO TALUY-BANG PHU HOP TAI Z=99.0m - NHAY 0.5m"), 1);
  EXPECT_EQ(c.count_labels("KHONG CO TALUY-BANG PHU HOP"), 18);
  EXPECT_EQ(c.doc.modelspace().entity_count(), 0u);
}

TEST(AdaptiveTerraces, CyclesAreBounded) {
  // No contour at any height: only the 0.3 m steps, at most 200 cycles.
  Cut c;
  c.run(make_grid(51, 51, 2.0, [](double, double) { return 10.0; }), {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 100.0,
        -1e12);
  EXPECT_TRUE(c.floors.empty());
  EXPECT_TRUE(c.msgs.empty());
}

// The benches of a zone, each the band between a floor's outer and inner
// edge, never overlap in plan (beyond 5 cm): a floor whose bench would lie
// across an earlier one is not cut. `band` gives a floor's bench as an
// interval across the slope.
void expect_benches_apart(const std::vector<FloorRecord>& floors,
                          const std::function<std::pair<double, double>(const FloorRecord&)>& band) {
  for (std::size_t a = 0; a < floors.size(); ++a)
    for (std::size_t b = a + 1; b < floors.size(); ++b) {
      const auto [lo_a, hi_a] = band(floors[a]);
      const auto [lo_b, hi_b] = band(floors[b]);
      EXPECT_LE(std::min(hi_a, hi_b) - std::max(lo_a, lo_b), 0.05)
          << "floors " << floors[a].floor_idx << " [" << lo_a << ", " << hi_a << "] and " << floors[b].floor_idx
          << " [" << lo_b << ", " << hi_b << "]";
    }
}

TEST(AdaptiveTerraces, BenchesOfAZoneNeverOverlap) {
  {
    // A plane steeper than the target angle (63 degrees against 60): no
    // floor finds a next one, and each cycle 0.5 m lower would lay its bench
    // across the one above. The bench of a floor is the band of y between
    // its inner and its outer edge.
    const double slope = std::tan(63.0 * std::numbers::pi / 180.0);
    Cut c;
    c.run(make_grid(101, 41, 2.0, [&](double, double y) { return 200.0 - slope * y; }),
          {{0, 0}, {200, 0}, {200, 80}, {0, 80}}, 199.0, 60.0);
    ASSERT_GE(c.floors.size(), 3u);
    for (const FloorRecord& f : c.floors) {
      EXPECT_EQ(f.h, 0.0);
      EXPECT_EQ(f.w, 0.0);
    }
    expect_benches_apart(c.floors, [](const FloorRecord& f) {
      double lo = 1e9, hi = -1e9;
      for (const XYZ& p : f.points_outer) hi = std::max(hi, p.y);
      for (const XYZ& p : f.points_inner) lo = std::min(lo, p.y);
      return std::pair{lo, hi};
    });
  }
  {
    // A 17-degree cone whose top stands off the zone's middle: every edge is
    // a ring, or an arc of one, about the top, the bench the band of radii
    // between the inner and the outer edge. The floors reach the zone's far
    // corner, where the last ones find no next floor.
    const double slope = std::tan(17.0 * std::numbers::pi / 180.0);
    auto r = [](double x, double y) { return std::hypot(x - 74.0, y - 81.4); };
    Cut c;
    c.run(make_grid(101, 101, 2.0, [&](double x, double y) { return 100.0 - slope * r(x, y); }),
          {{0, 0}, {200, 0}, {200, 200}, {0, 200}}, 100.0, 100.0 - slope * r(200.0, 200.0));
    ASSERT_GE(c.floors.size(), 20u);
    auto mean_r = [&](const XYZList& pts) {
      double sum = 0.0;
      for (const XYZ& p : pts) sum += r(p.x, p.y);
      return sum / static_cast<double>(pts.size());
    };
    expect_benches_apart(c.floors,
                         [&](const FloorRecord& f) { return std::pair{mean_r(f.points_inner), mean_r(f.points_outer)}; });
  }
}

TEST(AdaptiveTerraces, ParameterText) {
  EXPECT_EQ(adaptive_info_text(TerraceParams{}), "_wb-3.0-ws-3.0-A-60.0-ZO-3.0");
  EXPECT_EQ(adaptive_info_text(TerraceParams{2.75, 4.0, 45.5, 0.0}), "_wb-2.75-ws-4.0-A-45.5-ZO-0.0");
  const TerraceSettings s{TerraceParams{}};
  EXPECT_NEAR(s.TAN_ALPHA, std::sqrt(3.0), 1e-12);
  EXPECT_DOUBLE_EQ(s.W_TOTAL_REQUIRED, 6.0);
  EXPECT_DOUBLE_EQ(s.min_taluy, 1.0);
  EXPECT_DOUBLE_EQ(s.threshold, 2.9);
}

// A rough surface for comparing cuts.
TerrainGrid bumps() {
  return make_grid(151, 121, 2.0, [](double x, double y) {
    return 50.0 + 8.0 * std::sin(x / 23.0) * std::cos(y / 17.0) + 0.05 * x + 3.0 * std::sin((x + y) / 9.0);
  });
}

// The pieces as a set of lines, each read from its lesser end (a line that
// leaves the zone's box is traced from another cell there, which may turn
// its direction; the tracer's direction is its own choice).
std::vector<std::string> as_text(const GeosContext& geos, const std::vector<GeomPtr>& pieces) {
  std::vector<std::string> out;
  for (const GeomPtr& p : pieces) {
    XYList pts = geos.coords(p.get());
    const XY &a = pts.front(), &b = pts.back();
    if (b.x < a.x || (b.x == a.x && b.y < a.y)) std::reverse(pts.begin(), pts.end());
    out.push_back(geos.wkt(geos.line(pts).get()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AdaptiveTerraces, TracingTheZoneBoxGivesTheSamePiecesAsTheWholeGrid) {
  GeosContext geos;
  const TerrainGrid grid = bumps();
  GeomPtr zone = geos.polygon({{60, 40}, {180, 52}, {210, 170}, {90, 200}, {70, 120}});
  const TerrainGrid window = grid_window(grid, geos.bounds(zone.get()));
  EXPECT_LT(window.size(), grid.size() / 2);
  ContourTracer whole(grid), part(window);
  const ContourCutter cutter(geos, zone.get(), "offset");
  int compared = 0;
  for (double z = 38.0; z < 64.0; z += 0.37) {
    const auto a = as_text(geos, get_all_contour_segments(geos, whole, z, zone.get(), "offset"));
    const auto b = as_text(geos, cutter.cut(part.trace(z)));
    EXPECT_EQ(a, b) << z;
    compared += !a.empty();
  }
  EXPECT_GT(compared, 30);
}

// Everything a cut gives: the records, the drawing's polylines, the labels
// and the messages, in order.
std::string cut_text(Cut& c) {
  std::string out;
  for (const FloorRecord& f : c.floors) {
    out += std::to_string(f.floor_idx) + " " + std::to_string(f.z) + " " + std::to_string(f.length) + " " +
           std::to_string(f.h) + " " + std::to_string(f.w) + " " + std::to_string(f.points_outer.size()) + " " +
           std::to_string(f.points_inner.size()) + "\n";
    for (const XYZ& p : f.points_inner) out += std::to_string(p.x) + "," + std::to_string(p.y) + ";";
  }
  const dxf::Space& msp = c.doc.modelspace();
  for (const auto& r : msp.records()) {
    out += "\n" + c.doc.entity_layer_names()[r.layer] + ":";
    const double* xyz = msp.coords(r);
    for (std::size_t k = 0; k < 3 * r.count; ++k) out += std::to_string(xyz[k]) + ",";
  }
  for (const std::string& l : c.labels) out += "\n" + l;
  for (const auto& [kind, text] : c.msgs) out += "\n" + kind + "|" + text;
  return out;
}

TEST(AdaptiveTerraces, TracingAheadOnHelperThreadsChangesNothing) {
  // A rough surface: searches that succeed at once, late and never, floors
  // with and without a next floor.
  const TerrainGrid grid = bumps();
  const XYList zone{{10, 10}, {290, 10}, {290, 230}, {10, 230}};
  Cut alone, helped;
  alone.look_ahead = 0;
  helped.look_ahead = 3;
  alone.run(grid, zone, 63.0, 36.0);
  helped.run(grid, zone, 63.0, 36.0);
  ASSERT_GE(alone.floors.size(), 4u);
  EXPECT_GT(alone.count_labels("KHONG CO TALUY"), 0);
  EXPECT_EQ(cut_text(alone), cut_text(helped));
}

TEST(AdaptiveTerraces, ZonesCutSideBySideAreHandedOnInZoneOrder) {
  // Three zones of one rough surface, the middle one without samples.
  const TerrainGrid grid = bumps();
  GeosContext geos;
  std::vector<GeomPtr> zones;
  zones.push_back(geos.polygon({{4, 4}, {150, 4}, {150, 236}, {4, 236}}));
  zones.push_back(geos.polygon({{150, 4}, {151, 4}, {151, 5}, {150, 5}}));
  zones.push_back(geos.polygon({{151, 4}, {296, 4}, {296, 236}, {151, 236}}));
  XYZList samples;
  for (int j = 0; j < grid.ny; j += 3)
    for (int i = 0; i < grid.nx; i += 3) samples.push_back({grid.x(i), grid.y(j), grid.at(i, j)});

  // Labels note the polylines drawn before them: labels and polylines keep
  // their order.
  Cut together;
  together.label_order = true;
  TerraceScope scope = together.scope();
  const ZoneRecordMap records =
      cut_all_zones(scope, together.doc, TerraceSettings(TerraceParams{}), zones, grid, samples, together.total);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records.begin()->first, 0);
  EXPECT_EQ(records.rbegin()->first, 2);
  EXPECT_TRUE(together.doc.has_layer("3D-TERRACE_ADAPTIVE_T_1"));  // made, though the zone has no samples

  // Each zone as if cut alone, one after the other: the same records, and
  // the drawing, labels and messages of zone 0 followed by those of zone 2.
  Cut one_by_one;
  one_by_one.label_order = true;
  double total = 0.0;
  for (int k : {0, 2}) {
    const ZoneRecord& z = records.at(k);
    GeomPtr poly = one_by_one.geos.own(
        GEOSTopologyPreserveSimplify_r(one_by_one.geos.handle(), zones[k].get(), 0.05), "simplify");
    const TerrainGrid window = grid_window(grid, one_by_one.geos.bounds(poly.get()));
    ContourTracer engine(window);
    TerraceScope s1 = one_by_one.scope();
    one_by_one.msgs.emplace_back("log", together.msgs[0].second);  // placeholder for the zone's line, below
    const std::vector<FloorRecord> floors = cut_zone_terraces(s1, TerraceSettings(TerraceParams{}), engine, poly.get(),
                                                              k, z.z_max, z.z_min, total);
    ASSERT_EQ(floors.size(), z.floors.size()) << k;
    for (std::size_t f = 0; f < floors.size(); ++f) {
      EXPECT_EQ(floors[f].z, z.floors[f].z);
      EXPECT_EQ(floors[f].points_inner.size(), z.floors[f].points_inner.size());
    }
    one_by_one.floors.insert(one_by_one.floors.end(), floors.begin(), floors.end());
  }
  // The zone lines are the zones' own: compare everything else.
  ASSERT_EQ(together.msgs.size(), one_by_one.msgs.size());
  for (std::size_t m = 0; m < together.msgs.size(); ++m) {
    if (together.msgs[m].second.starts_with("\n[Lô X ,Phan khu ")) {
      EXPECT_NE(together.msgs[m].second.find("] Cao do: "), std::string::npos);
      continue;
    }
    EXPECT_EQ(together.msgs[m], one_by_one.msgs[m]) << m;
  }
  together.msgs.clear();
  one_by_one.msgs.clear();
  for (const auto& [k, z] : records) together.floors.insert(together.floors.end(), z.floors.begin(), z.floors.end());
  EXPECT_EQ(cut_text(together), cut_text(one_by_one));
  EXPECT_DOUBLE_EQ(together.total, total);
}

TEST(AdaptiveTerraces, AZoneThatFailsIsLeftOutAndTheOthersAreCut) {
  // Three zones of one rough surface; the middle one fails as its floor
  // cycles begin. Zones 0 and 2 are cut as they are without it; zone 1 gets
  // its layer but no floor, no record, one plain error naming the plot and
  // the zone, and the failure's own text only in the log.
  const TerrainGrid grid = bumps();
  GeosContext geos;
  auto zones_of = [&] {
    std::vector<GeomPtr> zones;
    zones.push_back(geos.polygon({{4, 4}, {100, 4}, {100, 236}, {4, 236}}));
    zones.push_back(geos.polygon({{100, 4}, {200, 4}, {200, 236}, {100, 236}}));
    zones.push_back(geos.polygon({{200, 4}, {296, 4}, {296, 236}, {200, 236}}));
    return zones;
  };
  XYZList samples;
  for (int j = 0; j < grid.ny; j += 3)
    for (int i = 0; i < grid.nx; i += 3) samples.push_back({grid.x(i), grid.y(j), grid.at(i, j)});
  const TerraceSettings set{TerraceParams{}};

  Cut healthy;
  TerraceScope s0 = healthy.scope();
  const ZoneRecordMap all = cut_all_zones(s0, healthy.doc, set, zones_of(), grid, samples, healthy.total);
  ASSERT_EQ(all.size(), 3u);
  ASSERT_FALSE(all.at(1).floors.empty());

  Cut failing;
  TerraceScope s1 = failing.scope();
  s1.zone_starts = [](int p_idx) {
    if (p_idx == 1) throw GeosError("union: TopologyException: Input geom 0 is invalid: Self-intersection at 1 2");
  };
  const ZoneRecordMap kept = cut_all_zones(s1, failing.doc, set, zones_of(), grid, samples, failing.total);
  ASSERT_EQ(kept.size(), 2u);
  for (int k : {0, 2}) {
    ASSERT_EQ(kept.at(k).floors.size(), all.at(k).floors.size()) << k;
    for (std::size_t f = 0; f < kept.at(k).floors.size(); ++f)
      EXPECT_EQ(kept.at(k).floors[f].points_outer, all.at(k).floors[f].points_outer);
  }
  double without_1 = 0.0;
  for (int k : {0, 2})
    for (const FloorRecord& f : all.at(k).floors) without_1 += f.length;
  EXPECT_NEAR(failing.total, without_1, 1e-9);
  EXPECT_TRUE(failing.doc.has_layer("3D-TERRACE_ADAPTIVE_T_1"));
  const dxf::Space& msp = failing.doc.modelspace();
  const auto& layers = failing.doc.entity_layer_names();
  for (const dxf::Space::Record& r : msp.records()) EXPECT_NE(layers[r.layer], "3D-TERRACE_ADAPTIVE_T_1");
  for (const std::string& l : failing.labels) EXPECT_FALSE(l.starts_with("3D_LINE_INFO|G1 ")) << l;

  std::vector<std::string> errors, details;
  for (const auto& [kind, text] : failing.msgs) {
    if (kind == "error") errors.push_back(text);
    if (kind == "log" && text.find("Self-intersection") != std::string::npos) details.push_back(text);
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("Lô X - phân khu 01: không cắt được băng")) << errors[0];
  for (const char* technical : {"Traceback", "GeosError", "TopologyException", "Self-intersection"})
    EXPECT_EQ(errors[0].find(technical), std::string::npos) << technical;
  // The library's words follow in the log, without its exception's name.
  ASSERT_EQ(details.size(), 1u);
  EXPECT_NE(details[0].find("phân khu 01"), std::string::npos);
  EXPECT_EQ(details[0].find("TopologyException"), std::string::npos) << details[0];
}

TEST(AdaptiveTerraces, BenchRoundAValleyHeadCoversBothArms) {
  // The outer edge is one V-shaped piece round the head of a re-entrant,
  // its left arm drawn with more vertices than its right; the inner edge
  // lies 4 m off the left arm on its left and 4 m off the right arm on its
  // right (inside the V). The bench is the band along both arms: an earlier
  // floor's bench in the right arm's band meets it (the candidate is
  // refused), ground on the far side of either arm does not.
  GeosContext geos;
  const double s5 = std::sqrt(5.0);
  const XY left_normal{-2.0 / s5 * 4.0, 1.0 / s5 * 4.0}, right_normal{-2.0 / s5 * 4.0, -1.0 / s5 * 4.0};
  auto shifted = [](XY a, XY d) { return XY{a.x + d.x, a.y + d.y}; };
  std::vector<GeomPtr> outer, inner;
  outer.push_back(geos.line({{0, 0}, {5, 10}, {10, 20}, {15, 30}, {20, 40}, {25, 50}, {37.5, 25}, {50, 0}}));
  inner.push_back(geos.line({shifted({0, 0}, left_normal), shifted({22.5, 45}, left_normal)}));
  inner.push_back(geos.line({shifted({27.5, 45}, right_normal), shifted({50, 0}, right_normal)}));
  GeomPtr bench = bench_band(geos, outer, inner, 30.0);
  auto covers = [&](XY p) {
    GeomPtr pt = geos.point(p.x, p.y);
    return GEOSIntersects_r(geos.handle(), bench.get(), pt.get()) == 1;
  };
  auto along = [&](XY on_edge, XY normal, double share) {
    return XY{on_edge.x + share * normal.x, on_edge.y + share * normal.y};
  };
  EXPECT_TRUE(covers(along({10, 20}, left_normal, 0.5)));
  EXPECT_TRUE(covers(along({37.5, 25}, right_normal, 0.5)));
  EXPECT_FALSE(covers(along({10, 20}, left_normal, -0.5)));
  EXPECT_FALSE(covers(along({37.5, 25}, right_normal, -0.5)));

  // The overlap check of the floor cycles: the candidate's bench shrunk by
  // 5 cm against an earlier floor's bench of 1 m² in the right arm's band.
  const XY c = along({40, 20}, right_normal, 0.5);
  GeomPtr earlier = geos.polygon({{c.x - 0.5, c.y - 0.5}, {c.x + 0.5, c.y - 0.5}, {c.x + 0.5, c.y + 0.5}, {c.x - 0.5, c.y + 0.5}});
  GeomPtr core = geos.buffer(bench.get(), -0.05, 8);
  EXPECT_EQ(GEOSIntersects_r(geos.handle(), core.get(), earlier.get()), 1);
}

TEST(AdaptiveTerraces, PreparedCutMatchesThePlainIntersection) {
  GeosContext geos;
  const TerrainGrid grid = bumps();
  GeomPtr zone = geos.polygon({{30, 20}, {250, 30}, {280, 220}, {20, 230}}, {{{100, 100}, {150, 100}, {150, 150}}});
  ContourTracer engine(grid);
  const ContourCutter cutter(geos, zone.get());
  for (double z = 40.0; z < 62.0; z += 0.5) {
    const auto pieces = engine.trace(z);
    std::vector<std::string> plain;
    for (const XYList& piece : pieces) {
      if (piece.size() < 2) continue;
      GeomPtr line = geos.line(piece);
      GeomPtr cut = geos.own(GEOSIntersection_r(geos.handle(), line.get(), zone.get()), "intersection");
      const int type = geos.type_id(cut.get());
      if (type == GEOS_LINESTRING && geos.length(cut.get()) > 10.0) plain.push_back(geos.wkt(cut.get()));
      if (type == GEOS_MULTILINESTRING)
        for (int k = 0; k < geos.num_geometries(cut.get()); ++k)
          if (geos.length(geos.part(cut.get(), k)) > 10.0) plain.push_back(geos.wkt(geos.part(cut.get(), k)));
    }
    std::vector<std::string> fast;
    for (const GeomPtr& p : cutter.cut(pieces)) fast.push_back(geos.wkt(p.get()));
    EXPECT_EQ(plain, fast) << z;  // same pieces, same order
  }
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

// The used zone made floor by floor when a test reaches it answers as the
// union of every floor's grown edges made at once: lines just inside and
// just outside the growth (and the grown zone's) of wavy floors, lines
// across them, lines far off.
TEST(AdaptiveTerraces, UsedZoneMadeWhenReachedAnswersAsTheWholeZone) {
  GeosContext geos;
  const double growth = 0.2, more = 0.5;
  auto wavy = [](double y0, double phase, double dy) {
    XYList l;
    for (int i = 0; i <= 120; ++i) {
      const double x = 1.6 * i;
      l.push_back({x, y0 + dy + 3.0 * std::sin(x / 11.0 + phase)});
    }
    return l;
  };
  GrownEdges used(geos, growth, more);
  SegmentGrid edges(-5.0, -10.0, 200.0, 60.0, 4.0);
  std::vector<GeomPtr> zones, grown_zones;
  for (int floor = 0; floor < 6; ++floor) {
    // Each floor's edges: an outer and an inner line.
    const XYList outer = wavy(8.0 * floor, 0.3 * floor, 0.0), inner = wavy(8.0 * floor, 0.3 * floor, 3.2);
    for (const XYList& l : {outer, inner}) edges.add(l, static_cast<std::uint32_t>(floor));
    std::vector<GEOSGeometry*> parts{geos.line(outer).release(), geos.line(inner).release()};
    GeomPtr both = geos.own(GEOSGeom_createCollection_r(geos.handle(), GEOS_MULTILINESTRING, parts.data(), 2), "multi");
    GeomPtr zone = geos.buffer(both.get(), growth, 16);
    grown_zones.push_back(geos.buffer(zone.get(), more, 16));
    zones.push_back(std::move(zone));
    used.add(std::move(both));
  }
  std::vector<XYList> probes;
  for (int floor = 0; floor < 6; ++floor)
    for (double off : {growth - 0.01, growth + 0.01, growth + more - 0.01, growth + more + 0.01, 1.6, -0.01 - growth})
      probes.push_back(wavy(8.0 * floor, 0.3 * floor, off));
  probes.push_back({{50.0, -8.0}, {52.0, 58.0}});  // across every floor
  probes.push_back({{0.0, 80.0}, {190.0, 85.0}});  // far off
  int met = 0, missed = 0;
  for (bool grown : {false, true}) {
    const std::vector<GeomPtr>& whole = grown ? grown_zones : zones;
    for (const XYList& probe : probes) {
      GeomPtr g = geos.line(probe);
      bool expected = false;
      for (const GeomPtr& z : whole) expected = expected || GEOSIntersects_r(geos.handle(), z.get(), g.get()) == 1;
      const std::vector<std::uint32_t> near = edges.owners_within({probe}, used.reach(grown) + 1e-6);
      EXPECT_EQ(used.intersects(g.get(), grown, near), expected) << grown << " " << probe.front().y;
      (expected ? met : missed) += 1;
    }
  }
  EXPECT_GT(met, 20);
  EXPECT_GT(missed, 20);
}

}  // namespace
}  // namespace lw
