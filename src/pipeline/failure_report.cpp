/*
 * Joins the caller's sentence with the exception's cause.
 */
#include "pipeline/failure_report.h"

#include "common/failure_text.h"

namespace lw {

// An empty `what_failed` still leaves a blank first line.
std::string failure_report(const std::exception& e, const std::string& what_failed) {
  return what_failed + "\nNguyên nhân: " + failure_text(e);
}

}  // namespace lw
