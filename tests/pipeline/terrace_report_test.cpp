/*
 * Checks the text, the file naming and the writing of terrace reports. A fixed input, sample()
 * over the zones of sample_zones(), is rendered in memory and compared byte for byte, so each odd
 * value in those two helpers has its counterpart in the expected text. Name cleaning is tested on
 * plain strings and then through files written to a temporary folder. The last test lets eight
 * threads write the same report into one folder and compares every file with text rendered
 * beforehand.
 */
#include "pipeline/terrace_report.h"

#include <set>

#include <gtest/gtest.h>

#include "pipeline/terrace_lines.h"
#include "support/test_support.h"

namespace lw {
namespace {

// The result keeps the address of `zones`, so the map must outlive it; the tests hold the map in a
// named local for that reason.
TerraceReportInput sample(const ZoneRecordMap& zones) {
  TerraceReportInput in;
  in.mode = "contour";
  // Printed as "Site.KML": the folder is dropped and so is the lower-case ".kml", while the
  // upper-case one stays.
  in.kml_path = "/data/du an/Site.kml.KML";
  in.name_b = "Lô A";
  in.adaptiveinfo = "_wb-2.75-ws-3.0-A-60.0-ZO-3.0";
  in.now = "05/03/2025 14:07:09";
  // Square metres; divided by 10000 this gives 12.3456789, printed as 12.3457 ha.
  in.area_2d = 123456.789;
  // Less z_min this is about 45.296, so the height difference prints as 45.30.
  in.z_max = 245.29999999999998;
  in.z_min = 200.004;
  in.w_bench = 2.75;
  in.angle_target = 60.0;
  in.total_terrace_length = 1234.5678;
  // Printed as given and not counted from the map, which holds only two zones.
  in.n_zones = 3;
  in.all_plots_data = &zones;
  return in;
}

ZoneRecordMap sample_zones() {
  ZoneRecordMap zones;
  ZoneRecord z0;
  // Ends in an exact binary half of the last printed digit, and the expected text rounds it to the
  // even digit: 45678.12, not 45678.13.
  z0.area = 45678.125;
  z0.z_range = {245.25, 230.0};
  z0.z_max = 245.25;
  z0.z_min = 230.0;
  FloorRecord f1;
  f1.floor_idx = 1;
  f1.z = 244.95;
  f1.length = 321.06;
  f1.h = 1.2;
  f1.w = 3.0;
  f1.start_xy = {1234.567, -89.1};
  f1.end_xy = {12.0, 3.456};
  FloorRecord f2 = f1;
  f2.floor_idx = 2;
  f2.z = 243.75;
  f2.length = 10.04;
  // H and W both zero mark a floor without a bench: its row gets the (*) note and the zone's count
  // of such floors becomes 1.
  f2.h = 0.0;
  f2.w = 0.0;
  z0.floors = {f1, f2};
  zones.emplace(0, z0);
  ZoneRecord z2;  // zone 1 had no samples: a gap in the keys
  // This zone has no floors, so its table is a header without rows and the (*) count line is left
  // out.
  z2.area = 600.0;
  z2.z_range = {210.0, 210.0};
  z2.z_max = z2.z_min = 210.0;
  zones.emplace(2, z2);
  return zones;
}

TEST(TerraceReport, BytesOfAFixedCase) {
  const ZoneRecordMap zones = sample_zones();
  const std::string expected =
      "--- BÁO CÁO KỸ THUẬT SAN LẤP THÍCH ỨNG PHÂN KHU (V6.4) ---\n"
      "SƠ ĐỒ: Site.KML\n"
      "Khu: Lô A | NGÀY: 05/03/2025 14:07:09\n"
      "============================================================\n"
      "\n"
      "1. THÔNG SỐ ĐỊA HÌNH TỔNG THỂ:\n"
      "- Cao độ: 245.30m -> 200.00m (Chênh: 45.30m)\n"
      "- Tổng diện tích khu vực: 12.3457 ha\n"
      "- Số lượng phân khu sinh ra theo thông số thích ứng địa hình: 3 phân khu\n"
      "\n"
      "2. THÔNG SỐ THIẾT KẾ SAN LẤP MỤC TIÊU:\n"
      "- Bề rộng băng yêu cầu: 2.75 m\n"
      "- Góc Taluy mục tiêu: 60.0°\n"
      "- Tổng chiều dài băng hình thành (toàn khu): 1234.57 m\n"
      "------------------------------------------------------------\n"
      "\n"
      "3. CHI TIẾT THEO TỪNG PHÂN KHU:\n"
      ">>> PHÂN KHU [00] <<<\n"
      " - Diện tích: 45678.12 m2 (4.5678 ha)\n"
      " - Phạm vi cao độ: 245.25m -> 230.00m\n"
      " - Số tầng băng: 2\n"
      " - Số tầng không có băng (*): 1 (không tìm được tầng kế tiếp, H = W = 0)\n"
      " --------------------\n"
      "  Tầng     Cao độ     Dài(m)     H-Taluy âm W-Taluy âm Điểm đầu(X,Y)             Điểm cuối(X,Y)           \n"
      "  1        244.95     321.1      1.20       3.00       1234.57,-89.10            12.00,3.46               \n"
      "  2        243.75     10.0       0.00       0.00       1234.57,-89.10            12.00,3.46                (*) không có băng\n"
      "\n"
      ">>> PHÂN KHU [02] <<<\n"
      " - Diện tích: 600.00 m2 (0.0600 ha)\n"
      " - Phạm vi cao độ: 210.00m -> 210.00m\n"
      " - Số tầng băng: 0\n"
      " --------------------\n"
      "  Tầng     Cao độ     Dài(m)     H-Taluy âm W-Taluy âm Điểm đầu(X,Y)             Điểm cuối(X,Y)           \n"
      "\n"
      "============================================================\n"
      "--- KẾT THÚC BÁO CÁO ---";
  // The line end is an argument, which keeps this comparison the same on every platform.
  EXPECT_EQ(terrace_report_text(sample(zones), "\n"), expected);
  // Text mode on Windows: every line end is CR LF, still none after the last line.
  const std::string crlf = terrace_report_text(sample(zones), "\r\n");
  EXPECT_TRUE(crlf.ends_with("=\r\n--- KẾT THÚC BÁO CÁO ---"));
  // A blank line must come out as CR LF CR LF; two adjacent LFs would mean that a bare one slipped
  // through.
  EXPECT_EQ(crlf.find("\n\n"), std::string::npos);
  // A line break or other control character in the name is a blank.
  TerraceReportInput forged = sample(zones);
  forged.name_b = "Lô\nA\t\x7f";
  // The tab and the DEL each become one blank, which with the separator's own blank makes three
  // before the bar.
  EXPECT_NE(terrace_report_text(forged, "\n").find("\nKhu: Lô A   | NGÀY: "), std::string::npos);
}

TEST(TerraceReport, NameStaysInsideTheFolderAndNeverReplacesAReport) {
  // The double underscore is right: one joins the parts and the other begins the parameter text.
  EXPECT_EQ(terrace_report_filename("contour", "Lô A", "_wb-3.0-ws-3.0-A-60.0-ZO-3.0"),
            "REPORT_ADAPTIVE_contour_Lô A__wb-3.0-ws-3.0-A-60.0-ZO-3.0.txt");
  // Ten characters are replaced one for one, and neighbours are not merged, hence the two
  // underscores at the end.
  EXPECT_EQ(file_name_safe("Lô 1/2\\3:4*5?6\"7<8>9|\t"), "Lô 1_2_3_4_5_6_7_8_9__");
  // C1 controls, separators and direction controls, which a file manager
  // would show as a break or reversed text; letters and blanks stay.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Lô\u202Etxt.exe", "Lô_txt.exe"},
      {"a\u0085b\u009Fc\u2028d\u2029e", "a_b_c_d_e"},
      {"\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069", "___________"},
      {"Đồi chè, khu 2", "Đồi chè, khu 2"},
  };
  // Replacement goes by character, not by UTF-8 byte: U+202E takes three bytes but leaves one
  // underscore.
  for (const auto& [name, want] : cases) EXPECT_EQ(file_name_safe(name), want) << name;
  EXPECT_EQ(kml_base("C:/x/site.kml"), "site");
  // Breaks turn into blanks here, where file_name_safe would put underscores.
  EXPECT_EQ(kml_base("/x/Khu\nA\u2028B.kml"), "Khu A B");
  test::TempDir tmp;
  const ZoneRecordMap zones = sample_zones();
  TerraceReportInput in = sample(zones);
  in.name_b = "Lô 1/2";
  const fs::path first = write_terrace_report(tmp.path(), in);
  EXPECT_EQ(first, tmp.path() / path_from_utf8("REPORT_ADAPTIVE_contour_Lô 1_2__wb-2.75-ws-3.0-A-60.0-ZO-3.0.txt"));
  // A second feature whose name cleans alike gets its own file.
  in.name_b = "Lô 1:2";
  in.total_terrace_length = 1.0;
  const fs::path second = write_terrace_report(tmp.path(), in);
  EXPECT_EQ(second, tmp.path() / path_from_utf8("REPORT_ADAPTIVE_contour_Lô 1_2__wb-2.75-ws-3.0-A-60.0-ZO-3.0_2.txt"));
  // The first file is read after the second write; had it been overwritten, both reads would give
  // the same text.
  EXPECT_NE(test::read_text(first), test::read_text(second));
  EXPECT_EQ(test::read_text(second), terrace_report_text(in, text_line_end()));
}

// Both terrace reports choose a free name: writers at once into one folder
// each keep their own file, whole, under the name they return.
TEST(TerraceReport, WritersAtOnceEachKeepTheirOwnReport) {
  const ZoneRecordMap zones = sample_zones();
  const TerraceReportInput adaptive = sample(zones);
  TerraceLineCut cut;
  cut.benches.push_back({1, 1.2, 178.0, 178.04, 6408.0});
  // Holds a pointer to `cut`, which therefore has to live until the last write.
  const TerraceLineReportInput lines{"/x/site.kml", "Lô A", "05/03/2025 14:07:09", 5.0, 0.7, &cut};
  struct Writer {
    std::function<fs::path(const fs::path&)> write;
    std::string text;
  };
  // The lambdas capture by reference, so all threads share the same const inputs, and the expected
  // texts are rendered once before any thread starts.
  const Writer writers[] = {
      {[&](const fs::path& f) { return write_terrace_report(f, adaptive); }, terrace_report_text(adaptive, text_line_end())},
      {[&](const fs::path& f) { return write_terrace_line_report(f, "contour", lines); },
       terrace_line_report_text(lines, text_line_end())},
  };
  for (const Writer& w : writers) {
    test::TempDir tmp;
    constexpr int kThreads = 8, kRounds = 10;
    // One list per thread, created up front, so each thread appends to its own list without a
    // lock.
    std::vector<std::vector<fs::path>> written(kThreads);
    test::run_at_once(kThreads, [&](int t) {
      // Every call asks for the same base name, so all 80 writes compete for a free one.
      for (int r = 0; r < kRounds; ++r) written[t].push_back(w.write(tmp.path()));
    });
    std::set<fs::path> names;
    for (const auto& list : written)
      for (const fs::path& p : list) {
        names.insert(p);
        EXPECT_EQ(test::read_text(p), w.text) << p;
      }
    // The set drops duplicates: fewer than 80 names means that two writers were handed the same
    // path.
    EXPECT_EQ(names.size(), size_t{kThreads * kRounds});
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path())) ++files;
    // Counting the folder's entries also catches files that no writer returned, such as leftovers.
    EXPECT_EQ(files, size_t{kThreads * kRounds});
  }
}

}  // namespace
}  // namespace lw
