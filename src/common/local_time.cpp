/*
 * Formats a timestamp as local time; text over 63 bytes does not fit and comes back empty.
 */
#include "common/local_time.h"

namespace lw {

std::string format_local_time(std::time_t t, const char* format) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace lw
