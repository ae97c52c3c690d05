#include "common/files.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "support/test_support.h"

namespace lw {
namespace {

TEST(Files, AtomicWriteLeavesOnlyTheFinishedFile) {
  test::TempDir dir;
  const fs::path target = dir / "Rải điểm.txt";
  write_file_atomic(target, "first");
  write_file_atomic(target, "second");
  EXPECT_EQ(read_file_bytes(target), "second");
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Files, AtomicWriteFailsLoudlyIntoAMissingFolder) {
  test::TempDir dir;
  EXPECT_THROW(write_file_atomic(dir / "no/such/folder/x.txt", "x"), std::runtime_error);
}

TEST(Files, StreamedAtomicWriteLeavesNothingWhenTheWriterFails) {
  test::TempDir dir;
  const fs::path target = dir / "bản vẽ.dxf";
  write_file_atomic_stream(target, [](std::ostream& out) { out << "old"; });
  EXPECT_THROW(write_file_atomic_stream(target,
                                        [](std::ostream& out) {
                                          out << "half";
                                          throw std::invalid_argument("bad value");
                                        }),
               std::invalid_argument);
  EXPECT_EQ(read_file_bytes(target), "old");
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Files, UniquePathNeverNamesAnExistingFile) {
  test::TempDir dir;
  const fs::path p = dir / "a.kml";
  EXPECT_EQ(unique_path(p), p);
  write_file_atomic(p, "1");
  EXPECT_EQ(unique_path(p), dir / "a_2.kml");
  write_file_atomic(dir / "a_2.kml", "2");
  EXPECT_EQ(unique_path(p), dir / "a_3.kml");
}

TEST(Files, CsvQuotesOnlyWhenNeeded) {
  EXPECT_EQ(csv_field("plain"), "plain");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csv_field("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(csv_record({"1", "", "Lô A, B", "0.5 ha"}), "1,,\"Lô A, B\",0.5 ha\r\n");
  EXPECT_EQ(csv_safe_text("=SUM(A1)"), "'=SUM(A1)");
  EXPECT_EQ(csv_safe_text("-5"), "'-5");
  EXPECT_EQ(csv_safe_text("Lô 1"), "Lô 1");
}

}  // namespace
}  // namespace lw
