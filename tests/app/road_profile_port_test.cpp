// The road dialog and the profile chart reached through the window's port
// from a build thread.
#include <optional>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/test_window.h"
#include "app/window_port_impl.h"
#include "drawing/ui/road_params_dialog.h"

namespace lw {
namespace {

// Acts on the road dialog once it is open.
template <class F>
void when_road_dialog_open(F act) {
  // The shot fires in the event loop of the thread that armed it, so `act` runs on the test's
  // thread while the dialog is open. If the dialog is not up yet, the function arms itself again
  // with the same `act`, with no limit on the number of tries.
  QTimer::singleShot(20, [act] {
    auto* d = dynamic_cast<RoadParamsDialog*>(QApplication::activeModalWidget());
    if (!d) {
      when_road_dialog_open(act);
      return;
    }
    act(*d);
  });
}

TEST(RoadProfilePort, RoadDialogAnswersThroughThePort) {
  test::TestWindow w;
  WindowPortImpl port(w.window.get());
  when_road_dialog_open([&](RoadParamsDialog& d) {
    EXPECT_EQ(d.parentWidget(), w.window.get());
    d.e_width->setText("5,5");
    QTest::mouseClick(d.btn_ok, Qt::LeftButton);  // refused: a warning box of the window's desktop
    // The refused input leaves the dialog open, so the same dialog is corrected and confirmed.
    d.e_width->setText("5.5");
    QTest::mouseClick(d.rb_edge, Qt::LeftButton);
    QTest::mouseClick(d.btn_ok, Qt::LeftButton);
  });
  std::optional<RoadParams> road;
  // The port call blocks the worker until the dialog is answered, while run_on_worker serves this
  // thread's events so that the dialog can open and react.
  ASSERT_TRUE(test::run_on_worker([&] { road = port.ask_road_params(); }));
  ASSERT_TRUE(road.has_value());
  EXPECT_EQ(road->width, 5.5);
  EXPECT_EQ(road->pos, "edge");
  // The mode was not touched above, so this is the dialog's starting choice.
  EXPECT_EQ(road->mode, "optimize");
  ASSERT_EQ(w.desktop->boxes.size(), 1u);
  EXPECT_EQ(w.desktop->boxes[0].text, "Nhập số liệu sai rồi bạn!");

  when_road_dialog_open([](RoadParamsDialog& d) { d.close(); });
  // `road` still holds the first answer, so the check below also shows that closing the dialog
  // replaces it with no value.
  ASSERT_TRUE(test::run_on_worker([&] { road = port.ask_road_params(); }));
  EXPECT_FALSE(road.has_value());
}

TEST(RoadProfilePort, ChartIsDrawnOnTheWindowThread) {
  test::TestWindow w;
  WindowPortImpl port(w.window.get());
  ProfileChart chart;
  chart.title = "Trắc dọc tuyến: T";
  chart.x_label = "Khoảng cách tích lũy (m)";
  chart.y_label = "Cao độ (m)";
  // Gives 51 points, from distance 0 and height 100 to distance 100 and height 105, all above the
  // fill base of 98.
  for (int i = 0; i <= 50; ++i) {
    chart.distances.push_back(i * 2.0);
    chart.heights.push_back(100.0 + 0.1 * i);
  }
  chart.fill_base = 98.0;
  std::string png;
  ASSERT_TRUE(test::run_on_worker([&] { png = port.render_profile_chart(chart); }));
  QImage image;
  ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"));
  EXPECT_EQ(image.size(), QSize(1800, 900));
  // A single point still gives a picture; no point is refused.
  chart.distances = {0.0};
  chart.heights = {5.0};
  ASSERT_TRUE(test::run_on_worker([&] { png = port.render_profile_chart(chart); }));
  EXPECT_FALSE(png.empty());
  chart.distances.clear();
  chart.heights.clear();
  bool threw = false;
  // The exception is caught inside the work, because one that leaves a std::thread's function ends
  // the whole program. Catching it here also shows that the failure reaches the thread that called
  // the port.
  ASSERT_TRUE(test::run_on_worker([&] {
    try {
      port.render_profile_chart(chart);
    } catch (const std::runtime_error&) {
      threw = true;
    }
  }));
  EXPECT_TRUE(threw);
}

}  // namespace
}  // namespace lw
