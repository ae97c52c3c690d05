#include "drawing/dxf_name_fit.h"

#include <gtest/gtest.h>

#include "common/unicode.h"

namespace lw {
namespace {

TEST(DxfNameFit, ShortNamesStayLongOnesAreCutKeepingPrefixSuffixAndDifference) {
  EXPECT_EQ(fit_dxf_name("3D-MESH_3D_", "Lô_A", ""), "3D-MESH_3D_Lô_A");
  const std::string exact(255 - 9, 'x');
  EXPECT_EQ(fit_dxf_name("V1_", exact, "_RANH"), "V1_" + exact + "_RANH");  // 255 exactly

  std::string long_vn;
  for (int k = 0; k < 300; ++k) long_vn += "ệ";
  const std::string a = fit_dxf_name("V1_", long_vn, "_RANH");
  const std::string b = fit_dxf_name("V1_", long_vn + "x", "_RANH");
  EXPECT_EQ(code_point_count(a), 255u);
  EXPECT_TRUE(a.starts_with("V1_ệệ")) << a;
  EXPECT_TRUE(a.ends_with("_RANH")) << a;
  EXPECT_NE(a, b);  // they differ only past the cut
  EXPECT_EQ(a, fit_dxf_name("V1_", long_vn, "_RANH"));  // the same name always gives the same result

  // Room kept for a number and a part suffix appended later.
  const std::string block = fit_dxf_name("TAG_", long_vn, "_V1", kBlockNameRoom);
  EXPECT_EQ(code_point_count(block), 255u - kBlockNameRoom);
  EXPECT_TRUE(block.ends_with("_V1"));

  // Prefix and suffix alone too long: the whole is cut.
  const std::string whole = fit_dxf_name(std::string(200, 'P'), "mid", std::string(200, 'S'));
  EXPECT_EQ(code_point_count(whole), 255u);
  EXPECT_TRUE(whole.starts_with(std::string(200, 'P')));
}

}  // namespace
}  // namespace lw
