// Whole runs in which one selected feature fails: the others are built and
// written, no box or log line shows a library's text, and the run's end
// names the failed feature instead of reporting success.
#include <new>

#include <gtest/gtest.h>

#include "common/files.h"
#include "pipeline/worker.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

// Two plots on a sloping ground in EPSG:3405, both on the data.
BuildRequest two_plots(const std::string& mode, const fs::path& dir) {
  auto req = test::make_request(
      mode,
      {test::polygon_feature("Lô Một", {{105.8002, 21.0002}, {105.8008, 21.0002}, {105.8008, 21.0008},
                                        {105.8002, 21.0008}}),
       test::polygon_feature("Lô Hai", {{105.8002, 21.0010}, {105.8008, 21.0010}, {105.8008, 21.0016},
                                        {105.8002, 21.0016}})},
      path_to_utf8(dir));
  req.selected_indices = std::vector<int>{0, 1};
  test::add_samples(req, 105.8, 21.0, 105.801, 21.002, 12);
  return req;
}

// The picking window runs out of memory for the first plot.
class MemoryShortWindow : public test::ScriptedWindow {
 public:
  XYList request_points_from_ui(const PickingMap& map) override {
    if (++picks_ == 1) throw std::bad_alloc();
    return ScriptedWindow::request_points_from_ui(map);
  }

 private:
  int picks_ = 0;
};

TEST(FeatureFailureRun, MemoryRunningOutCostsOneFeatureOnly) {
  test::TempDir dir;
  MemoryShortWindow w;
  w.text_answers = {"3405", "V1", "1"};
  w.yes_no_answers = {false};     // no mesh
  w.route_point_answers = {{}};  // the second plot: picking ended without points
  worker_build_3d(w, two_plots("auto_route", dir.path()));
  const auto msgs = w.log_queue.take_all();
  ASSERT_FALSE(msgs.empty());

  std::vector<std::string> errors;
  for (const auto& m : msgs) {
    if (m.kind == "error") errors.push_back(m.text);
    for (const char* bad : {"std::", "bad_alloc", "Traceback", "Error:", "Exception"})
      EXPECT_EQ(m.text.find(bad), std::string::npos) << m.kind << ": " << m.text;
  }
  for (const auto& c : w.calls) EXPECT_NE(c.what, "info") << c.text;
  ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
  EXPECT_TRUE(errors[0].starts_with("Không xử lý xong Lô Một.\nNguyên nhân: không đủ bộ nhớ")) << errors[0];
  EXPECT_EQ(msgs.back().text, errors[1]);
  EXPECT_TRUE(errors[1].starts_with("Tác vụ đã chạy xong nhưng 1/2 đối tượng được chọn bị lỗi")) << errors[1];
  EXPECT_NE(errors[1].find("\n- Lô Một: không đủ bộ nhớ\n"), std::string::npos) << errors[1];
  EXPECT_EQ(errors[1].find("Lô Hai"), std::string::npos) << errors[1];

  // The second plot went on to its picking and its drawing was saved.
  EXPECT_EQ(w.picking_maps.size(), 1u);
  const std::string drawing = test::read_text(dir / "3D_Result_auto_route_DuAn_.dxf");
  EXPECT_NE(drawing.find("3D-CONTOUR_3D_Lô_Hai"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "2D_Result_auto_route_DuAn_.dxf"));
}

}  // namespace
}  // namespace lw
