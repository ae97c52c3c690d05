// A whole build run through the program's own window: the result list fills,
// the boxes come in order, the busy cursor ends.
#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/test_window.h"
#include "pipeline/worker.h"
#include "common/files.h"
#include "site_input/kml_reader.h"
#include "support/run_fixtures.h"
#include "support/test_support.h"

namespace lw {
namespace {

// The window's own port, with the two input dialogs answered from a script.
class AnsweringPort : public WindowPort {
 public:
  // Keeps only a reference to the inner port, which must outlive this object.
  AnsweringPort(WindowPort& inner, std::vector<std::string> answers) : inner_(inner), answers_(std::move(answers)) {}
  MessageQueue& queue() override { return inner_.queue(); }
  // Ignores the question and hands out the answers strictly in order, so the script must match the
  // order in which the build asks. Once they are used up it returns nullopt, meaning no answer.
  std::optional<std::string> ask_text(const std::string&, const std::string&, const std::vector<std::string>&) override {
    if (next_ >= answers_.size()) return std::nullopt;
    return answers_[next_++];
  }
  // This question and the calls below go to the window's port unchanged, so the boxes and result
  // rows checked later come from the window itself.
  bool ask_yes_no(const std::string& t, const std::string& q) override { return inner_.ask_yes_no(t, q); }
  void show_info(const std::string& t, const std::string& x) override { inner_.show_info(t, x); }
  void show_warning(const std::string& t, const std::string& x) override { inner_.show_warning(t, x); }
  void show_error(const std::string& t, const std::string& x) override { inner_.show_error(t, x); }
  void clear_results() override { inner_.clear_results(); }
  void add_result(const AreaReportEntry& row) override { inner_.add_result(row); }
  std::optional<TerraceParams> ask_terrace_params() override { return inner_.ask_terrace_params(); }
  std::optional<ContourParams> ask_contour_params(const std::string& i, const std::string& r) override {
    return inner_.ask_contour_params(i, r);
  }
  void store_forward_transformer(std::shared_ptr<const void> t) override { inner_.store_forward_transformer(t); }
  // --- Road design and line profile.
  std::optional<RoadParams> ask_road_params() override { return inner_.ask_road_params(); }
  // Must reach the window: the PNG whose size the test checks is drawn there.
  std::string render_profile_chart(const ProfileChart& c) override { return inner_.render_profile_chart(c); }
  // --- End road design and line profile.
  std::optional<PlantingRowParams> ask_planting_params() override { return inner_.ask_planting_params(); }

  // --- Route picking.
  XYList request_points_from_ui(const PickingMap& map) override { return inner_.request_points_from_ui(map); }
  // --- End route picking.

 private:
  WindowPort& inner_;
  std::vector<std::string> answers_;
  size_t next_ = 0;
};

TEST(RunInWindowTest, FixtureSiteFillsTheResultList) {
  test::TestWindow w;
  w->resize(1500, 900);
  w->show();
  // Has to be set before start_build. The answering port is local to the body and lives exactly as
  // long as the build call that uses it.
  w->set_build_body([](WindowPort& port, BuildRequest request) {
    AnsweringPort answering(port, {"3405", "V1"});
    worker_build_3d(answering, std::move(request));
  });
  test::TempDir dir;
  KmlReadResult site = read_kml_file(path_to_utf8(test::data_path("run/doi_che.kml")));
  ASSERT_FALSE(site.error);
  BuildRequest req = test::make_request("line", site.features, path_to_utf8(dir.path()));
  // The profile of plot "Lô 1" over ground samples on a tilted plane; its
  // chart is drawn by the window while the build waits.
  req.idx = 1;
  // An 8 by 8 grid: i % 8 is the column and i / 8 the row. The last sample, i = 63, lies at
  // 105.3038, 20.8017 with height 300 + 21 + 3.5 = 324.5.
  for (int i = 0; i < 64; ++i) {
    req.lons.push_back(105.2996 + 0.0006 * (i % 8));
    req.lats.push_back(20.7996 + 0.0003 * (i / 8));
    req.alts.push_back(300.0 + 3.0 * (i / 8) + 0.5 * (i % 8));
  }
  w->start_build(req);
  // Events have to be served while waiting, because the build itself waits for the window to draw
  // the chart.
  ASSERT_TRUE(test::serve_until([&] {
    for (const auto& b : w.desktop->boxes)
      if (b.text == "--- ĐÃ HOÀN THÀNH TÁC VỤ ---") return true;
    return false;
  }));
  // The completion box can show before the build is counted as ended, so this second wait comes
  // before the checks on the window's final state.
  ASSERT_TRUE(test::serve_until([&] { return w->running_builds() == 0; }));

  // Stops the test on a wrong count, since topLevelItem returns null for an index out of range and
  // the next lines dereference it.
  ASSERT_EQ(w->tree->topLevelItemCount(), 26);
  EXPECT_EQ(w->tree->topLevelItem(0)->text(2).toStdString(), "Lô 1");
  // The cell shows "=1+1" as plain text, not as a computed value.
  EXPECT_EQ(w->tree->topLevelItem(25)->text(4).toStdString(), "[Sửa lỗi hở] =1+1");
  // Guards the indexing below; the third box is the completion message awaited above.
  ASSERT_EQ(w.desktop->boxes.size(), 3u);
  EXPECT_EQ(w.desktop->boxes[0].title, "Hoàn thành");
  EXPECT_EQ(w.desktop->boxes[0].text, "Đã xuất báo cáo và bảng cao độ chi tiết!\nFile: _LINE_REPORT_DuAn.txt");
  EXPECT_EQ(w.desktop->boxes[1].title, "Thành công");
  EXPECT_EQ(w.desktop->boxes[1].text, "Đã xuất file báo cáo và 3D hoàn chỉnh!\nFile: 3D_Result_line_DuAn_.dxf");
  // A missing or unreadable file gives a null image of size 0 by 0, so the size check covers that
  // case too.
  const QImage chart(QString::fromStdString(path_to_utf8(dir / "_PROFILE_DuAn.png")));
  EXPECT_EQ(chart.size(), QSize(1800, 900));
  EXPECT_TRUE(w->proj != nullptr);
  // Null means that Qt's stack of override cursors is empty: each busy cursor set during the run
  // was taken off again.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(w->log_text().contains("> Vẽ 2D xong layer V1"));

  // Optional picture of the finished window, saved to the path in LW_RUN_SHOT; it has no effect on
  // the test's result.
  if (const char* shot = std::getenv("LW_RUN_SHOT")) w->grab().save(QString::fromUtf8(shot));
}

}  // namespace
}  // namespace lw
