#pragma once
// The route picking window: the route grid of one plot as a height map in 25
// colour bands with its colour bar, the site overlay drawn over it, a red
// cross-hair that follows the pointer, wheel zoom about the pointer, and the
// collection of route points with the mouse and the keyboard.
//
// Inputs: left button, or any key that is not a modifier, with the pointer
// over the map places a point; Backspace or Delete removes the last one;
// the right button, Enter, Escape or closing the window ends the picking;
// the middle button does nothing. Input over the colour bar or the margins
// places nothing and does not zoom. A window that the window system destroys
// under the program (another program, not the planner, ends it) ends the
// picking with no points.
#include <memory>
#include <optional>

#include <QPointF>
#include <QWidget>

#include "common/geometry_types.h"
#include "routes/picking_map.h"

class QCustomPlot;
class QCPLayer;
class QCPItemStraightLine;
class QCPCurve;
class QCPColorMap;
class QCPColorScale;

namespace lw {

// The window's title above the map (two lines).
inline constexpr const char* kPickingTitle = "PHÓNG TUYẾN TỰ ĐỘNG\nCuộn chuột để Zoom | Click A -> Click B";
inline constexpr const char* kHeightBarLabel = "Cao độ (m)";
// Number of colour bands of the height map.
inline constexpr int kHeightBands = 25;

class NativeWindowWatch;

class RoutePickingWindow : public QWidget {
  Q_OBJECT
  friend class NativeWindowWatch;

 public:
  // Builds the whole window (not yet shown). Throws std::invalid_argument for
  // a grid of fewer than two rows or columns or whose heights are all unknown.
  RoutePickingWindow(const PickingMap& map, QWidget* parent);
  ~RoutePickingWindow() override;

  QCustomPlot* plot() const { return plot_; }
  QCPColorMap* height_map() const { return height_map_; }
  QCPColorScale* colour_bar() const { return colour_bar_; }
  const XYList& points() const { return points_; }
  bool ended() const { return ended_; }
  // True once the window system destroyed the window's native window.
  bool lost() const { return lost_; }
  bool crosshair_visible() const;
  int marker_count() const;

  // Removes every marker and redraws (done when the picking ends).
  void clear_markers();

  // One pointer move at `pos` (pixels of the plot widget): the cross-hair
  // follows it over the map and hides elsewhere; only the cross-hair's layer
  // is drawn again, over the saved image of the map.
  void pointer_moved(const QPointF& pos);

 signals:
  void picking_ended();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool over_map(const QPointF& pos) const;
  void place_point(const QPointF& pos);
  void remove_last_point();
  void end_picking();
  void on_wheel(class QWheelEvent* event);
  void refresh_markers();
  void window_lost();

  QCustomPlot* plot_ = nullptr;
  QCPColorMap* height_map_ = nullptr;
  QCPColorScale* colour_bar_ = nullptr;
  QCPLayer* top_layer_ = nullptr;  // buffered: cross-hair and markers
  QCPItemStraightLine* hline_ = nullptr;
  QCPItemStraightLine* vline_ = nullptr;
  QCPCurve* markers_ = nullptr;
  XYList points_;
  std::optional<QPointF> pointer_;  // last pointer place over the plot widget
  double max_extent_ = 0.0;
  bool ended_ = false;
  bool lost_ = false;
  std::unique_ptr<NativeWindowWatch> native_watch_;
};

// The whole picking of one call: builds the window over `parent`, shows it
// (not modal: the rest of the program keeps working), turns the event loop
// until the picking ends (which removes the markers and hides the window),
// deletes this window (and no other) and returns the points in placing
// order; none when the window was destroyed from outside the program. A
// failure while the window is built is thrown with no window left.
XYList pick_route_points(const PickingMap& map, QWidget* parent);

}  // namespace lw
