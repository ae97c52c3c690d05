#pragma once
// Local clock time as text, in strftime notation.
#include <ctime>
#include <string>

namespace lw {

std::string format_local_time(std::time_t t, const char* format);

}  // namespace lw
