// The route picking window driven with synthetic pointer, button, key and
// wheel events, as the planner would use it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "app/test_window.h"
#include "app/window_port_impl.h"
#include "routes/ui/route_picking_window.h"

namespace lw {
namespace {

// A 61 x 41 route grid (120 m x 80 m) from (100, 200), a hill in its middle,
// with the plot outline, one labelled plot and one point feature over it.
PickingMap sample_map(int nx = 61, int ny = 41) {
  PickingMap m;
  m.grid.x0 = 100.0;
  m.grid.y0 = 200.0;
  m.grid.step = 2.0;
  m.grid.nx = nx;
  m.grid.ny = ny;
  m.grid.z.resize(m.grid.size());
  // The centre (30.5, 20.5) of the default grid lies between nodes, so the highest node is about
  // 319.95 and the corner (0, 0) about 300.02. The range checks against 300 and 320 therefore
  // allow 0.1.
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i)
      m.grid.at(i, j) = 300.0 + 20.0 * std::exp(-(std::pow(i - nx / 2.0, 2) + std::pow(j - ny / 2.0, 2)) / 200.0);
  using K = OverlayMark::Kind;
  m.overlay = {{K::parcel_outline, {{110, 210}, {150, 210}, {150, 250}, {110, 250}, {110, 210}}, ""},
               {K::parcel_label, {{130, 230}}, "Lô Đồi 1"},
               {K::parcel_point, {{200, 260}}, ""},
               {K::plot_outline, {{100, 200}, {220, 200}, {220, 280}, {100, 280}, {100, 200}}, ""}};
  return m;
}

// Returns the first picking window among the top-level widgets, or null. Qt promises no order for
// that list, so with two such windows open either may come back.
RoutePickingWindow* open_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<RoutePickingWindow*>(w)) return p;
  return nullptr;
}

// Hidden top-level widgets are in Qt's list too, so a count of zero means the window is destroyed,
// not merely out of sight.
int open_window_count() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<RoutePickingWindow*>(w) != nullptr;
  return n;
}

// Uses the axis ranges of the moment: after a zoom or set_view the pixel has to be worked out
// again, or it stands for another place on the map.
QPointF at(RoutePickingWindow& w, double x, double y) {
  return {w.plot()->xAxis->coordToPixel(x), w.plot()->yAxis->coordToPixel(y)};
}

// A point inside the colour bar, and one in the title row above the map.
QPointF over_colour_bar(RoutePickingWindow& w) { return QRectF(w.colour_bar()->outerRect()).center(); }
QPointF over_title(RoutePickingWindow& w) {
  return {double(w.plot()->axisRect()->rect().center().x()), w.plot()->axisRect()->rect().top() - 10.0};
}

// sendEvent delivers before it returns, so a script can check the effect on its next line without
// turning the event loop.
void move(RoutePickingWindow& w, QPointF pos) {
  QMouseEvent e(QEvent::MouseMove, pos, w.plot()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w.plot(), &e);
}

// The pointer is moved there first, as a real one would be. The press reports the button as held
// and the release reports none held, which is how Qt describes the two halves of a click.
void click(RoutePickingWindow& w, QPointF pos, Qt::MouseButton b = Qt::LeftButton) {
  move(w, pos);
  QMouseEvent press(QEvent::MouseButtonPress, pos, w.plot()->mapToGlobal(pos), b, b, Qt::NoModifier);
  QApplication::sendEvent(w.plot(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, pos, w.plot()->mapToGlobal(pos), b, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w.plot(), &release);
}

void key(RoutePickingWindow& w, int k, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
  QApplication::sendEvent(w.plot(), &press);
  QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
  QApplication::sendEvent(w.plot(), &release);
}

// The turn goes into the angle delta, where 120 is one notch of an ordinary wheel; the pixel delta
// stays empty.
void wheel(RoutePickingWindow& w, QPointF pos, int dy, int dx = 0, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWheelEvent e(pos, w.plot()->mapToGlobal(pos), QPoint(), QPoint(dx, dy), Qt::NoButton, mods, Qt::NoScrollPhase,
                false);
  QApplication::sendEvent(w.plot(), &e);
}

// Setting a range does not redraw by itself, hence the replot before the next event is sent.
void set_view(RoutePickingWindow& w, double x0, double x1, double y0, double y1) {
  w.plot()->xAxis->setRange(x0, x1);
  w.plot()->yAxis->setRange(y0, y1);
  w.plot()->replot();
}

// Runs one picking whose window `script` drives once it is open; a failed
// expectation inside the script is recorded and the picking ended.
XYList pick_with(const std::function<void(RoutePickingWindow&)>& script, const PickingMap& map = sample_map()) {
  // Queued before the picking starts and run once that call turns the event loop, when the window
  // is there to be found. The script must end the picking itself, since pick_with returns only
  // after the call below does.
  QTimer::singleShot(0, [script] {
    RoutePickingWindow* w = open_window();
    if (!w) {
      ADD_FAILURE() << "no picking window open";
      return;
    }
    script(*w);
  });
  return pick_route_points(map, nullptr);
}

void expect_points(const XYList& got, const XYList& want) {
  // A fatal check, because the loop indexes got by the size of want.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(got[k].x, want[k].x, 1e-6) << k;
    EXPECT_NEAR(got[k].y, want[k].y, 1e-6) << k;
  }
}

TEST(RoutePickingWindowTest, InputsOfThePicking) {
  struct Case {
    const char* name;
    std::function<void(RoutePickingWindow&)> script;
    XYList want;
  };
  // Each script ends with a right click, Return, Enter, Escape or close(), and all of these keep
  // the points placed so far. The right click adds no point of its own: the third case
  // right-clicks at (150, 240), which is missing from its result.
  const std::vector<Case> cases = {
      {"right click before any point", [](RoutePickingWindow& w) { click(w, at(w, 150, 240), Qt::RightButton); }, {}},
      {"one point then Enter",
       [](RoutePickingWindow& w) {
         click(w, at(w, 120, 220));
         key(w, Qt::Key_Return);
       },
       {{120, 220}}},
      {"three points, Backspace, right click",
       [](RoutePickingWindow& w) {
         click(w, at(w, 120, 220));
         click(w, at(w, 160, 240));
         click(w, at(w, 200, 270));
         EXPECT_EQ(w.marker_count(), 3);
         // Takes away the latest point, so (200, 270) goes and the first two stay in order.
         key(w, Qt::Key_Backspace);
         EXPECT_EQ(w.marker_count(), 2);
         click(w, at(w, 150, 240), Qt::RightButton);
       },
       {{120, 220}, {160, 240}}},
      {"a quick second click is a click too",
       [](RoutePickingWindow& w) {
         click(w, at(w, 120, 220));
         const QPointF p = at(w, 140, 230);
         // Qt reports the second press of a quick pair as a double click in place of a press. It
         // is sent alone here, so the second point can come from this event only.
         QMouseEvent dbl(QEvent::MouseButtonDblClick, p, w.plot()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
         QApplication::sendEvent(w.plot(), &dbl);
         key(w, Qt::Key_Return);
       },
       {{120, 220}, {140, 230}}},
      {"closing the window with two points",
       [](RoutePickingWindow& w) {
         click(w, at(w, 120, 220));
         click(w, at(w, 160, 240));
         w.close();
       },
       {{120, 220}, {160, 240}}},
      {"middle click places nothing",
       [](RoutePickingWindow& w) {
         click(w, at(w, 120, 220), Qt::MiddleButton);
         EXPECT_EQ(w.marker_count(), 0);
         key(w, Qt::Key_Escape);
       },
       {}},
      {"a letter key over the map places a point at the pointer",
       [](RoutePickingWindow& w) {
         // A key event carries no position, so this move decides where the letter places its
         // point.
         move(w, at(w, 130, 250));
         key(w, Qt::Key_A, "a");
         key(w, Qt::Key_Shift);  // a modifier alone places nothing
         // The keypad's Enter, which Qt tells apart from the Return key used in the other cases.
         key(w, Qt::Key_Enter);
       },
       {{130, 250}}},
      {"Backspace and Delete with no point, then Delete after two",
       [](RoutePickingWindow& w) {
         // With nothing to remove, both keys must leave the picking running: the two clicks that
         // follow still count, and the last Delete takes the second.
         key(w, Qt::Key_Backspace);
         key(w, Qt::Key_Delete);
         click(w, at(w, 120, 220));
         click(w, at(w, 140, 220));
         key(w, Qt::Key_Delete);
         key(w, Qt::Key_Escape);
       },
       {{120, 220}}},
      {"input over the colour bar and the title places nothing",
       [](RoutePickingWindow& w) {
         click(w, over_colour_bar(w));
         move(w, over_colour_bar(w));
         key(w, Qt::Key_B, "b");
         click(w, over_title(w));
         EXPECT_EQ(w.marker_count(), 0);
         // An ordinary click after the ignored ones shows that the window still takes input.
         click(w, at(w, 210, 205));
         click(w, at(w, 210, 205), Qt::RightButton);
       },
       {{210, 205}}},
      {"a point outside the plot and outside the grid comes back as placed",
       [](RoutePickingWindow& w) {
         // The first view ends at x = 100 and y = 200, so it is widened to bring (50, 150) on
         // screen. The point must not be pulled to the grid's edge.
         set_view(w, 0, 400, 100, 400);
         click(w, at(w, 50, 150));
         key(w, Qt::Key_Return);
       },
       {{50, 150}}},
      {"points after zooming are in the map's coordinates",
       [](RoutePickingWindow& w) {
         wheel(w, at(w, 150, 240), 120);
         wheel(w, at(w, 150, 240), 120);
         click(w, at(w, 145, 238));
         wheel(w, at(w, 130, 230), -120);
         // Lies between the nodes of the 2 m grid in both directions, so a result snapped to a
         // node would fail.
         click(w, at(w, 131.5, 232.25));
         key(w, Qt::Key_Return);
       },
       {{145, 238}, {131.5, 232.25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const XYList got = pick_with(c.script);
    expect_points(got, c.want);
    // Checked after each case, since a window left over could be the one open_window hands to the
    // next script.
    EXPECT_EQ(open_window_count(), 0);
  }
}

TEST(RoutePickingWindowTest, WheelZoomsAboutThePointer) {
  struct Step {
    const char* name;
    double px, py;  // pointer, data coordinates
    int dy, dx;
    Qt::KeyboardModifiers mods;
    double x0, x1;  // view after the step (y alike)
  };
  // One step scales the view by 1.2 about the pointer. With 0 to 300 and the pointer at 120,
  // zooming in gives 120 - 120/1.2 = 20 and 120 + 180/1.2 = 270; zooming out gives 120 - 144 = -24
  // and 120 + 216 = 336.
  const std::vector<Step> steps = {
      {"up about 120", 120, 120, 120, 0, Qt::NoModifier, 20, 270},
      {"down about 120", 120, 120, -120, 0, Qt::NoModifier, -24, 336},
      {"up with the pointer on the first limit", 0, 0, 120, 0, Qt::NoModifier, 0, 250},
      {"a small step counts as a whole one", 120, 120, 15, 0, Qt::NoModifier, 20, 270},
      {"a modifier makes no difference", 120, 120, 120, 0, Qt::ControlModifier, 20, 270},
      {"a sideways wheel does nothing", 120, 120, 0, 120, Qt::NoModifier, 0, 300},
  };
  pick_with([&](RoutePickingWindow& w) {
    for (const Step& s : steps) {
      SCOPED_TRACE(s.name);
      // Each step starts again from the same view, so none depends on the one before. Both axes
      // get the same range and pointer value, which lets one pair of limits serve for x and y.
      set_view(w, 0, 300, 0, 300);
      const QPointF pos = at(w, s.px, s.py);
      wheel(w, pos, s.dy, s.dx, s.mods);
      EXPECT_NEAR(w.plot()->xAxis->range().lower, s.x0, 1e-6);
      EXPECT_NEAR(w.plot()->xAxis->range().upper, s.x1, 1e-6);
      EXPECT_NEAR(w.plot()->yAxis->range().lower, s.x0, 1e-6);
      EXPECT_NEAR(w.plot()->yAxis->range().upper, s.x1, 1e-6);
    }
    // Over the colour bar, the title and beyond the zoom limits nothing changes.
    set_view(w, 0, 300, 0, 300);
    wheel(w, over_colour_bar(w), 120);
    wheel(w, over_title(w), 120);
    EXPECT_EQ(w.plot()->xAxis->range(), QCPRange(0, 300));
    set_view(w, 10, 10.0011, 0, 300);
    // A step in would narrow the view from 0.0011 to about 0.0009; it has to be refused as a
    // whole.
    wheel(w, at(w, 10.0005, 150), 120);
    EXPECT_EQ(w.plot()->xAxis->range(), QCPRange(10, 10.0011));
    set_view(w, 0, 110000, 0, 300);  // 1.2 times wider passes 1000 x the 120 m grid
    wheel(w, at(w, 500, 150), -120);
    EXPECT_EQ(w.plot()->xAxis->range(), QCPRange(0, 110000));
    // Up then down about the same place gives the view back.
    set_view(w, 0, 300, 0, 300);
    // The place under the pointer keeps its pixel through the zoom, so the second call works out
    // the same position and 1/1.2 times 1.2 restores the width.
    wheel(w, at(w, 77, 201), 120);
    wheel(w, at(w, 77, 201), -120);
    EXPECT_NEAR(w.plot()->xAxis->range().lower, 0, 1e-6);
    EXPECT_NEAR(w.plot()->xAxis->range().upper, 300, 1e-6);
    key(w, Qt::Key_Escape);
  });
  EXPECT_EQ(open_window_count(), 0);
}

TEST(RoutePickingWindowTest, MapViewBandsAndCrossHair) {
  pick_with([](RoutePickingWindow& w) {
    // The first view fits the grid's box widened by the overlay.
    EXPECT_DOUBLE_EQ(w.plot()->xAxis->range().lower, 100.0);
    EXPECT_DOUBLE_EQ(w.plot()->xAxis->range().upper, 220.0);
    EXPECT_DOUBLE_EQ(w.plot()->yAxis->range().lower, 200.0);
    EXPECT_DOUBLE_EQ(w.plot()->yAxis->range().upper, 280.0);
    EXPECT_EQ(w.height_map()->gradient().levelCount(), kHeightBands);
    EXPECT_NEAR(w.height_map()->dataRange().lower, 300.0, 0.1);
    EXPECT_NEAR(w.height_map()->dataRange().upper, 320.0, 0.1);
    EXPECT_EQ(w.colour_bar()->axis()->label(), QString::fromUtf8("Cao độ (m)"));
    EXPECT_FALSE(w.isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Pointer moves redraw only the cross-hair's layer, never the map.
    EXPECT_FALSE(w.crosshair_visible());
    int full_redraws = 0;
    // QCustomPlot emits this signal for a full replot, not for the redraw of a single buffered
    // layer, so the counter tells the two apart.
    QObject::connect(w.plot(), &QCustomPlot::beforeReplot, [&full_redraws] { ++full_redraws; });
    // Sweeps from (110, 210) to (186, 248), inside the first view all the way, so the cross-hair
    // must be showing at the end.
    for (int k = 0; k < 20; ++k) move(w, at(w, 110 + 4 * k, 210 + 2 * k));
    EXPECT_TRUE(w.crosshair_visible());
    move(w, over_colour_bar(w));
    EXPECT_FALSE(w.crosshair_visible());
    EXPECT_EQ(full_redraws, 0);
    key(w, Qt::Key_Escape);
  });
}

TEST(RoutePickingWindowTest, FailureLeavesNoWindowAndOtherWindowsStayOpen) {
  // Another picking window (another build's) stays open across this call.
  RoutePickingWindow other(sample_map(), nullptr);
  other.show();
  // A single column of nodes. It is called without a script because the call must throw rather
  // than wait for input.
  EXPECT_THROW(pick_route_points(sample_map(1, 5), nullptr), std::invalid_argument);
  PickingMap flat = sample_map();
  // The grid keeps a valid shape but has no height left to draw, and is refused with the same
  // exception.
  for (double& z : flat.grid.z) z = std::nan("");
  EXPECT_THROW(pick_route_points(flat, nullptr), std::invalid_argument);
  // The one still counted is `other`.
  EXPECT_EQ(open_window_count(), 1);
  const XYList got = pick_with([&](RoutePickingWindow& w) {
    if (&w == &other) {  // the script found the other window first: find ours
      for (QWidget* tw : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<RoutePickingWindow*>(tw); p && p != &other) {
          click(*p, at(*p, 120, 220), Qt::RightButton);
          return;
        }
    }
    click(w, at(w, 120, 220), Qt::RightButton);
  });
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(other.isVisible());
  EXPECT_EQ(open_window_count(), 1);
}

// Asks `port` for route points on a build thread while `script` drives the
// picking window once it is open; false when the build thread got no answer
// in time.
bool pick_through_port(WindowPortImpl& port, const std::function<void(RoutePickingWindow&)>& script, XYList& got) {
  QTimer poll;
  // The request comes from another thread, so the moment the window opens is not known; a single
  // zero-delay shot could fire too early, and the timer looks again every 20 ms instead.
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    RoutePickingWindow* w = open_window();
    if (!w) return;
    // Stopped before the script runs, so that a later tick cannot run it a second time.
    poll.stop();
    script(*w);
  });
  poll.start();
  return test::run_on_worker([&] { got = port.request_points_from_ui(sample_map()); });
}

TEST(RoutePickingWindowTest, BuildThreadGetsThePointsThroughThePort) {
  test::TestWindow tw;
  tw->show();
  WindowPortImpl port(tw.window.get());
  XYList got;
  std::thread::id picking_thread;
  ASSERT_TRUE(pick_through_port(
      port,
      [&](RoutePickingWindow& w) {
        // Noted inside the script and compared below with the test's own thread: the window must
        // live on the GUI thread although the request was made on the worker.
        picking_thread = std::this_thread::get_id();
        EXPECT_EQ(w.parentWidget(), tw.window.get());
        click(w, at(w, 120, 220));
        click(w, at(w, 180, 260));
        click(w, at(w, 180, 260), Qt::RightButton);
      },
      got));
  EXPECT_EQ(picking_thread, std::this_thread::get_id());
  expect_points(got, {{120, 220}, {180, 260}});
  EXPECT_EQ(open_window_count(), 0);

  // A failure is thrown on the build thread, with no window left behind.
  bool threw = false;
  // Caught inside the worker's function, which shows that the exception crossed from the GUI
  // thread to the thread that asked.
  ASSERT_TRUE(test::run_on_worker([&] {
    try {
      port.request_points_from_ui(sample_map(1, 1));
    } catch (const std::invalid_argument&) {
      threw = true;
    }
  }));
  EXPECT_TRUE(threw);
  EXPECT_EQ(open_window_count(), 0);
}

TEST(RoutePickingWindowTest, WindowDestroyedFromOutsideEndsThePickingWithNoPoints) {
  // Not closed by the planner but destroyed: by another program through the
  // window system (as the X server reports it), or the widget itself at once
  // or on the next turn of the event loop. The build thread gets no points
  // and goes on.
  enum class How { window_system, delete_later, delete_now };
  test::TestWindow tw;
  tw->show();
  WindowPortImpl port(tw.window.get());
  for (const How how : {How::window_system, How::delete_later, How::delete_now}) {
    SCOPED_TRACE(static_cast<int>(how));
    // Starts with a made-up point, so an empty list at the end proves that the request returned
    // and overwrote it.
    XYList got{{-1, -1}};
    ASSERT_TRUE(pick_through_port(
        port,
        [how](RoutePickingWindow& w) {
          // One point is placed first, so the empty result shows that destruction drops placed
          // points, whereas close() keeps them.
          click(w, at(w, 120, 220));
          switch (how) {
            case How::window_system: {
              // An X11 DestroyNotify of the window's native window.
              unsigned char event[32] = {17};
              // In this X11 event the window id is a 32-bit field at byte 8, after the type, a pad
              // byte, the sequence number and the event window; winId() may be wider, hence the
              // cast.
              const auto id = static_cast<std::uint32_t>(w.winId());
              std::memcpy(event + 8, &id, sizeof id);
              qintptr result = 0;
              // Hands the event straight to Qt's native filters. The real window still exists at
              // that moment, so the reaction comes from the message alone.
              QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", event, &result);
              break;
            }
            case How::delete_later: w.deleteLater(); break;
            // The window is gone before the script returns, so nothing after the switch may touch
            // w.
            case How::delete_now: delete &w; break;
          }
        },
        got));
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(open_window_count(), 0);
  }
}

}  // namespace
}  // namespace lw
