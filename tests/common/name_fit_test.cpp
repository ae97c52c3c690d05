#include "common/name_fit.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/unicode.h"
#include "support/test_support.h"

namespace lw {
namespace {

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t k = 0; k < n; ++k) out += s;
  return out;
}

TEST(NameFit, FileNamesWithinTheLimitStayAndLongerOnesAreCutBetweenCharacters) {
  EXPECT_EQ(fit_file_name("REPORT_", "Lô A", ".txt"), "REPORT_Lô A.txt");
  const std::string exact = repeat("x", 255 - 11);
  EXPECT_EQ(fit_file_name("REPORT_", exact, ".txt"), "REPORT_" + exact + ".txt");  // 255 bytes

  // Every alignment of two-, three- and four-byte letters against the limit.
  for (const std::string letter : {"ô", "ệ", "𝔸"})
    for (std::size_t pad = 0; pad < 4; ++pad) {
      SCOPED_TRACE(letter + std::to_string(pad));
      const std::string prefix = "CHI_TIET_" + repeat("_", pad), middle = repeat(letter, 150);
      const std::string got = fit_file_name(prefix, middle, ".csv");
      EXPECT_LE(got.size(), kMaxFileNameBytes);
      EXPECT_GT(got.size(), kMaxFileNameBytes - letter.size());  // no more cut than one letter needs
      EXPECT_TRUE(is_valid_utf8(got));
      EXPECT_TRUE(got.starts_with(prefix + letter + letter)) << got;
      EXPECT_TRUE(got.ends_with(".csv")) << got;
      EXPECT_NE(got, fit_file_name(prefix, middle + "2", ".csv"));  // differs past the cut
      EXPECT_EQ(got, fit_file_name(prefix, middle, ".csv"));        // always the same
    }

  // Drawing names count characters, not bytes.
  const std::string dxf = fit_name("3D-SUB_PLOT_", repeat("ệ", 250), "_03", 255, NameMeasure::code_points);
  EXPECT_EQ(code_point_count(dxf), 255u);
  EXPECT_TRUE(dxf.ends_with("_03"));
}

// A name near the limit still gets its temporary name and its "_2".
TEST(NameFit, LongFileNamesStayWritableAndNumbered) {
  test::TempDir dir;
  const std::string name = fit_file_name("REPORT_", repeat("ệ", 300), ".txt");
  ASSERT_GE(name.size(), 253u);
  const fs::path p = dir / path_from_utf8(name);
  write_file_atomic(p, "1");
  const fs::path second = write_file_unique(p, "2");
  const fs::path third = write_file_unique(p, "3");
  for (const fs::path& q : {second, third}) {
    const std::string n = path_to_utf8(q.filename());
    EXPECT_LE(n.size(), kMaxFileNameBytes) << n;
    EXPECT_TRUE(n.starts_with("REPORT_ệệ")) << n;
  }
  EXPECT_TRUE(path_to_utf8(second.filename()).ends_with("_2.txt"));
  EXPECT_TRUE(path_to_utf8(third.filename()).ends_with("_3.txt"));
  EXPECT_EQ(read_file_bytes(p), "1");
  EXPECT_EQ(read_file_bytes(second), "2");
  EXPECT_EQ(read_file_bytes(third), "3");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 3u);  // no temporary file left
}

}  // namespace
}  // namespace lw
