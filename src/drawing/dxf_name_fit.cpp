/*
 * Turns `room` into the length limit that fit_name applies.
 */
#include "drawing/dxf_name_fit.h"

#include "common/name_fit.h"

namespace lw {

std::string fit_dxf_name(std::string_view prefix, std::string_view middle, std::string_view suffix,
                         std::size_t room) {
  // Unsigned subtraction would wrap for a `room` above 255.
  const std::size_t limit = room < kMaxDxfNameLength ? kMaxDxfNameLength - room : 0;
  return fit_name(prefix, middle, suffix, limit, NameMeasure::code_points);
}

}  // namespace lw
