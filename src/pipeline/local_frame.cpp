#include "pipeline/local_frame.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "drawing/names.h"
#include "common/numbers.h"
#include "common/text_excerpt.h"

namespace lw {

namespace {

// The code in the planner's answer: digits, optionally behind "EPSG" in any
// case with a colon or blanks between ("EPSG:32632", "epsg 32632"). Nothing
// for any other text (a PROJ string, a path, letters).
std::optional<std::string> epsg_code(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.size() > 4) {
    std::string head(text.substr(0, 4));
    for (char& c : head)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (head == "EPSG") {
      text.remove_prefix(4);
      while (!text.empty() && (blank(text.front()) || text.front() == ':')) text.remove_prefix(1);
    }
  }
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::string(text);
}

// A system that does not measure in metres would lay the site out in
// degrees or feet: every area "0.00 m2", no planting row on a 25 ha plot.
// Refused before any work, naming the code and what to type instead.
std::string non_metric_refusal(const Transformers& t) {
  const std::string& unit = t.axis_unit();
  std::string what;
  if (t.geographic())
    what = "đo tọa độ bằng độ (kinh độ, vĩ độ), không phải mét";
  else if (unit == "metre")
    what = "không phải hệ tọa độ phẳng (hệ chiếu)";
  else if (unit.find("foot") != std::string::npos || unit.find("feet") != std::string::npos)
    what = "đo tọa độ bằng feet (" + unit + "), không phải mét";
  else
    what = "đo tọa độ bằng " + (unit.empty() ? std::string("một đơn vị khác") : unit) + ", không phải mét";
  const std::string name = t.crs_name().empty() ? std::string() : " (" + text_excerpt(t.crs_name()) + ")";
  return "Mã EPSG " + t.epsg() + name + " " + what +
         ": chiều dài, diện tích và hàng trồng sẽ tính sai. Hãy chạy lại và nhập mã EPSG của một hệ tọa độ phẳng "
         "(hệ chiếu) đo bằng mét, ví dụ VN-2000 (9210, 3405) hoặc UTM (32648 cho múi 48N).";
}

// A valid code of the wrong zone or hemisphere projects the site without
// complaint, far from where the system is meant for: one warning naming the
// code and its area when any vertex of the site lies outside that area.
void warn_site_outside_area_of_use(RunContext& run) {
  const std::optional<AreaOfUse>& area = run.transformers->area_of_use();
  if (!area) return;
  bool outside = false;
  for (const KmlFeature& f : run.features()) {
    const size_t n = f.kind == GeomKind::Point ? std::min<size_t>(f.coords.size(), 1) : f.coords.size();
    for (size_t i = 0; i < n && !outside; ++i) outside = !area->holds(f.coords[i].x, f.coords[i].y);
    if (outside) break;
  }
  if (!outside) return;
  std::string name = area->name;
  if (!name.empty()) name += name.back() == '.' ? " " : ". ";
  run.log("Cảnh báo: khu đất nằm ngoài vùng sử dụng của hệ tọa độ EPSG:" + run.epsg + " (" + name + "Kinh độ " +
          num_text(area->west) + "° đến " + num_text(area->east) + "°, vĩ độ " + num_text(area->south) + "° đến " +
          num_text(area->north) +
          "°). Mã EPSG này có thể không hợp với khu đất (ví dụ múi chiếu của bán cầu nam cho khu đất ở bán cầu "
          "bắc): hãy kiểm tra lại, nếu sai thì chạy lại với mã đúng.");
}

}  // namespace

GeomPtr feature_geometry_lonlat(const GeosContext& geos, const KmlFeature& f) {
  switch (f.kind) {
    case GeomKind::Point:
      if (f.coords.empty()) return geos.from_wkt("POINT EMPTY");
      return geos.point(f.coords.front().x, f.coords.front().y);
    case GeomKind::LineString: return geos.line(f.coords);
    case GeomKind::Polygon: return geos.polygon(f.coords, f.holes);
  }
  throw std::logic_error("unknown geometry kind");
}

std::vector<XYList> feature_holes_in_frame(const RunContext& run, const KmlFeature& f) {
  std::vector<XYList> out;
  out.reserve(f.holes.size());
  for (const XYList& hole : f.holes) {
    XYList& ring = out.emplace_back();
    ring.reserve(hole.size());
    for (const XY& v : hole) ring.push_back(run.tr(v));
  }
  return out;
}

StepEnd build_local_frame(RunContext& run) {
  std::optional<std::string> answer =
      run.window.ask_text("Hệ tọa độ", "Chọn hoặc nhập mã EPSG:", {"9210", "3405", "4326"});
  if (!answer) {
    run.done("Hủy bỏ: Người dùng không nhập mã EPSG.");
    return StepEnd::end_run;
  }
  // Only a code of digits goes on to the projection library: any other text
  // (a PROJ string, a path) is refused. "EPSG:32632" is the code 32632.
  const std::optional<std::string> code = epsg_code(*answer);
  run.epsg = code.value_or(*answer);
  run.log("Sử dụng mã EPSG: " + text_excerpt(run.epsg));
  run.adaptiveinfo.clear();
  if (!code)
    throw FrameError("Mã EPSG không hợp lệ: \"" + text_excerpt(run.epsg) + "\" (chỉ nhập các chữ số, ví dụ 9210)");

  run.transformers = std::make_shared<const Transformers>(run.epsg);
  if (!run.transformers->metric()) {
    if (!run.request.allow_non_metric_frame) throw FrameError(non_metric_refusal(*run.transformers));
    run.log("Cảnh báo: hệ tọa độ EPSG:" + run.epsg +
            " không dùng đơn vị mét; chiều dài và diện tích trong bản vẽ và báo cáo sẽ không tính bằng mét.");
  }
  run.window.store_forward_transformer(run.transformers);
  warn_site_outside_area_of_use(run);

  // Anchor: a point named like MOC_00, else the corner vertex, else the
  // centroid of the main feature.
  bool anchored = false;
  for (const KmlFeature& f : run.features()) {
    if (f.kind != GeomKind::Point || f.coords.empty()) continue;
    if (remove_vietnamese_accents(f.name).find("MOC_00") == std::string::npos) continue;
    run.anchor_lon = f.coords.front().x;
    run.anchor_lat = f.coords.front().y;
    run.log("--- ĐÃ XÁC ĐỊNH ĐIỂM NEO CỐ ĐỊNH TỪ KML: " + text_excerpt(f.name) + " ---");
    anchored = true;
    break;
  }
  if (!anchored) {
    std::vector<CornerEntry> all_projected_coords;
    size_t total = 0;
    for (const KmlFeature& f : run.features()) total += f.coords.size();
    all_projected_coords.reserve(total);
    run.projected_features.reserve(run.features().size());
    for (const KmlFeature& f : run.features()) {
      const size_t n = f.kind == GeomKind::Point ? std::min<size_t>(f.coords.size(), 1) : f.coords.size();
      XYList& projected = run.projected_features.emplace_back();
      projected.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        XY p = run.transformers->forward(f.coords[i].x, f.coords[i].y);
        projected.push_back(p);
        all_projected_coords.push_back({p.x, p.y, f.coords[i].x, f.coords[i].y});
      }
    }
    std::ptrdiff_t k = corner_pick(all_projected_coords);
    if (k >= 0) {
      const CornerEntry& e = all_projected_coords[static_cast<size_t>(k)];
      run.anchor_lon = e.lon;
      run.anchor_lat = e.lat;
      run.log("--- CHẾ ĐỘ TỰ ĐỘNG: Lấy điểm góc sơ đồ (Min X: " + fixed_text(e.x_m, 2) +
              ", Min Y: " + fixed_text(e.y_m, 2) + ") làm gốc ---");
      anchored = true;
    }
  }
  if (!anchored) {
    GeomPtr g = feature_geometry_lonlat(run.geos, run.geom_b);
    XY c = run.geos.centroid(g.get());
    run.anchor_lon = c.x;
    run.anchor_lat = c.y;
    run.log("--- CHẾ ĐỘ CŨ: Lấy mốc theo đối tượng đang chọn: " + text_excerpt(run.name_b) + " ---");
  }
  run.frame = LocalFrame(run.transformers, run.anchor_lon, run.anchor_lat);
  return StepEnd::go_on;
}

}  // namespace lw
