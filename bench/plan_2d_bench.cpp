// The 2-D plan of a large site: 2 000 plots of 200 vertices each, drawn into
// the plan drawing (outlines, tags, rows, compass) and saved. And the plan of
// sites of many small plots filling the program's result list from a build
// thread, beside the same plan with no result list, with the longest time
// the window was kept busy at one go.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QTreeWidget>
#include <benchmark/benchmark.h>

#include "app/main_window.h"
#include "app/window_port_impl.h"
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

// `plots` small square plots (five vertices) in rows of 300.
lw::BuildRequest many_small_plots(int plots) {
  lw::BuildRequest r;
  r.mode = "contour";
  r.namemask = "Bench";
  r.timemask = "2025-03-05-140709";
  r.features.reserve(static_cast<size_t>(plots));
  for (int i = 0; i < plots; ++i) {
    const double x = 105.30 + (i % 300) * 0.0002, y = 20.80 + (i / 300) * 0.0002;
    lw::KmlFeature f;
    f.name = "Lô " + std::to_string(i + 1);
    f.kind = lw::GeomKind::Polygon;
    f.coords = {{x, y}, {x + 0.00015, y}, {x + 0.00015, y + 0.00015}, {x, y + 0.00015}, {x, y}};
    r.features.push_back(std::move(f));
  }
  return r;
}

// The frame and the plan, as a build runs them.
void run_plan(lw::WindowPort& w, const lw::BuildRequest& site, size_t& rows_made) {
  lw::RunContext run(w, site);
  lw::build_local_frame(run);
  lw::start_drawings(run);
  lw::draw_plan_2d(run);
  rows_made = run.areareport_data.size();
}

// The program's window for the result list and the log pane; the questions
// of the frame and the plan answered as QuietWindow answers them.
class ListWindow : public QuietWindow {
 public:
  explicit ListWindow(lw::WindowPortImpl& real) : real_(real) {}
  lw::MessageQueue& queue() override { return real_.queue(); }
  void clear_results() override { real_.clear_results(); }
  void add_result(const lw::AreaReportEntry& row) override { real_.add_result(row); }
  void add_results(std::span<const lw::AreaReportEntry> rows) override { real_.add_results(rows); }

 private:
  lw::WindowPortImpl& real_;
};

// The plan on a build thread into the program's window, whose thread serves
// events meanwhile; the longest single pass of its event loop is how long
// the window could not answer.
void BM_PlanIntoResultList(benchmark::State& state) {
  const int plots = static_cast<int>(state.range(0));
  const lw::BuildRequest site = many_small_plots(plots);
  lw::Loamwright window;
  window.show();
  QApplication::processEvents();
  lw::WindowPortImpl real(&window);
  ListWindow port(real);
  double longest_ms = 0.0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    size_t rows_made = 0;
    std::thread build([&] {
      try {
        run_plan(port, site, rows_made);
      } catch (...) {
        failure = std::current_exception();
      }
      done = true;
    });
    while (!done) {
      const auto t0 = std::chrono::steady_clock::now();
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      longest_ms = std::max(
          longest_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    build.join();
    QApplication::processEvents();
    // The work must have been done before its time counts.
    if (failure || rows_made != static_cast<size_t>(plots) || window.tree->topLevelItemCount() != plots) {
      state.SkipWithError("the plan did not fill the result list");
      return;
    }
  }
  state.counters["rows"] = static_cast<double>(window.tree->topLevelItemCount());
  state.counters["window_busy_max_ms"] = longest_ms;
  report_peak(state);
}
BENCHMARK(BM_PlanIntoResultList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same plan with no result list at all.
void BM_PlanWithoutResultList(benchmark::State& state) {
  const int plots = static_cast<int>(state.range(0));
  const lw::BuildRequest site = many_small_plots(plots);
  for (auto _ : state) {
    QuietWindow w;
    size_t rows_made = 0;
    run_plan(w, site, rows_made);
    if (rows_made != static_cast<size_t>(plots)) {
      state.SkipWithError("the plan made too few rows");
      return;
    }
  }
  report_peak(state);
}
BENCHMARK(BM_PlanWithoutResultList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
