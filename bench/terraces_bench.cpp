// Adaptive terraces of a 50 ha plot (a 707 m square) on a real hill: the
// ASTER DEM of Mongón, Peru (30 m pixels, EPSG:32717), the pixel centres
// taken as ground samples and the 2 m fine grid interpolated from them as a
// run does. Default terrace parameters.
//
// Where the time goes: BM_Partition is the ridge-zone partition alone,
// BM_ZoneFloors the floor search of every zone tracing only the zone's box of
// the fine grid (what the run does), BM_ZoneFloorsWholeGrid the same search
// tracing the whole fine grid at every height tried (the in-run baseline).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <gdal.h>

#include "bench_support.h"

#include "drawing/ridge_zones.h"
#include "pipeline/adaptive_terraces.h"
#include "terrain/ground_model.h"

namespace {

using namespace lw;

struct Site {
  XYZList samples;
  TerrainGrid fine;
  XYList outline;
  double z_max = -1e300, z_min = 1e300;
};

const Site& site() {
  static const Site s = [] {
    Site out;
    const std::string path =
        bench::shared_data_file("real/dem/mongon_peru_utm17s_float32.tif", LW_REPO_ROOT).string();
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds) {
      std::fprintf(stderr, "BENCHMARK DATA UNREADABLE: GDAL cannot open %s\n", path.c_str());
      std::exit(2);
    }
    double gt[6];
    GDALGetGeoTransform(ds, gt);
    const int nx = GDALGetRasterXSize(ds), ny = GDALGetRasterYSize(ds);
    std::vector<float> band(static_cast<std::size_t>(nx) * ny);
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, nx, ny, band.data(), nx, ny, GDT_Float32, 0, 0) !=
        CE_None)
      std::abort();
    GDALClose(ds);
    // The plot: a 707 m square in the middle of the raster; the frame's
    // origin at its south-west corner.
    const double e0 = gt[0] + gt[1] * nx / 2.0 - 350.0, n0 = gt[3] + gt[5] * ny / 2.0 - 350.0;
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const double z = band[static_cast<std::size_t>(j) * nx + i];
        const double x = gt[0] + (i + 0.5) * gt[1] - e0, y = gt[3] + (j + 0.5) * gt[5] - n0;
        out.samples.push_back({x, y, z});
        out.z_max = std::max(out.z_max, z);
        out.z_min = std::min(out.z_min, z);
      }
    out.outline = {{0, 0}, {707, 0}, {707, 707}, {0, 707}};
    out.fine = grid_over_bounds(0, 0, 707, 707, kFineGridStep);
    GroundModel(out.samples).linear_then_nearest(out.fine);
    return out;
  }();
  return s;
}

struct Zones {
  GeosContext geos;
  std::vector<GeomPtr> zones;
};

std::unique_ptr<Zones> partition(dxf::Document& doc) {
  auto z = std::make_unique<Zones>();
  const Site& s = site();
  ContourTracer engine(s.fine);
  ZonePartitionScope scope{z->geos, engine, doc.modelspace(), [](const std::string&, const std::string&) {}, "P", "P"};
  GeomPtr plot = z->geos.polygon(s.outline);
  GeomPtr clean = z->geos.buffer(plot.get(), 0.01, 16);
  z->zones = generate_sub_plots_by_branchnew(scope, clean.get(), s.z_max, s.z_min, 1.0);
  return z;
}

void BM_Partition(benchmark::State& state) {
  site();
  std::size_t n = 0;
  for (auto _ : state) {
    dxf::Document doc;
    n = partition(doc)->zones.size();
  }
  state.counters["zones"] = static_cast<double>(n);
}
BENCHMARK(BM_Partition)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void zone_floors(benchmark::State& state, bool whole_grid) {
  const Site& s = site();
  dxf::Document setup;
  auto z = partition(setup);
  const GeosContext& geos = z->geos;
  std::size_t floors = 0;
  for (auto _ : state) {
    dxf::Document doc;
    TerraceScope scope{geos, doc.modelspace(), [](const std::string&, const std::string&) {},
                       [](std::string_view, const GEOSGeometry*, const XY&, double, double, double,
                          std::string_view) {},
                       "P", "P"};
    const TerraceSettings set{TerraceParams{}};
    double total = 0.0;
    floors = 0;
    ContourTracer whole(s.fine);
    for (std::size_t k = 0; k < z->zones.size(); ++k) {
      GeomPtr zone = geos.own(GEOSTopologyPreserveSimplify_r(geos.handle(), z->zones[k].get(), 0.05), "simplify");
      PreparedPtr prep = geos.prepare(zone.get());
      double hi = -1e300, lo = 1e300;
      for (const XYZ& p : s.samples) {
        GeomPtr pt = geos.point(p.x, p.y);
        if (GEOSPreparedContainsProperly_r(geos.handle(), prep.get(), pt.get()) != 1) continue;
        hi = std::max(hi, p.z);
        lo = std::min(lo, p.z);
      }
      if (hi < lo) continue;
      if (whole_grid) {
        floors += cut_zone_terraces(scope, set, whole, zone.get(), static_cast<int>(k), hi, lo, total).size();
      } else {
        const TerrainGrid window = grid_window(s.fine, geos.bounds(zone.get()));
        ContourTracer engine(window);
        floors += cut_zone_terraces(scope, set, engine, zone.get(), static_cast<int>(k), hi, lo, total).size();
      }
    }
  }
  state.counters["floors"] = static_cast<double>(floors);
  state.counters["zones"] = static_cast<double>(z->zones.size());
}

void BM_ZoneFloors(benchmark::State& state) { zone_floors(state, false); }
void BM_ZoneFloorsWholeGrid(benchmark::State& state) { zone_floors(state, true); }
BENCHMARK(BM_ZoneFloors)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ZoneFloorsWholeGrid)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
