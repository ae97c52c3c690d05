#pragma once
// The readable report of a failure that an inner handler of a build run
// shows: where the work failed, then the error's kind and message, over
// several lines.
#include <exception>
#include <string>

namespace lw {

// "Traceback (most recent call last):\n  " + where + "\n" + kind + ": " +
// message; the kind is a plain name ("TerrainError", "GeosError",
// "ValueError", ...), never a compiler's type name.
std::string failure_report(const std::exception& e, const std::string& where);

}  // namespace lw
