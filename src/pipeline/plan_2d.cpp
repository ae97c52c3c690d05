#include "pipeline/plan_2d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/failure_text.h"
#include "drawing/dxf_name_fit.h"
#include "drawing/names.h"
#include "drawing/stroke_text.h"
#include "pipeline/local_frame.h"
#include "pipeline/plan_names.h"
#include "common/numbers.h"
#include "common/text_excerpt.h"
#include "common/unicode.h"
#include "dxf/document.h"

namespace lw {

namespace {

constexpr const char* kCompassLayer = "2D_COMPASS_BASE";

void draw_marker_block(const RunContext& run, dxf::Space& mb, const std::string& clean_n, const std::string& lay_point) {
  const double m_size = 2.0;
  mb.add_arc({0, 0, 0}, m_size, 10, 350, {.color = 1});
  mb.add_line({-0.6 * m_size, 0, 0}, {0.6 * m_size, 0, 0}, {.color = 1});
  mb.add_line({0, -0.6 * m_size, 0}, {0, 0.6 * m_size, 0}, {.color = 1});
  run.draw_vector_text(clean_n, {1.2 * m_size, 4.5 * m_size, 0}, 0.8 * m_size, mb, lay_point);
}

}  // namespace

std::string parcel_row_text(double a) {
  return a >= 10000.0 ? fixed_text(a / 10000.0, 2) + " ha" : fixed_text(a, 2) + " m2";
}

std::string parcel_tag_text(double a) {
  return a >= 10000.0 ? fixed_text(a / 10000.0, 2) + " HA" : fixed_text(a, 1) + " M2";
}

namespace {

// The version prefix asked once per run, and the names built from it.
void ask_version_prefix(RunContext& run) {
  std::optional<std::string> answer = run.window.ask_text(
      "Phiên bản", "Chọn hoặc nhập tiền tố dự án:", {run.request.namemask, "V1", "V2", "V69", "Final"});
  if (answer) {
    run.v_name = *answer;
    run.log("Tiền tố phiên bản: " + text_excerpt(run.v_name));
  } else {
    run.v_name = "Vx";
    run.log("Người dùng không nhập tiền tố, sử dụng tiền tố mặc định: Vx");
  }
  run.safe_v_name = safe_prefix_name(run.v_name);
  run.lay_ten = fit_dxf_name("2D-", run.safe_v_name, "_BANGTEN");
}

// One feature's vertices in the frame; a point keeps its first vertex only.
XYList plan_vertices(const RunContext& run, size_t fi, const KmlFeature& f) {
  XYList pts_2d;
  const size_t nv = f.kind == GeomKind::Point ? std::min<size_t>(f.coords.size(), 1) : f.coords.size();
  pts_2d.reserve(nv);
  if (fi < run.projected_features.size()) {
    // Projected once already for the anchor: the same transform plus the offsets.
    for (const XY& p : run.projected_features[fi]) pts_2d.push_back({p.x + run.dx(), p.y + run.dy()});
  } else {
    for (size_t i = 0; i < nv; ++i) pts_2d.push_back(run.tr(f.coords[i]));
  }
  return pts_2d;
}

// A point feature: its marker block inserted into the feature's block.
void draw_point_feature(RunContext& run, const KmlFeature& f, const std::string& clean_n, dxf::Space& fb) {
  const std::string& n = f.name;
  const std::string lay_point = fit_dxf_name("", run.safe_v_name, "_DIEM_MARKER");
  dxf::Document& doc2 = *run.doc2;
  try {
    XY c = run.tr(f.coords.at(0));
    run.parcel_data_met.push_back({n, run.geos.point(c.x, c.y)});
    doc2.add_layer(lay_point, 1);
    const std::string marker_block = unique_block_name(doc2, fit_dxf_name("MARKER_", clean_n, "", kBlockNameRoom));
    draw_marker_block(run, doc2.add_block(marker_block), clean_n, lay_point);
    fb.add_insert(marker_block, {c.x, c.y, 0}, {.layer = lay_point});
    run.log("Đã chèn điểm " + text_excerpt(n) + " vào block tổng");
  } catch (const std::exception& e) {
    run.error("Lỗi vẽ điểm " + text_excerpt(n) + ": " + failure_text(e));
  }
}

// The parcel a feature stands for, in longitude/latitude: a polygon, or a
// line whose ends nearly meet (then `closed_gap` tells whether the closed
// ring is valid). Nothing for other features.
GeomPtr feature_parcel_lonlat(const RunContext& run, const KmlFeature& f, const XYList& pts_2d, bool& closed_gap) {
  closed_gap = false;
  if (f.kind == GeomKind::Polygon) return feature_geometry_lonlat(run.geos, f);
  if (f.kind != GeomKind::LineString || f.coords.size() < 3) return nullptr;
  const double d_start_end = std::hypot(pts_2d.back().x - pts_2d.front().x, pts_2d.back().y - pts_2d.front().y);
  const double total_length_m = plan_length(pts_2d);
  if (d_start_end >= 2.0 || total_length_m <= 5.0) return nullptr;
  try {
    GeomPtr g = run.geos.polygon(f.coords);
    closed_gap = run.geos.is_valid(g.get());
    return g;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The parcel's tag (circle, name, area) inserted into the feature's block at
// the centroid of the parcel: of `temp_g` in longitude/latitude, taken to the
// frame; or, for a self-crossing outline, of its repaired form in the frame
// (`repaired`), since the lobes of the unrepaired ring cancel out and put its
// centroid far away.
void draw_parcel_tag(RunContext& run, const KmlFeature& f, const std::string& clean_n, const GEOSGeometry* temp_g,
                     const GEOSGeometry* repaired, double area, dxf::Space& fb) {
  const std::string& n = f.name;
  dxf::Document& doc2 = *run.doc2;
  try {
    const XY c = repaired ? run.geos.centroid(repaired) : run.tr(run.geos.centroid(temp_g));
    const double r = std::max(3.5, std::sqrt(area) / 10.0) * 1.2;
    const double t_h = 0.35 * r;
    const std::string tag = unique_block_name(doc2, fit_dxf_name("TAG_", clean_n, "_" + run.safe_v_name, kBlockNameRoom));
    dxf::Space& tb = doc2.add_block(tag);
    dxf::Space& tg = doc2.add_block(tag + "_GEOM");
    dxf::Space& tn = doc2.add_block(tag + "_NAME");
    dxf::Space& ta = doc2.add_block(tag + "_AREA");
    tg.add_arc({0, 0, 0}, r, 5, 355, {.color = 2});
    tg.add_line({-0.7 * r, 0, 0}, {0.7 * r, 0, 0}, {.color = 2});
    const double name_chars = static_cast<double>(code_point_count(n));
    run.draw_vector_text(clean_n, {-0.3 * t_h * name_chars, 0.3 * t_h, 0}, t_h, tn, run.lay_ten);
    const std::string area_text = parcel_tag_text(area);
    const double area_chars = static_cast<double>(code_point_count(area_text));
    run.draw_vector_text(area_text, {-0.3 * t_h * area_chars, -1.3 * t_h, 0}, 0.8 * t_h, ta, run.lay_ten);
    tb.add_insert(tag + "_GEOM", {0, 0, 0});
    tb.add_insert(tag + "_NAME", {0, 0, 0});
    tb.add_insert(tag + "_AREA", {0, 0, 0});
    fb.add_insert(tag, {c.x, c.y, 0.1}, {.layer = run.lay_ten});
    run.log("Đã lồng TAG tên lô vào block tổng cho " + text_excerpt(n));
  } catch (const std::exception& e) {
    run.error("Lỗi tạo Group cho " + text_excerpt(n) + ": " + failure_text(e));
  }
}

// Rows on their way to the result list. They go over in batches that grow
// with the list (each at least as large as all rows sent before it), so a
// site of many features costs a few window calls, not one per row, and the
// list's work stays in proportion to the rows.
class ResultRows {
 public:
  explicit ResultRows(WindowPort& window) : window_(window) {}
  void add(const AreaReportEntry& row) {
    pending_.push_back(row);
    if (pending_.size() >= std::max(kFirstBatch, sent_)) flush();
  }
  void flush() {
    if (pending_.empty()) return;
    window_.add_results(pending_);
    sent_ += pending_.size();
    pending_.clear();
  }

 private:
  static constexpr size_t kFirstBatch = 64;
  WindowPort& window_;
  std::vector<AreaReportEntry> pending_;
  size_t sent_ = 0;
};

void add_result_row(RunContext& run, ResultRows& rows, const std::string& name, std::string value, std::string note) {
  AreaReportEntry row{run.stt_counter, "", name, std::move(value), std::move(note)};
  rows.add(row);
  run.areareport_data.push_back(std::move(row));
  ++run.stt_counter;
}

// One feature: its outline block, marker or parcel tag, and result row.
void draw_plan_feature(RunContext& run, ResultRows& rows, size_t fi) {
  const KmlFeature& f = run.features()[fi];
  const std::string& n = f.name;
  const std::string& v = run.safe_v_name;
  dxf::Document& doc2 = *run.doc2;
  const std::string clean_n = plan_feature_name(n);
  const std::string lay_ranh = fit_dxf_name(v + "_", clean_n, "_RANH");
  doc2.add_layer(lay_ranh, 7, "DASHED", 35);
  doc2.add_layer(run.lay_ten, 2);

  const XYList pts_2d = plan_vertices(run, fi, f);
  const std::string feature_block = unique_block_name(doc2, fit_dxf_name("FEATURE_", clean_n, "_" + v, kBlockNameRoom));
  dxf::Space& fb = doc2.add_block(feature_block);
  fb.add_lwpolyline(pts_2d, f.kind == GeomKind::Polygon, {.layer = lay_ranh});
  // A pond or outcrop inside the plot: its outline goes with the plot's.
  const std::vector<XYList> holes_2d = feature_holes_in_frame(run, f);
  for (const XYList& hole : holes_2d) fb.add_lwpolyline(hole, true, {.layer = lay_ranh});
  run.log("Vẽ xong ranh (đã bọc block) cho: " + text_excerpt(n));

  if (f.kind == GeomKind::Point) draw_point_feature(run, f, clean_n, fb);

  bool is_failed_polygon = false;
  GeomPtr temp_g = feature_parcel_lonlat(run, f, pts_2d, is_failed_polygon);

  // The parcel in the frame. A self-crossing outline is measured on its
  // repaired form, so that its lobes never cancel out.
  GeomPtr parcel;
  bool repaired_crossing = false;
  double area = 0.0;
  if (temp_g) {
    parcel = run.geos.polygon(pts_2d, holes_2d);
    if (!run.geos.is_valid(parcel.get())) {
      parcel = run.geos.repaired_keep_structure(parcel.get());
      repaired_crossing = true;
    }
    area = run.geos.area(parcel.get());
    draw_parcel_tag(run, f, clean_n, temp_g.get(), repaired_crossing ? parcel.get() : nullptr, area, fb);
  }

  run.doc2->modelspace().add_insert(feature_block, {0, 0, 0});

  if (temp_g) {
    std::string note = f.description;
    if (repaired_crossing) note = "[Sửa lỗi tự cắt] " + note;
    else if (is_failed_polygon) note = "[Sửa lỗi hở] " + note;
    run.parcel_data_met.push_back({n, std::move(parcel)});
    add_result_row(run, rows, n, parcel_row_text(area), std::move(note));
  } else if (f.kind == GeomKind::LineString) {
    run.parcel_data_met.push_back({n, run.geos.line(pts_2d)});
    add_result_row(run, rows, n, fixed_text(plan_length(pts_2d), 1) + " m", f.description);
  }
}

// The compass, at the lower-left corner of everything drawn.
void draw_compass(RunContext& run) {
  dxf::Document& doc2 = *run.doc2;
  try {
    run.log("Đang vẽ biểu tượng hướng tại gốc tọa độ...");
    doc2.add_layer(kCompassLayer, 7);
    const std::string compass = "COMPASS_BASE_" + run.request.timemask;
    dxf::Space& cb = doc2.add_block(compass);
    if (run.parcel_data_met.empty()) throw std::runtime_error("không có đối tượng nào để đặt biểu tượng hướng");
    double testanchor_x = std::numeric_limits<double>::infinity();
    double testanchor_y = std::numeric_limits<double>::infinity();
    for (const auto& p : run.parcel_data_met) {
      if (run.geos.is_empty(p.geometry.get())) continue;
      auto b = run.geos.bounds(p.geometry.get());
      testanchor_x = std::min(testanchor_x, b.minx);
      testanchor_y = std::min(testanchor_y, b.miny);
    }
    const dxf::Attribs on_compass{.layer = kCompassLayer};
    cb.add_circle({0, 0, 0}, 10, on_compass);
    cb.add_line({0, -10, 0}, {0, 10, 0}, on_compass);
    cb.add_line({-10, 0, 0}, {10, 0, 0}, on_compass);
    run.draw_vector_text("N", {-2.0, 12, 0}, 4.0, cb, kCompassLayer);
    run.draw_vector_text("S", {-2.0, -16.0, 0}, 4.0, cb, kCompassLayer);
    run.draw_vector_text("E", {12, -2.0, 0}, 4.0, cb, kCompassLayer);
    run.draw_vector_text("W", {-16.0, -2.0, 0}, 4.0, cb, kCompassLayer);
    doc2.modelspace().add_insert(compass, {testanchor_x, testanchor_y, 0}, on_compass);
  } catch (const std::exception& e) {
    run.error("Lỗi vẽ biểu tượng hướng: " + failure_text(e));
  }
}

// The ground samples of the request in the frame.
void place_samples(RunContext& run) {
  const auto& r = run.request;
  const size_t ns = std::min({r.lons.size(), r.lats.size(), r.alts.size()});
  run.pts_3d_local.clear();
  run.p_xy_local.clear();
  run.pts_3d_local.reserve(ns);
  run.p_xy_local.reserve(ns);
  for (size_t i = 0; i < ns; ++i) {
    XY p = run.tr(r.lons[i], r.lats[i]);
    run.pts_3d_local.push_back({p.x, p.y, r.alts[i]});
    run.p_xy_local.push_back(p);
  }
}

}  // namespace

void draw_plan_2d(RunContext& run) {
  run.areareport_data.clear();
  run.window.clear_results();
  run.stt_counter = 1;

  ask_version_prefix(run);
  run.parcel_data_met.clear();
  ResultRows rows(run.window);
  try {
    for (size_t fi = 0; fi < run.features().size(); ++fi) draw_plan_feature(run, rows, fi);
  } catch (...) {
    // The rows made before the failure stay in the list; the failure that
    // ends the run is the plan's own, not one of the window's.
    try {
      rows.flush();
    } catch (...) {
    }
    throw;
  }
  rows.flush();
  draw_compass(run);
  run.log("Vẽ 2D xong layer " + run.safe_v_name);
  place_samples(run);
}

}  // namespace lw
