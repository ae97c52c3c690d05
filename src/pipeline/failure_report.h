#pragma once
// The readable report of a failure that an inner handler of a build run
// shows: what failed and for which feature, then, on its own line, why and
// what to do, in plain words (never a trace or a library's exception text).
#include <exception>
#include <string>

namespace lw {

// `what_failed` + "\nNguyên nhân: " + failure_text(e). `what_failed` names
// the work and the feature in the planner's words, e.g. "Không cắt được
// băng thích ứng cho Lô A.".
std::string failure_report(const std::exception& e, const std::string& what_failed);

}  // namespace lw
