// One pointer move over the route picking window on a 1000 x 1000 route
// grid: the cross-hair drawn over the saved image of the map, side by side
// with a full redraw of the window (what each move would cost if the map
// were drawn again).
#include <cmath>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include "bench_support.h"
#include "routes/ui/route_picking_window.h"

namespace {

lw::PickingMap big_map(int n) {
  lw::PickingMap m;
  m.grid.step = 2.0;
  m.grid.nx = n;
  m.grid.ny = n;
  m.grid.z.resize(m.grid.size());
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) m.grid.at(i, j) = 500.0 + 40.0 * std::sin(i / 60.0) * std::cos(j / 45.0) + 0.1 * j;
  const double e = (n - 1) * 2.0;
  m.overlay = {{lw::OverlayMark::Kind::plot_outline, {{0, 0}, {e, 0}, {e, e}, {0, e}, {0, 0}}, ""}};
  return m;
}

struct Fixture {
  std::unique_ptr<lw::RoutePickingWindow> w;
  QRectF map;
  Fixture() {
    w = std::make_unique<lw::RoutePickingWindow>(big_map(1000), nullptr);
    w->resize(1400, 1000);
    w->show();
    w->plot()->replot();
    QApplication::processEvents();
    map = QRectF(w->plot()->axisRect()->rect());
    lw::bench::require("picking window", map.width() > 100 && map.height() > 100 && w->plot()->plottableCount() > 0,
                       "the map was not drawn");
  }
  QPointF pos(int k) const {
    return {map.left() + 10 + (k * 37) % static_cast<int>(map.width() - 20),
            map.top() + 10 + (k * 23) % static_cast<int>(map.height() - 20)};
  }
};

// Made on first use; gone before the application object (main).
std::unique_ptr<Fixture> g_fixture;
Fixture& fixture() {
  if (!g_fixture) g_fixture = std::make_unique<Fixture>();
  return *g_fixture;
}

// The window's own handling of a move, then the paint of the widget.
void BM_PointerMoveCrossHair(benchmark::State& state) {
  Fixture& f = fixture();
  int k = 0;
  for (auto _ : state) {
    f.w->pointer_moved(f.pos(k++));
    f.w->plot()->repaint();
  }
}
BENCHMARK(BM_PointerMoveCrossHair)->Unit(benchmark::kMillisecond);

// Baseline: the same move with the whole window drawn again.
void BM_PointerMoveFullRedraw(benchmark::State& state) {
  Fixture& f = fixture();
  int k = 0;
  for (auto _ : state) {
    f.w->pointer_moved(f.pos(k++));
    f.w->plot()->replot(QCustomPlot::rpImmediateRefresh);
  }
}
BENCHMARK(BM_PointerMoveFullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_fixture.reset();
  return 0;
}
