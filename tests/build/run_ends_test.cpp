// How a whole run ends: cancels, refusals and failures.
#include <gtest/gtest.h>

#include "build/worker.h"
#include "common/files.h"
#include "support/run_fixtures.h"
#include "support/scripted_window.h"
#include "support/test_support.h"

namespace lw {
namespace {

struct EndCase {
  // nullopt stands for a cancelled question.
  std::optional<std::string> epsg;
  std::vector<std::string> expected;  // kind|text prefix, in order
};

TEST(RunEndsTest, CoordinateQuestionEnds) {
  const std::vector<EndCase> cases = {
      {std::nullopt, {"done|Hủy bỏ: Người dùng không nhập mã EPSG."}},
      // A code typed with its own prefix is refused before PROJ sees it.
      {"EPSG:3405", {"log|Sử dụng mã EPSG: EPSG:3405", "error|Lỗi luồng phụ: Mã EPSG không hợp lệ"}},
      {"999999", {"log|Sử dụng mã EPSG: 999999", "error|Lỗi luồng phụ: "}},
  };
  // Each case gets its own folder and window, so messages and files from one run cannot count
  // towards the next.
  for (const auto& c : cases) {
    test::TempDir dir;
    test::ScriptedWindow w;
    w.text_answers = {c.epsg};
    worker_build_3d(w, test::make_request("line",
                                          {test::line_feature("T", {{105.8, 21.0}, {105.81, 21.0}})},
                                          path_to_utf8(dir.path())));
    auto msgs = w.log_queue.take_all();
    // The count is checked first, which rules out extra messages and keeps the indexing below
    // within both lists.
    ASSERT_EQ(msgs.size(), c.expected.size()) << c.epsg.value_or("(cancel)");
    for (size_t i = 0; i < msgs.size(); ++i)
      EXPECT_EQ((msgs[i].kind + "|" + msgs[i].text).rfind(c.expected[i], 0), 0u) << msgs[i].text;
    // A run that ends at this question must not leave anything in the output folder.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // The coordinate question is the one call the window received, so nothing further was asked or
    // shown.
    EXPECT_TRUE(w.calls.size() == 1 && w.calls[0].what == "ask_text");
  }
}

TEST(RunEndsTest, BadRequestFailsThroughOuterHandler) {
  test::ScriptedWindow w;
  auto req = test::make_request("line", {test::point_feature("P", 105.8, 21.0)}, "/nonexistent");
  // The request holds a single feature, so index 3 points past the end of the list.
  req.idx = 3;
  worker_build_3d(w, req);
  auto msgs = w.log_queue.take_all();
  // One error and no log line, together with the empty call list below, show that the run failed
  // before it asked for a coordinate code.
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].kind, "error");
  EXPECT_EQ(msgs[0].text.rfind("Lỗi luồng phụ: ", 0), 0u);
  EXPECT_TRUE(w.calls.empty());
}

}  // namespace
}  // namespace lw
