// The 2-D plan of a large site: 2 000 plots of 200 vertices each, drawn into
// the plan drawing (outlines, tags, rows, compass) and saved.
#include <sys/resource.h>

#include <cmath>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "pipeline/local_frame.h"
#include "pipeline/plan_2d.h"
#include "pipeline/save_drawings.h"

namespace {

class QuietWindow : public lw::WindowPort {
 public:
  lw::MessageQueue q;
  lw::MessageQueue& queue() override { return q; }
  std::optional<std::string> ask_text(const std::string& title, const std::string&,
                                      const std::vector<std::string>&) override {
    return title == "Hệ tọa độ" ? std::optional<std::string>("3405") : std::optional<std::string>("V1");
  }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  void show_info(const std::string&, const std::string&) override {}
  void show_warning(const std::string&, const std::string&) override {}
  void show_error(const std::string&, const std::string&) override {}
  void clear_results() override {}
  void add_result(const lw::AreaReportEntry&) override {}
  std::optional<lw::TerraceParams> ask_terrace_params() override { return std::nullopt; }
  std::optional<lw::ContourParams> ask_contour_params(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void store_forward_transformer(std::shared_ptr<const void>) override {}
  // --- Road design and line profile.
  std::optional<lw::RoadParams> ask_road_params() override { return std::nullopt; }
  std::string render_profile_chart(const lw::ProfileChart&) override { return {}; }
  // --- End road design and line profile.
  std::optional<lw::PlantingRowParams> ask_planting_params() override { return std::nullopt; }

  // --- Route picking.
  lw::XYList request_points_from_ui(const lw::PickingMap&) override { return {}; }
  // --- End route picking.
};

lw::BuildRequest big_site(int plots, int vertices) {
  lw::BuildRequest r;
  r.mode = "contour";
  r.namemask = "Bench";
  r.timemask = "2025-03-05-140709";
  for (int i = 0; i < plots; ++i) {
    const double cx = 105.30 + (i % 50) * 0.0007, cy = 20.80 + (i / 50) * 0.0005;
    lw::KmlFeature f;
    f.name = "Lô " + std::to_string(i + 1);
    f.kind = lw::GeomKind::Polygon;
    for (int k = 0; k < vertices; ++k) {
      const double a = 2.0 * M_PI * k / vertices;
      const double w = 1.0 + 0.05 * std::sin(7.0 * a);
      f.coords.push_back({cx + 0.00028 * w * std::cos(a), cy + 0.0002 * w * std::sin(a)});
    }
    f.coords.push_back(f.coords.front());
    r.features.push_back(std::move(f));
  }
  return r;
}

void report_peak(benchmark::State& state) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_Plan2d(benchmark::State& state) {
  const lw::BuildRequest site = big_site(2000, 200);
  for (auto _ : state) {
    QuietWindow w;
    lw::RunContext run(w, site);
    lw::build_local_frame(run);
    lw::start_drawings(run);
    lw::draw_plan_2d(run);
    benchmark::DoNotOptimize(run.areareport_data.data());
  }
  report_peak(state);
}
// The anchor step alone: it projects every vertex once (the plan reuses them).
void BM_FrameOnly(benchmark::State& state) {
  const lw::BuildRequest site = big_site(2000, 200);
  for (auto _ : state) {
    QuietWindow w;
    lw::RunContext run(w, site);
    lw::build_local_frame(run);
  }
}
BENCHMARK(BM_FrameOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_Plan2d)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Plan2dAndSave(benchmark::State& state) {
  const lw::BuildRequest site = big_site(2000, 200);
  const auto dir = std::filesystem::temp_directory_path() / "lw_plan_bench";
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    QuietWindow w;
    lw::BuildRequest req = site;
    req.output_folder = dir.string();
    lw::RunContext run(w, std::move(req));
    lw::build_local_frame(run);
    lw::start_drawings(run);
    lw::draw_plan_2d(run);
    lw::save_result_drawings(run);
  }
  std::filesystem::remove_all(dir);
  report_peak(state);
}
BENCHMARK(BM_Plan2dAndSave)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
