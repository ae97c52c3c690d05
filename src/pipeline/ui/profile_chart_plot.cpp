/*
 * Renders a height profile into PNG bytes with a plot widget that is never shown. Two graphs share
 * the same distances: the profile itself and a flat one at the base level, which bounds the
 * coloured fill. Axis ranges are worked out from the data after styling, then the plot is
 * rasterised at the enlarged scale and encoded in memory. An empty chart, a failed drawing and a
 * failed encoding each throw.
 */
#include "pipeline/ui/profile_chart_plot.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <qcustomplot.h>

namespace lw {

namespace {

// The picture is drawn at 1200 x 600 logical pixels and scaled by 1.5, as a
// 12 x 6 inch figure at 150 dots per inch; font sizes are logical pixels.
constexpr int kWidth = 1200, kHeight = 600;
constexpr double kScale = 1.5;
// Goes only into the image's resolution tag; the pixel count comes from kScale. 1800 pixels at 150
// dots per inch print 12 inches wide.
constexpr double kDpi = 150.0;

// Pixel sizes keep the text independent of the screen's dots per inch, which point sizes would
// not.
QFont pixel_font(int px) {
  QFont f;
  f.setPixelSize(px);
  return f;
}

// Data limits widened by 5 % on each side (an empty span by 1 on each side).
QCPRange padded(double lo, double hi) {
  const double span = hi - lo;
  // The negated test also catches a NaN span. A flat line at 50 gets 49 to 51, while 0 to 200 gets
  // -10 to 210.
  if (!(span > 0)) return {lo - 1.0, hi + 1.0};
  return {lo - 0.05 * span, hi + 0.05 * span};
}

}  // namespace

std::string render_profile_chart_png(const ProfileChart& chart) {
  // The shorter list decides, so a surplus distance or height is ignored.
  const int n = static_cast<int>(std::min(chart.distances.size(), chart.heights.size()));
  if (n == 0) throw std::runtime_error("biểu đồ trắc dọc không có điểm nào");
  QVector<double> keys(n), values(n), base(n, chart.fill_base);
  for (int i = 0; i < n; ++i) {
    keys[i] = chart.distances[static_cast<std::size_t>(i)];
    values[i] = chart.heights[static_cast<std::size_t>(i)];
  }

  QCustomPlot plot;
  plot.setBackground(Qt::white);
  plot.resize(kWidth, kHeight);

  // The fill runs from the profile down to the base level.
  QCPGraph* floor = plot.addGraph();
  // `true` tells QCustomPlot the keys are already sorted, so it does not sort them: the distances
  // must be ascending.
  floor->setData(keys, base, true);
  floor->setPen(Qt::NoPen);
  QCPGraph* profile = plot.addGraph();
  profile->setData(keys, values, true);
  QPen line(QColor("#d32f2f"));
  line.setWidthF(1.5);
  profile->setPen(line);
  profile->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QColor("#d32f2f"), QColor("#d32f2f"), 4.0));
  QColor fill("#ef5350");
  fill.setAlphaF(0.2);
  profile->setBrush(fill);
  // Without this partner graph the brush would fill to the zero line instead of the base level.
  profile->setChannelFillGraph(floor);

  // The axis rect sits in row 0 by default; the new row moves it down and frees that cell for the
  // title.
  plot.plotLayout()->insertRow(0);
  auto* title = new QCPTextElement(&plot, QString::fromStdString(chart.title), pixel_font(19));
  plot.plotLayout()->addElement(0, 0, title);

  plot.axisRect()->setupFullAxesBox();
  for (QCPAxis* axis : {plot.xAxis, plot.yAxis, plot.xAxis2, plot.yAxis2}) {
    axis->setTickLabelFont(pixel_font(13));
    axis->setLabelFont(pixel_font(14));
  }
  plot.xAxis->setLabel(QString::fromStdString(chart.x_label));
  plot.yAxis->setLabel(QString::fromStdString(chart.y_label));
  QPen grid(QColor(176, 176, 176, 128));
  grid.setStyle(Qt::DashLine);
  grid.setWidthF(0.8);
  for (QCPAxis* axis : {plot.xAxis, plot.yAxis}) {
    axis->grid()->setPen(grid);
    axis->grid()->setSubGridPen(grid);
    axis->grid()->setSubGridVisible(true);
    axis->grid()->setZeroLinePen(Qt::NoPen);
  }

  // Dereferencing both iterators relies on the check for n == 0 above.
  const auto [kmin, kmax] = std::minmax_element(keys.begin(), keys.end());
  // Starting from the base level keeps the lower edge of the fill in view even when it lies
  // outside the heights.
  double zmin = chart.fill_base, zmax = chart.fill_base;
  for (double v : values) {
    zmin = std::min(zmin, v);
    zmax = std::max(zmax, v);
  }
  plot.xAxis->setRange(padded(*kmin, *kmax));
  plot.yAxis->setRange(padded(zmin, zmax));
  // setupFullAxesBox was called without linking the ranges, so the top and right axes must be
  // given theirs by hand.
  plot.xAxis2->setRange(plot.xAxis->range());
  plot.yAxis2->setRange(plot.yAxis->range());

  QImage image = plot.toPixmap(kWidth, kHeight, kScale).toImage();
  if (image.isNull()) throw std::runtime_error("không vẽ được biểu đồ trắc dọc");
  // PNG resolution is per metre: 150 / 0.0254 = 5905.5, rounded to 5906.
  const int dots_per_metre = static_cast<int>(std::lround(kDpi / 0.0254));
  image.setDotsPerMeterX(dots_per_metre);
  image.setDotsPerMeterY(dots_per_metre);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw std::runtime_error("không ghi được ảnh PNG của biểu đồ trắc dọc");
  // The size is passed explicitly because PNG data contains zero bytes.
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace lw
