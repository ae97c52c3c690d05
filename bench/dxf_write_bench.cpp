// Writing a large drawing: 1,000,000 3DFACEs and 100,000 light-weight
// polylines (5 vertices each) into one R2018 DXF file. Reports the time to
// fill the drawing and to save it, the file size and the process's peak
// resident memory. bench/dxf_write_baseline.py writes the same entities with
// ezdxf.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "dxf/document.h"

namespace {

constexpr int kFaces = 1'000'000;
constexpr int kPolylines = 100'000;

double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

double height(double x, double y) { return 100.0 + 5.0 * std::sin(x * 0.01) + 3.0 * std::cos(y * 0.013); }

void fill(lw::dxf::Document& doc) {
  doc.add_layer("3D-MESH_3D_DOI", 3);
  doc.add_layer("2D_PLANT_ROWS_DOI", 5, "DASHED", 35);
  auto& msp = doc.modelspace();
  for (int i = 0; i < kFaces; ++i) {
    const double x = (i % 1000) * 2.0 + 0.123456789, y = (i / 1000) * 2.0 + 0.987654321;
    msp.add_3dface({x, y, height(x, y)}, {x + 2, y, height(x + 2, y)}, {x + 2, y + 2, height(x + 2, y + 2)},
                   {x, y + 2, height(x, y + 2)}, {.layer = "3D-MESH_3D_DOI"});
  }
  lw::XYList pts(5);
  for (int i = 0; i < kPolylines; ++i) {
    const double x0 = (i % 500) * 4.0 + 0.31, y0 = (i / 500) * 10.0 + 0.17;
    for (int k = 0; k < 5; ++k) pts[k] = {x0 + k * 0.75, y0 + k * 0.333};
    msp.add_lwpolyline(pts, false, {.layer = "2D_PLANT_ROWS_DOI"});
  }
}

void BM_WriteLargeDrawing(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "loamwright_bench_large.dxf";
  double fill_s = 0, save_s = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    lw::dxf::Document doc;
    fill(doc);
    const auto t1 = std::chrono::steady_clock::now();
    doc.save(path);
    const auto t2 = std::chrono::steady_clock::now();
    fill_s += std::chrono::duration<double>(t1 - t0).count();
    save_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["fill_s"] = fill_s / n;
  state.counters["save_s"] = save_s / n;
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  state.counters["peak_rss_MB"] = peak_rss_mb();
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteLargeDrawing)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
