#include "pipeline/failure_report.h"

#include <new>
#include <stdexcept>

#include "common/geos.h"
#include "terrain/terrain_grid.h"

namespace lw {

namespace {

std::string error_kind(const std::exception& e) {
  if (dynamic_cast<const TerrainError*>(&e)) return "TerrainError";
  if (dynamic_cast<const GeosError*>(&e)) return "GeosError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "ValueError";
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "MemoryError";
  if (dynamic_cast<const std::runtime_error*>(&e)) return "RuntimeError";
  return "Exception";
}

}  // namespace

std::string failure_report(const std::exception& e, const std::string& where) {
  return "Traceback (most recent call last):\n  " + where + "\n" + error_kind(e) + ": " + e.what();
}

}  // namespace lw
