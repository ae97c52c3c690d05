// Sampling an elevation raster: the smoothing and x3 resampling of a
// 2000 x 2000 cell window alone (compare with bench/elevation_raster_baseline.py,
// which runs scipy's gaussian_filter and zoom on a grid of the same size), and
// the whole sampling of a GeoTIFF window of about that size (read, smoothing,
// resampling, per-row transform back to WGS 84).
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_spatialref.h>

#include "bench_support.h"
#include "site_input/elevation_raster.h"
#include "site_input/grid_filters.h"

namespace {

constexpr int kCells = 2000;
constexpr int kWindow = 1000;  // cells of the GeoTIFF window a side
static_assert(9.0 * kWindow * kWindow < static_cast<double>(lw::kMaxRasterPoints));

// Rolling synthetic terrain, heights 200..900 m.
double terrain(int r, int c) {
  return 550.0 + 200.0 * std::sin(r * 0.013) * std::cos(c * 0.011) + 120.0 * std::sin((r + 2 * c) * 0.031) +
         30.0 * std::cos(r * 0.17 + c * 0.05);
}

lw::Grid make_grid() {
  lw::Grid g(kCells, kCells);
  for (int r = 0; r < kCells; ++r)
    for (int c = 0; c < kCells; ++c) g.at(r, c) = terrain(r, c);
  return g;
}

void BM_SmoothAndZoom(benchmark::State& state) {
  const lw::Grid grid = make_grid();
  std::size_t cells = 0;
  double corner = 0.0;
  for (auto _ : state) {
    lw::Grid smooth = lw::gaussian_smooth(grid);
    lw::Grid dense = lw::zoom3_cubic(smooth);
    benchmark::DoNotOptimize(dense.values.data());
    cells = dense.values.size();
    corner = dense.values.back();
  }
  lw::bench::require(__func__, cells == 9u * kCells * kCells && corner > 200.0 && corner < 900.0,
                     std::to_string(cells) + " cells out");
  state.counters["out_cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_SmoothAndZoom)->Unit(benchmark::kMillisecond)->Iterations(3);

// A window that is mostly no-data (sea, or a site reaching past the raster):
// only the first column holds heights, so the holes are filled across 2000
// cells before the resampling.
void BM_FillMostlyMissingWindow(benchmark::State& state) {
  lw::Grid grid(kCells, kCells, std::nan(""));
  for (int r = 0; r < kCells; ++r) grid.at(r, 0) = terrain(r, 0);
  std::size_t holes = 0;
  for (auto _ : state) {
    lw::Grid smooth = lw::gaussian_smooth_filled(grid);
    benchmark::DoNotOptimize(smooth.values.data());
    holes = 0;
    for (double v : smooth.values) holes += std::isnan(v) ? 1 : 0;
  }
  lw::bench::require(__func__, holes == 0, std::to_string(holes) + " cells left unfilled");
}
BENCHMARK(BM_FillMostlyMissingWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 30 m UTM 48N GeoTIFF a little larger than the window, and a site whose
// box, widened by 0.001 degree, needs a window of about kWindow cells a side.
struct RasterSite {
  std::filesystem::path dir;
  std::string path;
  std::vector<lw::KmlFeature> features;

  RasterSite() {
    dir = std::filesystem::temp_directory_path() / ("lw_bench_raster_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    path = (dir / "dem.tif").string();
    const int size = kWindow + 100;
    const double gt[6] = {580000.0, 30.0, 0.0, 2340000.0, 0.0, -30.0};
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), size, size, 1, GDT_Float32, nullptr);
    GDALSetGeoTransform(ds, const_cast<double*>(gt));
    OGRSpatialReference utm;
    utm.importFromEPSG(32648);
    GDALSetSpatialRef(ds, OGRSpatialReference::ToHandle(&utm));
    std::vector<float> row(size);
    for (int r = 0; r < size; ++r) {
      for (int c = 0; c < size; ++c) row[c] = static_cast<float>(terrain(r, c));
      if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, r, size, 1, row.data(), size, 1, GDT_Float32, 0, 0) !=
          CE_None)
        throw std::runtime_error("cannot write the benchmark raster");
    }
    GDALClose(ds);

    // The site: the inner part of the window, corners taken to WGS 84.
    OGRSpatialReference wgs;
    wgs.importFromEPSG(4326);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&utm, &wgs));
    const double inset = 8.0;  // cells left for the 0.001 degree margin (about 3.7 cells) and the box's skew
    double xs[2] = {gt[0] + (50 + inset) * 30.0, gt[0] + (50 + kWindow - inset) * 30.0};
    double ys[2] = {gt[3] - (50 + kWindow - inset) * 30.0, gt[3] - (50 + inset) * 30.0};
    ct->Transform(2, xs, ys);
    lw::KmlFeature f;
    f.kind = lw::GeomKind::Polygon;
    f.coords = {{xs[0], ys[0]}, {xs[1], ys[0]}, {xs[1], ys[1]}, {xs[0], ys[1]}, {xs[0], ys[0]}};
    features.push_back(f);
  }
  ~RasterSite() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_SampleGeoTiffWindow(benchmark::State& state) {
  RasterSite site;
  std::string grid_line;
  size_t points = 0;
  for (auto _ : state) {
    lw::ElevationPoints pts = lw::sample_elevation_raster(site.path, site.features, [&](const std::string& t) {
      if (t.rfind("Đã nội suy", 0) == 0) grid_line = t;
    });
    points = pts.alts.size();
    benchmark::DoNotOptimize(pts.alts.data());
  }
  lw::bench::require(__func__, points > 8'000'000, std::to_string(points) + " points sampled (" + grid_line + ")");
  state.counters["points"] = static_cast<double>(points);
  state.SetLabel(grid_line);
}
BENCHMARK(BM_SampleGeoTiffWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
