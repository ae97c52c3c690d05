#include "drawing/names.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(Names, RemoveVietnameseAccents) {
  const std::pair<const char*, const char*> cases[] = {
      {"Đồi chè", "DOI CHE"},
      {"Lô số 5", "LO SO 5"},
      {"Đường", "DUONG"},
      {"đ Đ ơ ư ắ ặ ỹ", "D D O U A A Y"},
      {"ABC-1", "ABC-1"},
      {"abc", "ABC"},
      {"Mốc_00 cổng", "MOC_00 CONG"},
      {"Lô 5: 1.2 ha", "LO 5: 1.2 HA"},
      {"Lo\xCC\x82", "LO"},    // decomposed input: combining circumflex dropped
      {"straße", "STRASSE"},  // full upper-case mapping
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(remove_vietnamese_accents(in), want) << in;
}

TEST(Names, CleanFeatureName) {
  const std::pair<const char*, const char*> cases[] = {
      {" Đồi (2) ", "Đồi_2"},
      {" Lô  A-1 ", "Lô__A1"},
      {"***", ""},
      {"----", ""},
      {"Already_Clean_01", "Already_Clean_01"},
      {"_edge_", "_edge_"},
      {"tab\there\nnewline", "tabherenewline"},
      {"Lô Ⅻ ²½", "Lô_Ⅻ_²½"},        // numeric characters other than digits are kept
      {"Lo\xCC\x82 1", "Lo_1"},      // a combining mark is dropped
      {"  ", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(clean_feature_name(in), want) << in;
}

TEST(Names, PlanLengthIgnoresHeights) {
  EXPECT_EQ(plan_length(XYList{}), 0.0);
  EXPECT_EQ(plan_length(XYList{{3, 4}}), 0.0);
  EXPECT_EQ(plan_length(XYList{{0, 0}, {3, 4}}), 5.0);
  EXPECT_EQ(plan_length(XYZList{{0, 0, 10}, {3, 4, 50}}), 5.0);
  EXPECT_EQ(plan_length(XYList{{0, 0}, {3, 4}, {3, 0}}), 9.0);
  // A ring counts its closing edge only when the closing point is listed.
  EXPECT_EQ(plan_length(XYList{{0, 0}, {1, 0}, {1, 1}, {0, 1}}), 3.0);
  EXPECT_EQ(plan_length(XYList{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}), 4.0);
}

TEST(Names, SplitSegmentsCutsOnlyAboveTheThreshold) {
  using Pieces = std::vector<XYZList>;
  EXPECT_EQ(split_segments(XYZList{}), (Pieces{XYZList{}}));
  EXPECT_EQ(split_segments(XYZList{{1, 2, 3}}), (Pieces{XYZList{{1, 2, 3}}}));
  // Gaps of exactly 5.0 do not cut.
  const XYZList even = {{0, 0, 0}, {5, 0, 1}, {10, 0, 2}};
  EXPECT_EQ(split_segments(even), (Pieces{even}));
  // 5.01 does: the first piece holds one point.
  EXPECT_EQ(split_segments(XYZList{{0, 0, 0}, {5.01, 0, 0}, {6, 0, 0}}),
            (Pieces{{{0, 0, 0}}, {{5.01, 0, 0}, {6, 0, 0}}}));
  // The smallest step above 5.0 cuts too; a diagonal gap of 5 (3-4-5) does not.
  EXPECT_EQ(split_segments(XYZList{{0, 0, 0}, {std::nextafter(5.0, 6.0), 0, 0}}).size(), 2u);
  EXPECT_EQ(split_segments(XYZList{{0, 0, 0}, {3, 4, 0}}).size(), 1u);
  // Same plan position, different heights: one piece.
  EXPECT_EQ(split_segments(XYZList{{1, 1, 0}, {1, 1, 100}}).size(), 1u);
  // Another threshold, and a piece at the end.
  EXPECT_EQ(split_segments(XYList{{0, 0}, {1, 0}, {3, 0}, {3.5, 0}, {10, 0}}, 1.0),
            (std::vector<XYList>{{{0, 0}, {1, 0}}, {{3, 0}, {3.5, 0}}, {{10, 0}}}));
}

}  // namespace
}  // namespace lw
