// The values typed into the parameter dialogs: whatever the texts, the checks
// either refuse with a warning or give parameters the build can use
// (positive spacings, angles in range, finite numbers), never anything else.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_check.h"
#include "pipeline/param_values.h"

namespace {

// The input's lines after its first byte, which picks the dialog.
std::vector<std::string> lines(const std::uint8_t* data, std::size_t size) {
  // Starts with one empty text, so the result is never empty and n line feeds give n + 1 texts:
  // "a\n\nb" after the first byte gives "a", "" and "b".
  std::vector<std::string> out(1);
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == '\n')
      out.emplace_back();
    else
      out.back().push_back(static_cast<char>(data[i]));
  }
  return out;
}

template <class T>
void check_refusal(const std::variant<T, lw::ValueRefusal>& v) {
  // Does nothing for accepted values; a refusal must carry both a title and a text to show.
  if (const auto* r = std::get_if<lw::ValueRefusal>(&v)) FUZZ_CHECK(!r->title.empty() && !r->text.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The switch reads data[0], so an empty input has to leave first.
  if (size == 0) return 0;
  const std::vector<std::string> texts = lines(data, size);
  // The digits work as selectors in hand-written inputs: '0' is 48, and 48 % 3 is 0, '1' gives 1
  // and '2' gives 2.
  switch (data[0] % 3) {
    case 0: {
      const auto v = lw::terrace_params_from(texts);
      check_refusal(v);
      if (const auto* p = std::get_if<lw::TerraceParams>(&v)) {
        // Any other number of lines must have ended in a refusal.
        FUZZ_CHECK(texts.size() == 4);
        FUZZ_CHECK(std::isfinite(p->w_bench) && p->w_bench > 0.0);
        FUZZ_CHECK(std::isfinite(p->w_slope_target) && p->w_slope_target > 0.0);
        // Both ends are excluded. NaN fails every comparison, so no separate isfinite is needed.
        FUZZ_CHECK(p->angle_target > 0.0 && p->angle_target < 90.0);
        FUZZ_CHECK(std::isfinite(p->z_offset));
      }
      break;
    }
    case 1: {
      const auto v = lw::contour_params_from(texts);
      check_refusal(v);
      if (const auto* p = std::get_if<lw::ContourParams>(&v)) {
        FUZZ_CHECK(texts.size() == 2);
        FUZZ_CHECK(std::isfinite(p->interval) && p->interval > 0.0);
        FUZZ_CHECK(p->ratio > 0.0 && p->ratio < 1.0);
      }
      break;
    }
    default: {
      const auto v = lw::planting_params_from(texts, "#00FF00");
      check_refusal(v);
      if (const auto* p = std::get_if<lw::PlantingRowParams>(&v)) {
        FUZZ_CHECK(texts.size() == 10);
        // The plant name must come through byte for byte, without trimming.
        FUZZ_CHECK(p->plant == texts[0]);
        // The sign checks below would let infinity through, so finiteness is checked first.
        for (double x : {p->angle, p->bed_width, p->center_dist, p->row_spacing, p->plant_spacing, p->edge_margin,
                         p->offset_border, p->first_row_dist, p->kml_width})
          FUZZ_CHECK(std::isfinite(x));
        // Half open: 360 may stay, -360 may not.
        FUZZ_CHECK(p->angle > -360.0 && p->angle <= 360.0);
        FUZZ_CHECK(p->row_spacing > 0.0 && p->plant_spacing > 0.0 && p->kml_width > 0.0);
        FUZZ_CHECK(p->center_dist > 0.0);
        // Zero is allowed for these two, unlike the spacings above.
        FUZZ_CHECK(p->offset_border >= 0.0 && p->first_row_dist >= 0.0);
        // Without beds the centre distance must be the very same double as the row spacing, hence
        // the exact comparison.
        if (!p->has_beds()) FUZZ_CHECK(p->center_dist == p->row_spacing && p->edge_margin == 0.0);
      }
      break;
    }
  }
  return 0;
}
