#include "common/files.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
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

// A streamed file under a free name: beside what stands there, never over
// it; a writer that fails leaves no file and no temporary.
TEST(Files, StreamedUniqueWriteTakesAFreeNameAndLeavesNothingOnFailure) {
  test::TempDir dir;
  const fs::path desired = dir / "bản đồ.kml";
  write_file_atomic(desired, "the user's");
  auto big = [](std::ostream& out) {
    for (int k = 0; k < 100000; ++k) out << "<Placemark>" << k << "</Placemark>\n";
  };
  const fs::path written = write_file_unique_stream(desired, big);
  EXPECT_EQ(written, dir / "bản đồ_2.kml");
  std::ostringstream expected;
  big(expected);
  EXPECT_EQ(read_file_bytes(written), expected.str());
  EXPECT_EQ(read_file_bytes(desired), "the user's");
  EXPECT_THROW(write_file_unique_stream(desired,
                                        [](std::ostream& out) {
                                          out << "half";
                                          throw std::invalid_argument("bad value");
                                        }),
               std::invalid_argument);
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2);
}

#ifndef _WIN32
// The temporary file is created exclusively: an entry already standing under
// its name (a link planted to redirect the write, or any file) is refused and
// left as it was.
TEST(Files, TemporaryFileIsNeverAnExistingEntryOrALink) {
  test::TempDir dir;
  const fs::path victim = dir / "victim.txt";
  write_file_atomic(victim, "keep");
  const fs::path link = dir / ".out.txt.link.tmp";
  fs::create_symlink(victim, link);
  EXPECT_THROW(write_via_temp(link, dir / "out.txt", "new", true), std::runtime_error);
  EXPECT_EQ(read_file_bytes(victim), "keep");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
  const fs::path taken = dir / ".out.txt.taken.tmp";
  write_file_atomic(taken, "other");
  EXPECT_THROW(write_via_temp(taken, dir / "out.txt", "new", true), std::runtime_error);
  EXPECT_EQ(read_file_bytes(taken), "other");
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
}
#endif

// Where a name must not replace anything, the final step itself refuses, so
// a file that appeared after the name was chosen survives.
TEST(Files, NewFileNeverReplacesWhatAppearedMeanwhile) {
  test::TempDir dir;
  const fs::path desired = dir / "điểm.kml";
  const fs::path chosen = unique_path(desired);
  ASSERT_EQ(chosen, desired);
  write_file_atomic(chosen, "the user's");  // appears between the check and the write
  EXPECT_THROW(write_file_new(chosen, "ours"), FileExistsError);
  EXPECT_EQ(read_file_bytes(chosen), "the user's");
  EXPECT_EQ(write_file_unique(desired, "ours"), dir / "điểm_2.kml");
  EXPECT_EQ(read_file_bytes(dir / "điểm_2.kml"), "ours");
  EXPECT_EQ(read_file_bytes(desired), "the user's");
#ifndef _WIN32
  // A dangling link is an existing name too: neither followed nor replaced.
  fs::create_symlink(dir / "nowhere", dir / "link.kml");
  EXPECT_THROW(write_file_new(dir / "link.kml", "x"), FileExistsError);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(write_file_unique(dir / "link.kml", "x"), dir / "link_2.kml");
#endif
  int temporaries = 0;
  for (auto& e : fs::directory_iterator(dir.path())) temporaries += e.path().extension() == ".tmp";
  EXPECT_EQ(temporaries, 0);
}

TEST(Files, ReadingStopsAtTheSizeCap) {
  test::TempDir dir;
  const fs::path p = dir / "a.txt";
  write_file_atomic(p, std::string(100, 'a'));
  EXPECT_EQ(read_file_bytes(p, 100).size(), 100u);
  try {
    read_file_bytes(p, 99);
    FAIL() << "read past the cap";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("quá lớn"), std::string::npos) << e.what();
  }
#ifndef _WIN32
  // No size known beforehand: the reading itself stops at the cap.
  EXPECT_THROW(read_file_bytes("/dev/zero", std::uintmax_t{1} << 20), std::runtime_error);
#endif
  EXPECT_EQ(size_text(kMaxInputFileBytes), "1 GiB");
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
  // Cells a spreadsheet would run (a leading tab or carriage return is
  // dropped by some on import, leaving what follows as the cell) get an
  // apostrophe; the same signs further in do not.
  const std::vector<std::pair<std::string, std::string>> cells = {
      {"=SUM(A1)", "'=SUM(A1)"}, {"-5", "'-5"},         {"+1", "'+1"},       {"@A1", "'@A1"},
      {"\t=1+1", "'\t=1+1"},     {"\r=1+1", "'\r=1+1"}, {"Lô 1", "Lô 1"},    {"a\t=1", "a\t=1"},
      {"Lô\r", "Lô\r"},          {"", ""},
  };
  for (const auto& [cell, want] : cells) EXPECT_EQ(csv_safe_text(cell), want) << cell;
}

}  // namespace
}  // namespace lw
