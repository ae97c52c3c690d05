#include "routes/ui/route_picking_window.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <QAbstractNativeEventFilter>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qcustomplot.h>

namespace lw {

namespace {

// "Spectral_r": the eleven ColorBrewer Spectral colours from the lowest
// height (violet-blue) to the highest (dark red).
constexpr const char* kSpectralR[] = {"#5e4fa2", "#3288bd", "#66c2a5", "#abdda4", "#e6f598", "#ffffbf",
                                      "#fee08b", "#fdae61", "#f46d43", "#d53e4f", "#9e0142"};
constexpr double kHeightMapOpacity = 0.6;

QColor with_alpha(const QColor& c, double opacity) {
  QColor out = c;
  out.setAlphaF(static_cast<float>(opacity));
  return out;
}

QCPColorGradient height_gradient() {
  QCPColorGradient g;
  g.clearColorStops();
  constexpr int n = sizeof(kSpectralR) / sizeof(kSpectralR[0]);
  for (int k = 0; k < n; ++k)
    g.setColorStopAt(static_cast<double>(k) / (n - 1), with_alpha(QColor(kSpectralR[k]), kHeightMapOpacity));
  g.setColorInterpolation(QCPColorGradient::ciRGB);
  g.setLevelCount(kHeightBands);
  g.setNanHandling(QCPColorGradient::nhTransparent);
  return g;
}

// Widths and sizes are given in points; QPen and QFont pixel sizes follow
// the screen.
double px(const QWidget* w, double points) { return points * w->logicalDpiY() / 72.0; }

QCPCurve* polyline(QCustomPlot* plot, const XYList& pts, const QPen& pen) {
  auto* c = new QCPCurve(plot->xAxis, plot->yAxis);
  QVector<double> t, x, y;
  t.reserve(static_cast<int>(pts.size()));
  for (std::size_t k = 0; k < pts.size(); ++k) {
    t.push_back(static_cast<double>(k));
    x.push_back(pts[k].x);
    y.push_back(pts[k].y);
  }
  c->setData(t, x, y, true);
  c->setPen(pen);
  c->setBrush(Qt::NoBrush);
  c->setSelectable(QCP::stNone);
  return c;
}

void draw_site_overlay(QCustomPlot* plot, const std::vector<OverlayMark>& marks) {
  using K = OverlayMark::Kind;
  for (const OverlayMark& m : marks) {
    switch (m.kind) {
      case K::parcel_outline: {
        QPen pen(with_alpha(QColor("#333333"), 0.4), px(plot, 0.5), Qt::DotLine);
        polyline(plot, m.pts, pen);
        break;
      }
      case K::parcel_label: {
        if (m.pts.empty()) break;
        auto* t = new QCPItemText(plot);
        t->setClipToAxisRect(true);
        t->position->setType(QCPItemPosition::ptPlotCoords);
        t->position->setCoords(m.pts.front().x, m.pts.front().y);
        t->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        t->setText(QString::fromStdString(m.text));
        QFont f("DejaVu Sans");
        f.setPointSizeF(6);
        t->setFont(f);
        t->setColor(with_alpha(QColor("blue"), 0.3));
        t->setSelectable(false);
        break;
      }
      case K::parcel_line:
        polyline(plot, m.pts, QPen(with_alpha(QColor("#34495e"), 0.5), px(plot, 0.8), Qt::SolidLine));
        break;
      case K::parcel_point: {
        QCPCurve* c = polyline(plot, m.pts, QPen(with_alpha(QColor("#ff0000"), 0.8), px(plot, 1.0)));
        c->setLineStyle(QCPCurve::lsNone);
        c->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssPlus, px(plot, 6)));
        break;
      }
      case K::plot_outline:
        polyline(plot, m.pts, QPen(QColor("red"), px(plot, 2.0), Qt::SolidLine));
        break;
    }
  }
}

bool is_modifier_key(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_unknown:
    case 0:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Watches the window system's events for the destruction of the picking
// window's own native window by another program (an X11 DestroyNotify,
// which the toolkit passes on to no widget: the window would stay "open"
// and the build wait for it for ever). The window then ends its picking on
// the next turn of the event loop.
class NativeWindowWatch : public QAbstractNativeEventFilter {
 public:
  explicit NativeWindowWatch(RoutePickingWindow* window) : window_(window) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    // The X11 protocol's DestroyNotify: event code 17 in the first byte (the
    // top bit marks a sent event), the destroyed window in bytes 8 to 11.
    constexpr unsigned char kDestroyNotify = 17;
    if (type != "xcb_generic_event_t" || !message || !window_) return false;
    const auto* bytes = static_cast<const unsigned char*>(message);
    if ((bytes[0] & 0x7f) != kDestroyNotify) return false;
    std::uint32_t destroyed = 0;
    std::memcpy(&destroyed, bytes + 8, sizeof destroyed);
    const WId own = window_->internalWinId();
    if (own == 0 || destroyed != static_cast<std::uint32_t>(own)) return false;
    QMetaObject::invokeMethod(
        window_.data(), [w = window_] { if (w) w->window_lost(); }, Qt::QueuedConnection);
    return false;
  }

 private:
  QPointer<RoutePickingWindow> window_;
};

RoutePickingWindow::RoutePickingWindow(const PickingMap& map, QWidget* parent) : QWidget(parent, Qt::Window) {
  const TerrainGrid& g = map.grid;
  if (g.nx < 2 || g.ny < 2 || g.z.size() != g.size())
    throw std::invalid_argument("lưới tuyến cần ít nhất 2 hàng và 2 cột");
  bool any_height = false;
  for (double z : g.z)
    if (std::isfinite(z)) {
      any_height = true;
      break;
    }
  if (!any_height) throw std::invalid_argument("lưới tuyến không có cao độ");

  setWindowTitle(QString::fromUtf8("Phóng tuyến tự động"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The figure is 15 by 12 inches, as far as the screen allows.
  QSize size(static_cast<int>(15 * logicalDpiX()), static_cast<int>(12 * logicalDpiY()));
  if (const QScreen* s = (parent ? parent->screen() : QGuiApplication::primaryScreen()))
    size = size.boundedTo(s->availableGeometry().size() * 0.95);
  resize(size);

  plot_ = new QCustomPlot(this);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(plot_);
  plot_->setMouseTracking(true);
  plot_->setFocusPolicy(Qt::StrongFocus);
  setFocusProxy(plot_);
  // Wheel, pointer, button and key input all pass through the filter.
  plot_->installEventFilter(this);
  max_extent_ = max_view_extent(g);

  // Height map in 25 bands.
  height_map_ = new QCPColorMap(plot_->xAxis, plot_->yAxis);
  height_map_->setSelectable(QCP::stNone);
  QCPColorMapData* data = height_map_->data();
  data->setSize(g.nx, g.ny);
  data->setRange(QCPRange(g.x(0), g.x(g.nx - 1)), QCPRange(g.y(0), g.y(g.ny - 1)));
  for (int j = 0; j < g.ny; ++j)
    for (int i = 0; i < g.nx; ++i) data->setCell(i, j, g.at(i, j));
  height_map_->setInterpolate(true);  // smooth band edges at any zoom
  height_map_->setTightBoundary(true);  // the bands cover exactly the grid's box

  // Its colour bar beside the map (the map takes the bar's gradient, so the
  // gradient is set after joining them).
  colour_bar_ = new QCPColorScale(plot_);
  plot_->plotLayout()->addElement(0, 1, colour_bar_);
  colour_bar_->setType(QCPAxis::atRight);
  height_map_->setColorScale(colour_bar_);
  height_map_->setGradient(height_gradient());
  colour_bar_->axis()->setLabel(QString::fromUtf8(kHeightBarLabel));
  height_map_->rescaleDataRange(true);
  auto* margins = new QCPMarginGroup(plot_);
  plot_->axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
  colour_bar_->setMarginGroup(QCP::msBottom | QCP::msTop, margins);

  draw_site_overlay(plot_, map.overlay);

  // The two-line title above the map.
  plot_->plotLayout()->insertRow(0);
  QFont title_font("DejaVu Sans");
  title_font.setPointSize(12);
  title_font.setBold(true);
  plot_->plotLayout()->addElement(0, 0, new QCPTextElement(plot_, QString::fromUtf8(kPickingTitle), title_font));

  // Cross-hair and point markers live on a buffered layer of their own, so a
  // pointer move redraws only that layer over the saved image of the map.
  plot_->addLayer("picking", plot_->layer("main"), QCustomPlot::limAbove);
  top_layer_ = plot_->layer("picking");
  top_layer_->setMode(QCPLayer::lmBuffered);
  const QPen cross(QColor("red"), px(plot_, 0.8));
  hline_ = new QCPItemStraightLine(plot_);
  vline_ = new QCPItemStraightLine(plot_);
  for (QCPItemStraightLine* l : {hline_, vline_}) {
    l->setLayer(top_layer_);
    l->setPen(cross);
    l->setSelectable(false);
    l->setVisible(false);
  }
  markers_ = new QCPCurve(plot_->xAxis, plot_->yAxis);
  markers_->setLayer(top_layer_);
  markers_->setLineStyle(QCPCurve::lsNone);
  markers_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssPlus, QPen(QColor("red"), px(plot_, 1.5)), QBrush(),
                                            px(plot_, 10)));
  markers_->setSelectable(QCP::stNone);

  // The view: everything drawn on the map (the grid's box, widened by site
  // features beyond it); x and y scaled independently.
  plot_->rescaleAxes();
  plot_->replot();

  native_watch_ = std::make_unique<NativeWindowWatch>(this);
  QCoreApplication::instance()->installNativeEventFilter(native_watch_.get());
}

RoutePickingWindow::~RoutePickingWindow() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(native_watch_.get());
}

void RoutePickingWindow::window_lost() {
  if (ended_) return;
  lost_ = true;
  points_.clear();
  end_picking();
}

bool RoutePickingWindow::crosshair_visible() const { return hline_->visible(); }

int RoutePickingWindow::marker_count() const { return markers_->dataCount(); }

bool RoutePickingWindow::over_map(const QPointF& pos) const {
  return plot_->axisRect()->rect().contains(pos.toPoint());
}

void RoutePickingWindow::pointer_moved(const QPointF& pos) {
  pointer_ = pos;
  if (over_map(pos)) {
    const double x = plot_->xAxis->pixelToCoord(pos.x());
    const double y = plot_->yAxis->pixelToCoord(pos.y());
    vline_->point1->setCoords(x, 0.0);
    vline_->point2->setCoords(x, 1.0);
    hline_->point1->setCoords(0.0, y);
    hline_->point2->setCoords(1.0, y);
    hline_->setVisible(true);
    vline_->setVisible(true);
    top_layer_->replot();
  } else if (crosshair_visible()) {
    hline_->setVisible(false);
    vline_->setVisible(false);
    top_layer_->replot();
  }
}

void RoutePickingWindow::refresh_markers() {
  QVector<double> t, x, y;
  for (std::size_t k = 0; k < points_.size(); ++k) {
    t.push_back(static_cast<double>(k));
    x.push_back(points_[k].x);
    y.push_back(points_[k].y);
  }
  markers_->setData(t, x, y, true);
  top_layer_->replot();
}

void RoutePickingWindow::place_point(const QPointF& pos) {
  points_.push_back({plot_->xAxis->pixelToCoord(pos.x()), plot_->yAxis->pixelToCoord(pos.y())});
  refresh_markers();
}

void RoutePickingWindow::remove_last_point() {
  if (points_.empty()) return;
  points_.pop_back();
  refresh_markers();
}

void RoutePickingWindow::clear_markers() {
  markers_->data()->clear();
  plot_->replot();
}

void RoutePickingWindow::end_picking() {
  if (ended_) return;
  ended_ = true;
  // The markers go and the window leaves the screen at once, also when the
  // call that opened it resumes only later (behind another nested picking).
  clear_markers();
  hide();
  emit picking_ended();
}

void RoutePickingWindow::on_wheel(QWheelEvent* event) {
  int delta = event->angleDelta().y();
  // Alt turns a vertical wheel into a horizontal one in Qt; modifiers make
  // no difference here.
  if (delta == 0 && (event->modifiers() & Qt::AltModifier)) delta = event->angleDelta().x();
  const WheelDirection dir = delta > 0 ? WheelDirection::up : delta < 0 ? WheelDirection::down : WheelDirection::none;
  if (dir == WheelDirection::none) return;
  const QPointF pos = event->position();
  if (!over_map(pos)) return;
  QCPAxis* xa = plot_->xAxis;
  QCPAxis* ya = plot_->yAxis;
  const ViewLimits view{{xa->range().lower, xa->range().upper}, {ya->range().lower, ya->range().upper}};
  const auto next = wheel_zoom_step(view, dir, xa->pixelToCoord(pos.x()), ya->pixelToCoord(pos.y()), max_extent_);
  if (!next) return;
  xa->setRange(next->x.first, next->x.second);
  ya->setRange(next->y.first, next->y.second);
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

bool RoutePickingWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != plot_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseMove:
      pointer_moved(static_cast<QMouseEvent*>(event)->position());
      return false;
    case QEvent::Leave:
      pointer_.reset();
      if (crosshair_visible()) {
        hline_->setVisible(false);
        vline_->setVisible(false);
        top_layer_->replot();
      }
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {  // a quick second click is a click too
      auto* m = static_cast<QMouseEvent*>(event);
      if (ended_) return true;
      if (m->button() == Qt::LeftButton) {
        if (over_map(m->position())) place_point(m->position());
      } else if (m->button() == Qt::RightButton) {
        end_picking();
      }
      return true;
    }
    case QEvent::Wheel:
      on_wheel(static_cast<QWheelEvent*>(event));
      return true;
    case QEvent::KeyPress: {
      auto* k = static_cast<QKeyEvent*>(event);
      if (ended_) return true;
      const int key = k->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        end_picking();
      } else if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        remove_last_point();
      } else if (!is_modifier_key(key) && pointer_ && over_map(*pointer_)) {
        place_point(*pointer_);
      }
      return true;
    }
    default:
      return false;
  }
}

void RoutePickingWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  end_picking();
}

XYList pick_route_points(const PickingMap& map, QWidget* parent) {
  QPointer<RoutePickingWindow> w;
  auto discard = [&w] {
    if (!w) return;
    w->hide();
    delete w.data();
  };
  XYList pts;
  try {
    w = new RoutePickingWindow(map, parent);
    w->show();
    w->raise();
    w->activateWindow();
    w->setFocus();
    if (!w->ended()) {
      QEventLoop loop;
      QObject::connect(w.data(), &RoutePickingWindow::picking_ended, &loop, &QEventLoop::quit);
      QObject::connect(w.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
      loop.exec();
    }
    if (w && !w->lost()) pts = w->points();
  } catch (...) {
    discard();
    throw;
  }
  discard();
  return pts;
}

}  // namespace lw
