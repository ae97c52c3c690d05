/*
 * Turns the raw texts of three dialogs into parameter records, or into the refusal the dialog
 * shows. Parsing comes first for the whole list, so a missing entry or one bad number gives the
 * plain "enter numbers" refusal before any range is tested. The range tests then work on finite
 * values, and a record is returned only when they all pass.
 */
#include "pipeline/param_values.h"

#include <cmath>
#include <optional>

#include "common/numbers.h"

namespace lw {

namespace {

// Texts from `first` on read as finite numbers, or nothing at the first that
// is not one.
std::optional<std::vector<double>> read_numbers(const std::vector<std::string>& texts, std::size_t first,
                                                std::size_t count) {
  // A list of the wrong length is refused like a bad text, so callers may index the result, and
  // the texts before `first`, without further checks.
  if (texts.size() != first + count) return std::nullopt;
  std::vector<double> values;
  values.reserve(count);
  for (std::size_t i = first; i < texts.size(); ++i) {
    const auto v = parse_strict_number(texts[i]);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    values.push_back(*v);
  }
  return values;
}

}  // namespace

std::variant<TerraceParams, ValueRefusal> terrace_params_from(const std::vector<std::string>& texts) {
  const auto v = read_numbers(texts, 0, 4);
  if (!v) return ValueRefusal{"Lỗi nhập liệu", "Vui lòng chỉ nhập số (ví dụ: 3.0)"};
  const TerraceParams p{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
  // Both ends of the angle range are excluded: 89.9 passes, 0 and 90 do not. The fourth value may
  // be any finite number, negative ones included.
  if (!(p.w_bench > 0.0) || !(p.w_slope_target > 0.0) || !(p.angle_target > 0.0 && p.angle_target < 90.0))
    return ValueRefusal{"Lỗi nhập liệu",
                        "Bề rộng băng và bề rộng Taluy phải lớn hơn 0; góc nghiêng Taluy phải lớn hơn 0 "
                        "và nhỏ hơn 90 độ."};
  return p;
}

std::variant<ContourParams, ValueRefusal> contour_params_from(const std::vector<std::string>& texts) {
  const auto v = read_numbers(texts, 0, 2);
  if (!v) return ValueRefusal{"Lỗi", "Vui lòng nhập số hợp lệ!"};
  const ContourParams p{(*v)[0], (*v)[1]};
  // A ratio of 0.4 passes; 0 and 1 are both refused.
  if (!(p.interval > 0.0) || !(p.ratio > 0.0 && p.ratio < 1.0))
    return ValueRefusal{"Lỗi", "Khoảng cách tầng phải lớn hơn 0; tỷ lệ băng phẳng phải lớn hơn 0 và nhỏ hơn 1."};
  return p;
}

std::variant<PlantingRowParams, ValueRefusal> planting_params_from(const std::vector<std::string>& texts,
                                                                   const std::string& kml_color) {
  // Entry 0 is free text, so parsing starts at 1 and value i comes from text i + 1: (*v)[4] is
  // texts[5].
  const auto v = read_numbers(texts, 1, 9);
  if (!v) return ValueRefusal{"Lỗi", "Vui lòng nhập số hợp lệ"};
  PlantingRowParams p;
  p.plant = texts[0];
  p.angle = (*v)[0];
  p.bed_width = (*v)[1];
  p.center_dist = (*v)[2];
  p.row_spacing = (*v)[3];
  p.plant_spacing = (*v)[4];
  p.edge_margin = (*v)[5];
  p.offset_border = (*v)[6];
  p.first_row_dist = (*v)[7];
  p.kml_width = (*v)[8];
  p.kml_color = kml_color;
  // The layout steps by these spacings and divides by them; the border
  // offset shrinks the plot, never grows it.
  if (!(p.row_spacing > 0.0) || !(p.plant_spacing > 0.0) || !(p.kml_width > 0.0) ||
      (p.has_beds() && !(p.center_dist > 0.0)) || !(p.offset_border >= 0.0))
    return ValueRefusal{"Lỗi",
                        "Khoảng cách Hàng - Hàng, Tim - Tim luống, cây - cây và độ dày nét vẽ phải lớn hơn 0; "
                        "khoảng cách lùi biên không được âm."};
  // The first row stands inside the border offset, never outside it.
  if (p.first_row_dist < 0.0)
    return ValueRefusal{"Lỗi", "Khoảng cách hàng đầu tiên cách mép lô không được âm: hãy nhập 0 hoặc một số dương."};
  // The range is half open: 360 is accepted, -360 is not.
  if (!(p.angle > -360.0 && p.angle <= 360.0))
    return ValueRefusal{"Lỗi", "Hướng hàng phải lớn hơn -360 và không quá 360 độ (ví dụ: 0, 45, -30)."};
  // Without beds the typed centre distance escaped the test above, so it is replaced here: bed
  // width 0, centre distance 0 and row spacing 1.5 give a centre distance of 1.5.
  if (!p.has_beds()) {
    p.center_dist = p.row_spacing;
    p.edge_margin = 0.0;
  }
  return p;
}

}  // namespace lw
