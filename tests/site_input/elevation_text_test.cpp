/*
 * Feeds small tab-separated texts to the elevation reader and checks what comes back through two
 * channels: the returned points and the lines passed to the log callback. Most tests write the
 * bytes to a file in a temporary directory and call read_elevation_text. The point-cap test calls
 * read_elevation_text_bytes instead, because there the cap is an argument and can be as small as
 * 2. Every call is expected to log one line, either a count or an error, and the failed flag has
 * to agree with it. A bad field keeps the points read before it, whereas bad UTF-8, too many
 * records, an oversized file or a missing one leave none.
 */
#include "site_input/elevation_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "support/test_support.h"

namespace lw {
namespace {

// One row of the table. The expected vectors go longitude, latitude, height, while a record in the
// bytes holds latitude first: "W\t1\t2\t3" is written here as {2}, {1}, {3}.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<double> lons, lats, alts;
  // The last log entry: the count, or the start of the failure entry.
  std::string log;
};

TEST(ElevationText, ReadsRecordsAsTheTableSays) {
  const std::string header = "type\tlatitude\tlongitude\taltitude (m)\n";
  const std::vector<Case> cases = {
      {"header only", header, {}, {}, {}, "Đã nạp 0 điểm từ file TXT."},
      {"header only, no line end", "type\tlatitude\tlongitude\taltitude (m)", {}, {}, {}, "Đã nạp 0 điểm từ file TXT."},
      {"two records, CRLF and extra fields",
       header + "W\t21.5\t105.25\t12.5\r\nW\t21.6\t105.3\t-3e1\textra\r\n",
       {105.25, 105.3}, {21.5, 21.6}, {12.5, -30.0}, "Đã nạp 2 điểm từ file TXT."},
      {"old Mac line ends and a byte-order mark", "\xEF\xBB\xBF" + std::string("h\rW\t1\t2\t3\rW\t4\t5\t6"),
       {2, 5}, {1, 4}, {3, 6}, "Đã nạp 2 điểm từ file TXT."},
      {"first line skipped even when numeric", "W\t9\t9\t9\nW\t1\t2\t3\n", {2}, {1}, {3},
       "Đã nạp 1 điểm từ file TXT."},
      {"blanks instead of tabs", header + "W 21.5 105.25 12.5\nW 21.6 105.3 13\n", {}, {}, {},
       "Đã nạp 0 điểm từ file TXT."},
      {"blank lines and short records skipped", header + "\n\nW\t1\t2\n   \nW\t1\t2\t3\n", {2}, {1}, {3},
       "Đã nạp 1 điểm từ file TXT."},
      // The first field is not read, so an empty one keeps the columns in place.
      {"empty first field", header + "\t21.5\t105.25\t12.5\n", {105.25}, {21.5}, {12.5},
       "Đã nạp 1 điểm từ file TXT."},
      {"blanks around numbers", header + "W\t 21.5 \t105.25 \t 7 \n", {105.25}, {21.5}, {7},
       "Đã nạp 1 điểm từ file TXT."},
      {"decimal comma stops the reading, earlier points stay",
       header + "W\t1\t2\t3\nW\t21,5\t105.25\t12.5\nW\t4\t5\t6\n", {2}, {1}, {3}, "LỖI đọc file TXT: "},
      {"a word as longitude", header + "W\t1\t2\t3\nW\t21.5\tabc\t12.5\n", {2}, {1}, {3}, "LỖI đọc file TXT: "},
      {"empty height field at the end", header + "W\t1\t2\t3\nW\t21.5\t105.25\t\n", {2}, {1}, {3},
       "LỖI đọc file TXT: "},
      // Numbers no point can carry are bad fields: the reader's error, no build.
      {"infinite height", header + "W\t1\t2\t3\nW\t21.5\t105.25\t1e400\n", {2}, {1}, {3}, "LỖI đọc file TXT: "},
      {"infinite latitude", header + "W\t1\t2\t3\nW\t-1e999\t105.25\t1\n", {2}, {1}, {3}, "LỖI đọc file TXT: "},
      {"latitude beyond the pole", header + "W\t1\t2\t3\nW\t90.5\t105.25\t1\n", {2}, {1}, {3},
       "LỖI đọc file TXT: "},
      {"longitude beyond 180", header + "W\t1\t2\t3\nW\t21\t-180.01\t1\n", {2}, {1}, {3}, "LỖI đọc file TXT: "},
      {"the limits themselves are taken", header + "W\t-90\t180\t1\nW\t90\t-180\t2\n", {180, -180}, {-90, 90},
       {1, 2}, "Đã nạp 2 điểm từ file TXT."},
      {"bad UTF-8 gives no point", header + "W\t1\t2\t3\nW\xC3\x28\t4\t5\t6\n", {}, {}, {}, "LỖI đọc file TXT: "},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const auto path = dir / "elev.txt";
    // Each case reuses the same path, so the file holds only the current row's bytes when it is
    // read.
    test::write_text(path, c.bytes);
    std::vector<std::string> log;
    ElevationPoints got = read_elevation_text(path.string(), [&](const std::string& t) { log.push_back(t); });
    SCOPED_TRACE(c.name);
    EXPECT_EQ(got.lons, c.lons);
    EXPECT_EQ(got.lats, c.lats);
    EXPECT_EQ(got.alts, c.alts);
    // Stops here if nothing was logged, since log[0] below would then be out of range.
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 can only match at the start, so this is a prefix test. Success rows
    // give the whole sentence, failure rows just its fixed beginning.
    EXPECT_EQ(log[0].rfind(c.log, 0), 0u) << log[0];
    // The expected flag is derived from the expected log text, so a row cannot ask for an error
    // line and a successful result at once.
    const bool failure = c.log.rfind("LỖI", 0) == 0;
    EXPECT_EQ(got.failed, failure);
    if (failure) {
      EXPECT_GT(log[0].size(), c.log.size());  // the reason follows
    }
  }
}

// One huge bad field is cut in the error text, so the log line stays short.
TEST(ElevationText, HugeBadFieldIsCutInTheMessage) {
  test::TempDir dir;
  const auto path = dir / "elev.txt";
  test::write_text(path, "h\nW\t1\t2\t3\nW\t1\t" + std::string(1 << 20, 'x') + "\t3\n");
  std::vector<std::string> log;
  ElevationPoints got = read_elevation_text(path.string(), [&](const std::string& t) { log.push_back(t); });
  EXPECT_TRUE(got.failed);
  EXPECT_EQ(got.alts, std::vector<double>{3});
  ASSERT_EQ(log.size(), 1u);
  // size() counts bytes, and accented letters and the ellipsis take two or three each, so the
  // limit is tighter than 250 characters.
  EXPECT_LT(log[0].size(), 250u);
  EXPECT_NE(log[0].find("dòng 3"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find(std::string(80, 'x') + "…"), std::string::npos) << log[0];
  EXPECT_LT(got.error.size(), 250u);
}

// More records than the point cap: refused before any is converted, naming
// the count and the cap; at the cap every record is read. Short lines do not
// count.
TEST(ElevationText, RecordsOverThePointCapAreRefusedBeforeReading) {
  // Six lines but three records: the header, the blank line and the line with only two numbers are
  // left out, while the last record counts without a line end.
  const std::string bytes = "h\nW\t1\t2\t3\n\nW\t1\t2\nW\t4\t5\t6\r\nW\t7\t8\t9";
  std::vector<std::string> log;
  const LogFn write_log = [&](const std::string& t) { log.push_back(t); };
  ElevationPoints over = read_elevation_text_bytes(bytes, write_log, 2);
  EXPECT_TRUE(over.failed);
  EXPECT_TRUE(over.alts.empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("LỖI đọc file TXT: file có 3 điểm cao độ, tối đa 2 điểm.", 0), 0u) << log[0];

  ElevationPoints at = read_elevation_text_bytes(bytes, write_log, 3);
  EXPECT_FALSE(at.failed);
  EXPECT_EQ(at.alts, (std::vector<double>{3, 6, 9}));
  // The log is shared by both calls, so back() is the second call's line.
  EXPECT_EQ(log.back(), "Đã nạp 3 điểm từ file TXT.");
}

// A file over the size cap is refused before it is read (a sparse file: it
// takes no room on the disk).
TEST(ElevationText, FileOverTheSizeCapIsRefused) {
  test::TempDir dir;
  const auto path = dir / "huge.txt";
  test::write_text(path, "h\nW\t1\t2\t3\n");
  // One byte past the cap is the smallest size to be refused. The file still begins with a valid
  // record, so the empty result below shows that it was not used.
  fs::resize_file(path, kMaxInputFileBytes + 1);
  std::vector<std::string> log;
  ElevationPoints got = read_elevation_text(path.string(), [&](const std::string& t) { log.push_back(t); });
  EXPECT_TRUE(got.failed);
  EXPECT_TRUE(got.alts.empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("quá lớn"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("1 GiB"), std::string::npos) << log[0];
}

// An exception leaving the reader would fail this test, so a missing file has to come back as a
// failed result with a logged reason.
TEST(ElevationText, MissingFileIsLoggedNotThrown) {
  test::TempDir dir;
  std::vector<std::string> log;
  ElevationPoints got =
      read_elevation_text((dir / "none.txt").string(), [&](const std::string& t) { log.push_back(t); });
  EXPECT_TRUE(got.failed);
  EXPECT_TRUE(got.alts.empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("LỖI đọc file TXT: ", 0), 0u);
}

}  // namespace
}  // namespace lw
