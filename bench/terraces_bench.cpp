// Adaptive terraces of square plots of 50, 200 and 1 000 ha on a real hill:
// the ASTER DEM of Mongón, Peru (30 m pixels, EPSG:32717), the pixel centres
// taken as ground samples and the 2 m fine grid interpolated from them as a
// run does. Default terrace parameters.
//
// BM_Terraces/<ha> is the terrace phase of one feature as the run does it:
// the ridge-zone partition, then the floor cycles of every zone with their
// drawing, labels and records, then the report's text. BM_Partition/<ha> is
// the partition alone. On this hill the longest ridge branch of the 1 000 ha
// plot holds some 790 contour lines (1.9 million vertices); its band is
// built line by line (branch_band): as one GEOS buffer it fell back to snap
// rounding and took minutes and 1.9 GB.
//
// Same floors before and after a change: with LW_TERRACE_BENCH_OUT=<folder>
// each size writes its report text and its 3-D drawing there
// (terraces_<ha>ha.txt, terraces_<ha>ha.dxf); run the binary built before
// the change into one folder and the one after into another and compare the
// two folders byte for byte (bench/terraces_compare.sh does both).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <gdal.h>

#include "bench_support.h"

#include "drawing/ridge_zones.h"
#include "drawing/stroke_text.h"
#include "pipeline/adaptive_terraces.h"
#include "pipeline/terrace_report.h"
#include "terrain/ground_model.h"

namespace {

using namespace lw;

struct Raster {
  std::vector<float> band;
  int nx = 0, ny = 0;
  double gt[6]{};
};

const Raster& raster() {
  static const Raster r = [] {
    Raster out;
    const std::string path =
        bench::shared_data_file("real/dem/mongon_peru_utm17s_float32.tif", LW_REPO_ROOT).string();
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds) {
      std::fprintf(stderr, "BENCHMARK DATA UNREADABLE: GDAL cannot open %s\n", path.c_str());
      std::exit(2);
    }
    GDALGetGeoTransform(ds, out.gt);
    out.nx = GDALGetRasterXSize(ds);
    out.ny = GDALGetRasterYSize(ds);
    out.band.resize(static_cast<std::size_t>(out.nx) * out.ny);
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, out.nx, out.ny, out.band.data(), out.nx, out.ny,
                     GDT_Float32, 0, 0) != CE_None)
      std::abort();
    GDALClose(ds);
    return out;
  }();
  return r;
}

// A square plot of `ha` hectares in the middle of the raster, the frame's
// origin at its south-west corner; the samples are the pixel centres within
// 100 m of it.
struct Site {
  double side = 0.0;
  XYZList samples;
  TerrainGrid fine;
  double z_max = -1e300, z_min = 1e300;
};

Site make_site(double ha) {
  const Raster& r = raster();
  Site s;
  s.side = std::sqrt(ha * 10000.0);
  const double e0 = r.gt[0] + r.gt[1] * r.nx / 2.0 - s.side / 2.0;
  const double n0 = r.gt[3] + r.gt[5] * r.ny / 2.0 - s.side / 2.0;
  for (int j = 0; j < r.ny; ++j)
    for (int i = 0; i < r.nx; ++i) {
      const double x = r.gt[0] + (i + 0.5) * r.gt[1] - e0, y = r.gt[3] + (j + 0.5) * r.gt[5] - n0;
      if (x < -100.0 || y < -100.0 || x > s.side + 100.0 || y > s.side + 100.0) continue;
      const double z = r.band[static_cast<std::size_t>(j) * r.nx + i];
      s.samples.push_back({x, y, z});
      s.z_max = std::max(s.z_max, z);
      s.z_min = std::min(s.z_min, z);
    }
  s.fine = grid_over_bounds(0, 0, s.side, s.side, kFineGridStep);
  GroundModel(s.samples).linear_then_nearest(s.fine);
  return s;
}

// Each size is made when first asked for, so that a run of one size holds
// only its own grid.
const Site& site(int ha) {
  if (ha <= 50) {
    static const Site s = make_site(50);
    return s;
  }
  if (ha <= 200) {
    static const Site s = make_site(200);
    return s;
  }
  static const Site s = make_site(1000);
  return s;
}

struct Outcome {
  std::size_t zones = 0, floors = 0;
  std::string report;
};

// The terrace phase of one feature over the site, drawing into `doc`.
Outcome terraces(const Site& s, dxf::Document& doc) {
  GeosContext geos;
  dxf::Space& msp = doc.modelspace();
  RunRandom random(20240601);
  auto post = [](const std::string&, const std::string&) {};
  ContourTracer whole(s.fine);
  ZonePartitionScope zscope{geos, whole, msp, post, "P", "P"};
  GeomPtr plot = geos.polygon({{0, 0}, {s.side, 0}, {s.side, s.side}, {0, s.side}});
  GeomPtr clean = geos.buffer(plot.get(), 0.01, 16);
  const std::vector<GeomPtr> zones = generate_sub_plots_by_branchnew(zscope, clean.get(), s.z_max, s.z_min, 1.0);
  TerraceScope scope{geos, msp, post,
                     [&](std::string_view text, const GEOSGeometry* path, const XY& start, double draw_z,
                         double char_h, double offset_h, std::string_view layer) {
                       draw_text_on_path(text, geos, path, start, draw_z, char_h, offset_h, msp, doc, layer,
                                         vector_font(), random);
                     },
                     "P", "P"};
  const TerraceParams params{};
  const TerraceSettings set(params);
  double total = 0.0;
  const ZoneRecordMap records = cut_all_zones(scope, doc, set, zones, s.fine, s.samples, total);
  Outcome out;
  out.zones = zones.size();
  for (const auto& [k, z] : records) out.floors += z.floors.size();
  TerraceReportInput in;
  in.mode = "contour";
  in.kml_path = "bench.kml";
  in.name_b = "P";
  in.adaptiveinfo = adaptive_info_text(params);
  in.now = "01/01/2025 00:00:00";
  in.area_2d = geos.area(plot.get());
  in.z_max = s.z_max;
  in.z_min = s.z_min;
  in.w_bench = set.W_BENCH;
  in.angle_target = set.ANGLE_TARGET;
  in.total_terrace_length = total;
  in.n_zones = zones.size();
  in.all_plots_data = &records;
  out.report = terrace_report_text(in, "\n");
  return out;
}

void BM_Terraces(benchmark::State& state) {
  const int ha = static_cast<int>(state.range(0));
  const Site& s = site(ha);
  Outcome last;
  for (auto _ : state) {
    dxf::Document doc;
    last = terraces(s, doc);
    state.PauseTiming();
    if (const char* dir = std::getenv("LW_TERRACE_BENCH_OUT")) {
      const std::string base = std::string(dir) + "/terraces_" + std::to_string(ha) + "ha";
      std::ofstream(base + ".txt", std::ios::binary) << last.report;
      doc.save(base + ".dxf");
    }
    state.ResumeTiming();
  }
  bench::require("BM_Terraces", last.zones > 0 && last.floors > 0 && !last.report.empty(),
                 "no zone or no floor at " + std::to_string(ha) + " ha");
  state.counters["zones"] = static_cast<double>(last.zones);
  state.counters["floors"] = static_cast<double>(last.floors);
}
BENCHMARK(BM_Terraces)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Partition(benchmark::State& state) {
  const Site& s = site(static_cast<int>(state.range(0)));
  std::size_t n = 0;
  for (auto _ : state) {
    GeosContext geos;
    dxf::Document doc;
    ContourTracer whole(s.fine);
    ZonePartitionScope scope{geos, whole, doc.modelspace(), [](const std::string&, const std::string&) {}, "P", "P"};
    GeomPtr plot = geos.polygon({{0, 0}, {s.side, 0}, {s.side, s.side}, {0, s.side}});
    GeomPtr clean = geos.buffer(plot.get(), 0.01, 16);
    n = generate_sub_plots_by_branchnew(scope, clean.get(), s.z_max, s.z_min, 1.0).size();
  }
  bench::require("BM_Partition", n > 0, "the partition gave no zone");
  state.counters["zones"] = static_cast<double>(n);
}
BENCHMARK(BM_Partition)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
