// How a whole run ends: cancels, refusals and failures.
#include <gtest/gtest.h>

#include "pipeline/worker.h"
#include "common/geos.h"
#include "terrain/terrain_grid.h"
#include "common/files.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

struct EndCase {
  std::optional<std::string> epsg;
  std::vector<std::string> expected;  // kind|text prefix, in order
};

TEST(RunEndsTest, TerraceFailureGivesAReadableReport) {
  // What failed and for which feature, then why in plain words: no trace,
  // no type name, no library text.
  const GeosError failure("buffer: TopologyException: side location conflict at 1 2");
  const std::string m = terrace_failure_message(failure, "Lô A");
  EXPECT_TRUE(m.starts_with("\nLỗi : Không cắt được băng thích ứng cho Lô A.\nNguyên nhân: lỗi tính toán hình học"))
      << m;
  for (const char* bad : {"Traceback", "Error:", "Exception", "buffer"}) EXPECT_EQ(m.find(bad), std::string::npos) << m;
}

TEST(RunEndsTest, CoordinateQuestionEnds) {
  const std::vector<EndCase> cases = {
      {std::nullopt, {"done|Hủy bỏ: Người dùng không nhập mã EPSG."}},
      // A text that is no code is refused before PROJ sees it.
      {"+proj=utm", {"log|Sử dụng mã EPSG: +proj=utm", "error|Lỗi luồng phụ: Mã EPSG không hợp lệ"}},
      // A code the database does not hold: the planner reads what to do.
      {"999999",
       {"log|Sử dụng mã EPSG: 999999",
        "error|Lỗi luồng phụ: Mã EPSG 999999 không có trong danh mục hệ tọa độ. Hãy chạy lại và nhập đúng mã EPSG "
        "của hệ tọa độ dùng cho khu đất (ví dụ 9210)."}},
  };
  for (const auto& c : cases) {
    // The project folder the confirmation made for this run goes again when
    // the run ends with nothing in it; the folder around it stays.
    test::TempDir dir;
    const fs::path project = dir / "site_T_2025-03-05-140709";
    fs::create_directory(project);
    test::ScriptedWindow w;
    w.text_answers = {c.epsg};
    auto req = test::make_request("line", {test::line_feature("T", {{105.8, 21.0}, {105.81, 21.0}})},
                                  path_to_utf8(project));
    req.output_folder_made = true;
    worker_build_3d(w, req);
    auto msgs = w.log_queue.take_all();
    ASSERT_EQ(msgs.size(), c.expected.size()) << c.epsg.value_or("(cancel)");
    for (size_t i = 0; i < msgs.size(); ++i)
      EXPECT_EQ((msgs[i].kind + "|" + msgs[i].text).rfind(c.expected[i], 0), 0u) << msgs[i].text;
    EXPECT_FALSE(fs::exists(project)) << c.epsg.value_or("(cancel)");
    EXPECT_TRUE(fs::exists(dir.path()));
    EXPECT_TRUE(w.calls.size() == 1 && w.calls[0].what == "ask_text");
  }

  // A folder that stood there before the run, or that holds anything, stays.
  for (const bool made : {false, true}) {
    test::TempDir dir;
    test::ScriptedWindow w;
    w.text_answers = {std::nullopt};
    if (made) test::write_text(dir / "ghi chú.txt", "x");
    auto req = test::make_request("line", {test::point_feature("P", 105.8, 21.0)}, path_to_utf8(dir.path()));
    req.output_folder_made = made;
    worker_build_3d(w, req);
    EXPECT_TRUE(fs::exists(dir.path())) << made;
  }
}

// A system that does not measure in metres would give areas of "0.00 m2"
// and no planting row: the run refuses it before any work, naming the code
// and what to type instead. A code written with its "EPSG" prefix is the
// code itself.
TEST(RunEndsTest, CoordinateSystemCodes) {
  struct Case {
    std::string answer;
    std::string code;     // as logged; empty when refused
    std::string refusal;  // what the refusal says past the code
  };
  const Case cases[] = {
      {"EPSG:32632", "32632", ""},
      {"epsg 32632", "32632", ""},
      {" EPSG : 3405 ", "3405", ""},
      {"4326", "", "Mã EPSG 4326 (WGS 84) đo tọa độ bằng độ (kinh độ, vĩ độ), không phải mét"},
      {"EPSG:4326", "", "Mã EPSG 4326 (WGS 84) đo tọa độ bằng độ"},
      {"2229", "", "Mã EPSG 2229 (NAD83 / California zone 5 (ftUS)) đo tọa độ bằng feet (US survey foot), không phải mét"},
      // Metres, but not on a plane.
      {"4978", "", "Mã EPSG 4978 (WGS 84) không phải hệ tọa độ phẳng (hệ chiếu)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    test::TempDir dir;
    test::ScriptedWindow w;
    w.text_answers = {c.answer, "V1"};
    w.road_answers = {std::nullopt};
    auto req = test::make_request("3dRoad", {test::line_feature("T", {{105.3, 20.8}, {105.301, 20.8}})},
                                  path_to_utf8(dir.path()));
    req.allow_non_metric_frame = false;
    worker_build_3d(w, req);
    const auto msgs = w.log_queue.take_all();
    ASSERT_FALSE(msgs.empty());
    if (c.refusal.empty()) {
      EXPECT_EQ(msgs.front(), (QueueMessage{"log", "Sử dụng mã EPSG: " + c.code}));
      EXPECT_EQ(msgs.back(), (QueueMessage{"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}));
      EXPECT_TRUE(fs::exists(dir / "2D_Result_3dRoad_DuAn_.dxf"));
      continue;
    }
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1].kind, "error");
    EXPECT_TRUE(msgs[1].text.starts_with("Lỗi luồng phụ: " + c.refusal)) << msgs[1].text;
    EXPECT_NE(msgs[1].text.find("Hãy chạy lại và nhập mã EPSG của một hệ tọa độ phẳng (hệ chiếu) đo bằng mét"),
              std::string::npos);
    // Nothing done past the question: no file, no transformer on the window.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(w.transformers_stored, 0);
    EXPECT_EQ(w.calls.size(), 1u);
  }
}

TEST(RunEndsTest, BadRequestFailsThroughOuterHandler) {
  test::ScriptedWindow w;
  auto req = test::make_request("line", {test::point_feature("P", 105.8, 21.0)}, "/nonexistent");
  req.idx = 3;
  worker_build_3d(w, req);
  auto msgs = w.log_queue.take_all();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].kind, "error");
  EXPECT_EQ(msgs[0].text.rfind("Lỗi luồng phụ: ", 0), 0u);
  EXPECT_TRUE(w.calls.empty());
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

// Ends inside the surface questions of "contour": the last message, and
// whether the run saved anything.
TEST(RunEndsTest, SurfaceQuestionEnds) {
  struct Case {
    std::optional<std::string> interval;
    QueueMessage last;
    bool saved;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {"done", "Hủy bỏ: Chưa chọn bước nhảy đồng mức."}, false},
      {"0", {"error", "Bước nhảy phải lớn hơn 0."}, false},
      {"1,5", {"error", "Vui lòng nhập một con số hợp lệ (ví dụ: 1 hoặc 0.5)"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval.value_or("(cancel)"));
    test::TempDir dir;
    test::ScriptedWindow w;
    w.text_answers = {"4326", "V1", c.interval};
    w.yes_no_answers = {false};
    auto req = test::make_request("contour", test::plan_site(), path_to_utf8(dir.path()));
    test::add_samples(req, 9.0, 4.0, 71.0, 33.0);
    worker_build_3d(w, req);
    auto msgs = w.log_queue.take_all();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back(), c.last);
    for (size_t i = 0; i + 1 < msgs.size(); ++i) EXPECT_EQ(msgs[i].kind, "log") << msgs[i].text;
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(w.rows.size(), 6u);  // the plan's rows stay
  }
}

TEST(RunEndsTest, CancelledTerraceDialogLetsTheRunFinish) {
  test::TempDir dir;
  test::ScriptedWindow w;
  w.text_answers = {"4326", "V1", "1"};
  w.yes_no_answers = {false, false, true};
  w.terrace_answers = {std::nullopt};
  auto req = test::make_request("contour", test::plan_site(), path_to_utf8(dir.path()));
  test::add_samples(req, 9.0, 4.0, 71.0, 33.0);
  worker_build_3d(w, req);
  std::vector<QueueMessage> ends;
  for (auto& m : w.log_queue.take_all())
    if (m.kind == "done" || m.kind == "error") ends.push_back(m);
  EXPECT_EQ(ends, (std::vector<QueueMessage>{{"done", "Hủy bỏ lệnh cắt băng tầng theo thích ứng."},
                                             {"done", "--- ĐÃ HOÀN THÀNH TÁC VỤ ---"}}));
  EXPECT_TRUE(fs::exists(dir / "2D_Result_contour_DuAn_.dxf"));
}

}  // namespace
}  // namespace lw
