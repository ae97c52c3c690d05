/*
 * Compares the grouped statistics report with expected bytes, then runs the step that saves it.
 * The first tests hand entries, a map path, a version name and a date straight to the byte
 * builder, so no file is involved. They fix the grouping, the running numbers, the CSV quoting and
 * the way outside names are fitted into the heading lines. The last test drives the same report
 * through a run context with a scripted window and reads back both the file and the queued
 * messages.
 */
#include "pipeline/area_statistics.h"

#include <gtest/gtest.h>

#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

// The heading lines end in \n while the column line and the data rows end in \r\n. The text holds
// only for a map path ending in site.kml, version "Bản 1" and this date.
const std::string kHead =
    "\xEF\xBB\xBF--- BÁO CÁO THÔNG SỐ KỸ THUẬT DỰ ÁN ---\n"
    "--- TÊN SƠ ĐỒ: site ---\n"
    "--- PHIÊN BẢN: Bản 1 ---\n"
    "Ngày thực hiện: 05/03/2025 14:07:09\n\n"
    "STT,MÃ,TÊN ĐỐI TƯỢNG,DIỆN TÍCH - ĐỘ DÀI,NOTE\r\n";

TEST(AreaStatisticsTest, GroupsRenumbersAndQuotes) {
  // The entries' own numbers are not kept. Areas in ha or m2 come first and lengths in m follow,
  // with one count through both groups, so "Tuyến 1" goes in as 1 and comes out as 3.
  std::vector<AreaReportEntry> rows = {
      {1, "", "Tuyến 1", "123.4 m", ""},
      {2, "", "Lô A", "1.23 ha", "đất dốc"},
      {3, "", "Lô \"B\", góc", "523.40 m2", "a,b"},
      {4, "", "=SUM(A1)", "2.0 m", "-1 @x"},
  };
  std::string got = area_statistics_bytes(rows, "/x/site.kml", "Bản 1", "05/03/2025 14:07:09");
  EXPECT_EQ(got, kHead +
                     "\n--- NHÓM 1: THỐNG KÊ DIỆN TÍCH LÔ ĐẤT ---\n"
                     "1,,Lô A,1.23 ha,đất dốc\r\n"
                     "2,,\"Lô \"\"B\"\", góc\",523.40 m2,\"a,b\"\r\n"
                     "\n--- NHÓM 2: THỐNG KÊ CHIỀU DÀI TUYẾN ---\n"
                     "3,,Tuyến 1,123.4 m,\r\n"
                     "4,,'=SUM(A1),2.0 m,'-1 @x\r\n");
}

TEST(AreaStatisticsTest, OnlyLinesHaveNoParcelHeading) {
  std::string got = area_statistics_bytes({{7, "", "T", "5.0 m", ""}}, "/x/site.kml", "Bản 1", "05/03/2025 14:07:09");
  EXPECT_EQ(got, kHead + "\n--- NHÓM 2: THỐNG KÊ CHIỀU DÀI TUYẾN ---\n1,,T,5.0 m,\r\n");
}

TEST(AreaStatisticsTest, MapNameDropsLowerCaseKmlOnly) {
  // Cuts out what stands between the label and the next " ---\n", which works only while the name
  // needs no CSV quoting.
  auto name_line = [](const std::string& path) {
    std::string s = area_statistics_bytes({}, path, "V", "d");
    size_t a = s.find("TÊN SƠ ĐỒ: ") + std::string("TÊN SƠ ĐỒ: ").size();
    return s.substr(a, s.find(" ---\n", a) - a);
  };
  EXPECT_EQ(name_line("/p/site.KML"), "site.KML");
  EXPECT_EQ(name_line("/p/a.kml.kml"), "a");
  // Every ".kml" removed in one pass: removing one never forms another.
  EXPECT_EQ(name_line("/p/a..kmlkml.kml"), "a.kml");
  EXPECT_EQ(name_line("/p.kml/Đồi chè.kml"), "Đồi chè");
}

TEST(AreaStatisticsTest, OutsideTextInTheFreeLinesStaysOneLineAndOneCell) {
  // The site file's name and the version prefix: a line break or separator
  // is a blank, and a comma or quote keeps the whole line one quoted cell.
  const std::string got = area_statistics_bytes({}, "/x/Khu A,=1+1\nSTT\u2028\"x\".kml", "V1,@A1", "d");
  EXPECT_EQ(got.substr(0, got.find("Ngày")), "\xEF\xBB\xBF--- BÁO CÁO THÔNG SỐ KỸ THUẬT DỰ ÁN ---\n"
                                           "\"--- TÊN SƠ ĐỒ: Khu A,=1+1 STT \"\"x\"\" ---\"\n"
                                           "\"--- PHIÊN BẢN: V1,@A1 ---\"\n");
}

TEST(AreaStatisticsTest, RunWritesFileOnlyWithRows) {
  test::TempDir dir;
  test::ScriptedWindow w;
  BuildRequest req = test::make_request("line", {test::point_feature("P", 105.8, 21.0)}, path_to_utf8(dir.path()));
  RunContext run(w, req);
  // Both forms of the version name are set because the file name is built from safe_v_name while
  // the heading inside the file shows v_name.
  run.v_name = "Bản 1";
  run.safe_v_name = "BAN_1";
  write_area_statistics(run);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_TRUE(w.log_queue.empty());

  run.areareport_data.push_back({1, "", "Lô A", "1.23 ha", ""});
  write_area_statistics(run);
  const std::string name = "THONG_KE_SO_DO_BAN_1_2025-03-05-140709.csv";
  std::string bytes = test::read_text(dir / name);
  EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_NE(bytes.find("--- PHIÊN BẢN: Bản 1 ---\n"), std::string::npos);
  auto msgs = w.log_queue.take_all();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], (QueueMessage{"log", "--- ĐÃ XUẤT BÁO CÁO PHÂN NHÓM: " + name + " ---"}));

  // A folder that is gone: one error message, and the run goes on.
  fs::remove_all(dir.path());
  write_area_statistics(run);
  msgs = w.log_queue.take_all();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].kind, "error");
  EXPECT_EQ(msgs[0].text.rfind("LỖI xuất file CSV: ", 0), 0u);
}

}  // namespace
}  // namespace lw
