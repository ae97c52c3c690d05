/*
 * Checks that big buffers are placed for huge pages and still behave like ordinary vectors.
 * Placement is judged from outside, by the address of the data and by what Linux reports for the
 * mapping that holds it. The vector test works around the size threshold, where the way memory is
 * obtained may change.
 */
#include "common/big_buffer.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "site_input/grid_filters.h"

namespace lw {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// "THPeligible" of the mapping holding `p` in /proc/self/smaps: "1" when
// the kernel may back it with huge pages; empty when not found.
std::string thp_eligible(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto addr = reinterpret_cast<std::uintptr_t>(p);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::istringstream head(line);
    // Only a mapping's header line parses as two hex numbers joined by a dash. A field such as
    // "AnonHugePages:" gives A, then 'n' in place of the dash, and fails.
    if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
      // The upper address of a mapping is exclusive.
      inside = lo <= addr && addr < hi;
      continue;
    }
    if (inside && line.rfind("THPeligible:", 0) == 0) return line.substr(line.find_last_of(" \t") + 1);
  }
  return {};
}

bool huge_pages_offered() {
  std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string mode;
  std::getline(f, mode);
  // The kernel puts the active mode in brackets, as in "always [madvise] never". A file that
  // cannot be read leaves mode empty and counts as not offered.
  return !mode.empty() && mode.find("[never]") == std::string::npos;
}

TEST(BigBuffer, LargeGridsStartOnAHugePageAndAskForHugePages) {
  const Grid g(2000, 2000, 1.0);  // 32 MB
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g.values.data()) % kHugePage, 0u);
#if defined(__linux__)
  if (!huge_pages_offered()) GTEST_SKIP() << "transparent huge pages are off on this system";
  EXPECT_EQ(thp_eligible(g.values.data()), "1");
#endif
}

TEST(BigBuffer, BehavesAsAVectorOnBothSidesOfTheThreshold) {
  const std::size_t edge = kBigBufferBytes / sizeof(double);
  for (std::size_t n : {std::size_t{0}, std::size_t{10}, edge - 1, edge, edge + 1}) {
    BigVector<double> v(n, 2.5);  // a value asked for is written
    for (double x : v) ASSERT_EQ(x, 2.5) << n;
    v.push_back(7.0);  // growth keeps the values
    // Adding another edge elements takes even the smallest vector past the threshold, so the old
    // values must survive the move.
    v.resize(v.size() + edge, 0.0);
    ASSERT_EQ(v.size(), n + 1 + edge);
    EXPECT_EQ(v[n], 7.0) << n;
    // For n = 0 there is no earlier element, and n - 1 would wrap around.
    if (n > 0) EXPECT_EQ(v[n - 1], 2.5) << n;
    EXPECT_EQ(v.back(), 0.0) << n;
    BigVector<double> copy = v;
    EXPECT_EQ(copy, v) << n;
  }
}

}  // namespace
}  // namespace lw
