/*
 * Checks how a caught exception becomes two texts: plain words for the user and a technical detail
 * for the log. Each table entry throws one kind of failure, which is caught as std::exception, so
 * the wording has to come from the object's real type or its message. Both texts must then be free
 * of type names.
 */
#include "common/failure_text.h"

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/geos.h"
#include "terrain/terrain_grid.h"

namespace lw {
namespace {

// What a planner may read: no type name, no trace.
void expect_plain(const std::string& text) {
  for (const char* bad : {"std::", "Error:", "Exception", "Traceback", "bad_alloc"})
    EXPECT_EQ(text.find(bad), std::string::npos) << bad << " in: " << text;
}

TEST(FailureText, PlainWordsForEachKindOfFailure) {
  struct Case {
    // Names the case in failure output only.
    const char* what;
    std::function<void()> raise;
    std::string text_starts;  // the plain words begin so
    std::string detail;       // the log's technical detail
  };
  // An empty detail means the plain words already say everything. Where a detail is expected, type
  // names are cut out of it: "IllegalArgumentException: " vanishes from the middle of the geometry
  // message, and ": std::bad_alloc" from the end of the last one.
  const Case cases[] = {
      // Our own messages are already the planner's words.
      {"own", [] { throw TerrainError("lưới cao độ quá lớn"); }, "lưới cao độ quá lớn", ""},
      {"own ring", [] { throw RingTooShortError(1); }, "đường bao chỉ có 1", ""},
      {"memory", [] { throw std::bad_alloc(); }, "không đủ bộ nhớ để làm xong phần việc này. Hãy đóng bớt", ""},
      {"memory, array", [] { throw std::bad_array_new_length(); }, "không đủ bộ nhớ", ""},
      {"geometry library",
       [] { throw GeosError("polygon: IllegalArgumentException: Invalid number of points in LinearRing found 2"); },
       "lỗi tính toán hình học", "polygon: Invalid number of points in LinearRing found 2"},
      {"file system",
       [] {
         throw std::filesystem::filesystem_error("cannot create directory", path_from_utf8("/dự án/Lô 1"),
                                                 std::make_error_code(std::errc::permission_denied));
       },
       "không đọc hoặc ghi được tệp hay thư mục \"/dự án/Lô 1\". Hãy kiểm tra", "Permission denied"},
      {"library, English", [] { throw std::logic_error("unscripted route picking"); },
       "lỗi trong chương trình", "unscripted route picking"},
      {"Vietnamese around a type name", [] { throw std::runtime_error("Không ghép được: std::bad_alloc"); },
       "lỗi trong chương trình", "Không ghép được"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.raise();
      // FAIL returns from the whole test, so the cases after this one would not run.
      FAIL() << "nothing thrown";
    } catch (const std::exception& e) {
      const std::string text = failure_text(e);
      // Only the opening is compared, leaving the advice that follows free to change; the detail
      // below must match in full.
      EXPECT_TRUE(text.starts_with(c.text_starts)) << text;
      EXPECT_EQ(failure_detail(e), c.detail);
      expect_plain(text);
      expect_plain(failure_detail(e));
    }
  }
}

}  // namespace
}  // namespace lw
