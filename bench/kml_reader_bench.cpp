// Reading KML: a plot with thousands of thin slanted ponds whose boxes all
// overlap (the hole check), and a large file of point Placemarks with
// extended data (the streamed reading; its peak memory is reported).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "site_input/kml_reader.h"

namespace {

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9f", v);
  return buf;
}

// One plot with `n` ponds 1 degree long rising 0.37 degree, side by side,
// and one of them given twice.
std::string ponds_kml(int n) {
  std::string out =
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark><name>Ao</name><Polygon><outerBoundaryIs>"
      "<LinearRing><coordinates>0,0 4,0 4,2 0,2 0,0</coordinates></LinearRing></outerBoundaryIs>";
  const double dx = 2.0 / n, w = 0.4 * dx;
  std::string twice;
  for (int i = 0; i < n; ++i) {
    const double x = 0.1 + i * dx;
    const std::string ring = num(x) + ",0.1 " + num(x + w) + ",0.1 " + num(x + w + 1) + ",0.47 " + num(x + 1) +
                             ",0.47 " + num(x) + ",0.1";
    out += "<innerBoundaryIs><LinearRing><coordinates>" + ring + "</coordinates></LinearRing></innerBoundaryIs>";
    if (i == n / 2) twice = ring;
  }
  out += "<innerBoundaryIs><LinearRing><coordinates>" + twice + "</coordinates></LinearRing></innerBoundaryIs>";
  return out + "</Polygon></Placemark></kml>";
}

void BM_KmlRead_SlantedPonds(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string kml = ponds_kml(n);
  std::size_t holes = 0;
  for (auto _ : state) {
    lw::KmlReadResult r = lw::read_kml_bytes(kml);
    holes = r.features.empty() ? 0 : r.features[0].holes.size();
  }
  lw::bench::require(__func__, holes == static_cast<std::size_t>(n), "kept " + std::to_string(holes) + " holes");
  state.counters["holes"] = static_cast<double>(holes);
}
BENCHMARK(BM_KmlRead_SlantedPonds)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// About 120 MB of point Placemarks with twelve extended data fields each.
void BM_KmlRead_ManyPlacemarks(benchmark::State& state) {
  std::string kml = "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Folder><name>Cây</name>";
  int count = 0;
  while (kml.size() < 120'000'000) {
    std::string fields;
    for (int k = 0; k < 12; ++k)
      fields += "<SimpleData name=\"f" + std::to_string(k) + "\">" + std::to_string(count * 7 + k) + "</SimpleData>";
    kml += "<Placemark><name>Cây " + std::to_string(count) + "</name><ExtendedData><SchemaData schemaUrl=\"#t\">" +
           fields + "</SchemaData></ExtendedData><Point><coordinates>" + num(105 + (count % 1000) * 1e-4) + "," +
           num(10 + (count / 1000) * 1e-4) + ",0</coordinates></Point></Placemark>\n";
    ++count;
  }
  kml += "</Folder></Document></kml>";
  std::size_t features = 0;
  for (auto _ : state) features = lw::read_kml_bytes(kml).features.size();
  lw::bench::require(__func__, features == static_cast<std::size_t>(count), "read " + std::to_string(features));
  state.counters["placemarks"] = static_cast<double>(count);
  state.counters["peak_rss_mb"] = lw::bench::peak_rss_mb();
}
BENCHMARK(BM_KmlRead_ManyPlacemarks)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
