/*
 * Draws the 2D plan of the run's features into doc2 and fills the run's result lists. Each feature
 * gets its own block, holding the outline and, nested in it, a point marker or an area tag; the
 * block goes into model space at the origin because its contents already carry frame coordinates.
 * The prefix must be settled before the loop, since layer and block names are built from it. The
 * loop also collects parcel_data_met, from which the compass position is taken, and the last step
 * projects the ground samples into the same frame.
 */
#include "build/plan_2d.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "build/helpers/names.h"
#include "build/helpers/stroke_text.h"
#include "build/local_frame.h"
#include "build/plan_names.h"
#include "common/numbers.h"
#include "common/unicode.h"
#include "dxf/document.h"

namespace lw {

namespace {

constexpr const char* kCompassLayer = "2D_COMPASS_BASE";

// Drawn around the block's own origin, so the insert point places it. The arc from 10 to 350
// degrees leaves a 20 degree gap on the right.
void draw_marker_block(const RunContext& run, dxf::Space& mb, const std::string& clean_n, const std::string& lay_point) {
  const double m_size = 2.0;
  mb.add_arc({0, 0, 0}, m_size, 10, 350, {.color = 1});
  mb.add_line({-0.6 * m_size, 0, 0}, {0.6 * m_size, 0, 0}, {.color = 1});
  mb.add_line({0, -0.6 * m_size, 0}, {0, 0.6 * m_size, 0}, {.color = 1});
  run.draw_vector_text(clean_n, {1.2 * m_size, 4.5 * m_size, 0}, 0.8 * m_size, mb, lay_point);
}

// The repaired form of an invalid parcel. A zero-width buffer would keep only
// one lobe of a self-crossing ring, so the structure-keeping repair is used:
// every lobe stays, and overlaps count once.
GeomPtr repaired_parcel(const GeosContext& geos, const GEOSGeometry* g) {
  GEOSContextHandle_t h = geos.handle();
  GEOSMakeValidParams* params = GEOSMakeValidParams_create_r(h);
  GEOSMakeValidParams_setMethod_r(h, params, GEOS_MAKE_VALID_STRUCTURE);
  // Pieces that collapse to a line or point are dropped, since only surface counts towards a
  // parcel.
  GEOSMakeValidParams_setKeepCollapsed_r(h, params, 0);
  GEOSGeometry* fixed = GEOSMakeValidWithParams_r(h, g, params);
  GEOSMakeValidParams_destroy_r(h, params);
  return geos.own(fixed, "make valid");
}

}  // namespace

std::string parcel_row_text(double a) {
  return a >= 10000.0 ? fixed_text(a / 10000.0, 2) + " ha" : fixed_text(a, 2) + " m2";
}

std::string parcel_tag_text(double a) {
  return a >= 10000.0 ? fixed_text(a / 10000.0, 2) + " HA" : fixed_text(a, 1) + " M2";
}

void draw_plan_2d(RunContext& run) {
  const GeosContext& geos = run.geos;
  dxf::Document& doc2 = *run.doc2;
  dxf::Space& msp2 = doc2.modelspace();

  // 1. Results.
  run.areareport_data.clear();
  run.window.clear_results();
  run.stt_counter = 1;

  // 2. Version prefix.
  std::optional<std::string> answer = run.window.ask_text(
      "Phiên bản", "Chọn hoặc nhập tiền tố dự án:", {run.request.namemask, "V1", "V2", "V69", "Final"});
  // Only a missing answer selects the default; an empty string that was entered is kept as it is.
  if (answer) {
    run.v_name = *answer;
    run.log("Tiền tố phiên bản: " + run.v_name);
  } else {
    run.v_name = "Vx";
    run.log("Người dùng không nhập tiền tố, sử dụng tiền tố mặc định: Vx");
  }

  // 3. Names.
  run.safe_v_name = safe_prefix_name(run.v_name);
  // A reference into run: safe_v_name has to stay unchanged through the loop, or names built from
  // v would stop matching lay_ten.
  const std::string& v = run.safe_v_name;
  run.lay_ten = "2D-" + v + "_BANGTEN";
  const std::string lay_point = v + "_DIEM_MARKER";
  run.parcel_data_met.clear();

  // 4. Every feature, in order.
  for (size_t fi = 0; fi < run.features().size(); ++fi) {
    const KmlFeature& f = run.features()[fi];
    const std::string& n = f.name;
    const std::string& d = f.description;
    const std::string clean_n = plan_feature_name(n);
    const std::string lay_ranh = v + "_" + clean_n + "_RANH";
    doc2.add_layer(lay_ranh, 7, "DASHED", 35);
    doc2.add_layer(run.lay_ten, 2);

    XYList pts_2d;
    const size_t nv = f.kind == GeomKind::Point ? std::min<size_t>(f.coords.size(), 1) : f.coords.size();
    pts_2d.reserve(nv);
    if (fi < run.projected_features.size()) {
      // Projected once already for the anchor: the same transform plus the offsets.
      for (const XY& p : run.projected_features[fi]) pts_2d.push_back({p.x + run.dx(), p.y + run.dy()});
    } else {
      for (size_t i = 0; i < nv; ++i) pts_2d.push_back(run.tr(f.coords[i]));
    }

    const std::string feature_block = unique_block_name(doc2, "FEATURE_" + clean_n + "_" + v);
    // fb is used again after more blocks are added below, so it relies on add_block leaving
    // earlier references valid.
    dxf::Space& fb = doc2.add_block(feature_block);
    fb.add_lwpolyline(pts_2d, f.kind == GeomKind::Polygon, {.layer = lay_ranh});
    run.log("Vẽ xong ranh (đã bọc block) cho: " + n);

    if (f.kind == GeomKind::Point) {
      try {
        XY c = run.tr(f.coords.at(0));
        run.parcel_data_met.push_back({n, geos.point(c.x, c.y)});
        doc2.add_layer(lay_point, 1);
        const std::string marker_block = unique_block_name(doc2, "MARKER_" + clean_n);
        draw_marker_block(run, doc2.add_block(marker_block), clean_n, lay_point);
        fb.add_insert(marker_block, {c.x, c.y, 0}, {.layer = lay_point});
        run.log("Đã chèn điểm " + n + " vào block tổng");
      } catch (const std::exception& e) {
        run.error("Lỗi vẽ điểm " + n + ": " + e.what());
      }
    }

    // 4.5 A line whose ends nearly meet is taken as a parcel.
    GeomPtr temp_g;  // the parcel in longitude/latitude, when there is one
    bool is_failed_polygon = false;
    if (f.kind == GeomKind::Polygon) {
      temp_g = feature_geometry_lonlat(geos, f);
    } else if (f.kind == GeomKind::LineString && f.coords.size() >= 3) {
      const double d_start_end = std::hypot(pts_2d.back().x - pts_2d.front().x, pts_2d.back().y - pts_2d.front().y);
      const double total_length_m = plan_length(pts_2d);
      if (d_start_end < 2.0 && total_length_m > 5.0) {
        try {
          temp_g = geos.polygon(f.coords);
          is_failed_polygon = geos.is_valid(temp_g.get());
        } catch (const std::exception&) {
          temp_g.reset();
        }
      }
    }

    // The parcel in the frame. A self-crossing outline is measured on its
    // repaired form, so that its lobes never cancel out.
    GeomPtr parcel;
    bool repaired_crossing = false;
    double area = 0.0;
    if (temp_g) {
      parcel = geos.polygon(pts_2d);
      if (!geos.is_valid(parcel.get())) {
        // For the bow-tie (0,0), (10,10), (10,0), (0,10) the signed areas of the two lobes sum to
        // 0; the repaired form measures 25 + 25 = 50.
        parcel = repaired_parcel(geos, parcel.get());
        repaired_crossing = true;
      }
      area = geos.area(parcel.get());

      try {
        // The centroid is taken in longitude/latitude and projected afterwards; in a concave
        // parcel it can fall outside the outline.
        XY cc = geos.centroid(temp_g.get());
        XY c = run.tr(cc);
        // The radius grows with the parcel's side but does not drop below 4.2: area 400 gives
        // max(3.5, 2) * 1.2 = 4.2, area 10000 gives 10 * 1.2 = 12.
        const double r = std::max(3.5, std::sqrt(area) / 10.0) * 1.2;
        const double t_h = 0.35 * r;
        const std::string tag = unique_block_name(doc2, "TAG_" + clean_n + "_" + v);
        dxf::Space& tb = doc2.add_block(tag);
        dxf::Space& tg = doc2.add_block(tag + "_GEOM");
        dxf::Space& tn = doc2.add_block(tag + "_NAME");
        dxf::Space& ta = doc2.add_block(tag + "_AREA");
        tg.add_arc({0, 0, 0}, r, 5, 355, {.color = 2});
        tg.add_line({-0.7 * r, 0, 0}, {0.7 * r, 0, 0}, {.color = 2});
        // Code points, not bytes: accented letters take several bytes in UTF-8 and would shift the
        // text left. Ten characters at t_h 4.2 start at -12.6, half of an assumed width of 0.6 *
        // t_h each.
        const double name_chars = static_cast<double>(code_point_count(n));
        run.draw_vector_text(clean_n, {-0.3 * t_h * name_chars, 0.3 * t_h, 0}, t_h, tn, run.lay_ten);
        const std::string area_text = parcel_tag_text(area);
        const double area_chars = static_cast<double>(code_point_count(area_text));
        run.draw_vector_text(area_text, {-0.3 * t_h * area_chars, -1.3 * t_h, 0}, 0.8 * t_h, ta, run.lay_ten);
        tb.add_insert(tag + "_GEOM", {0, 0, 0});
        tb.add_insert(tag + "_NAME", {0, 0, 0});
        tb.add_insert(tag + "_AREA", {0, 0, 0});
        fb.add_insert(tag, {c.x, c.y, 0.1}, {.layer = run.lay_ten});
        run.log("Đã lồng TAG tên lô vào block tổng cho " + n);
      } catch (const std::exception& e) {
        run.error("Lỗi tạo Group cho " + n + ": " + e.what());
      }
    }

    // Outside the try blocks above, so the outline appears even when its marker or tag failed.
    msp2.add_insert(feature_block, {0, 0, 0});

    // 4.8 The result row.
    std::string display_val;
    std::string note = d;
    if (temp_g) {
      display_val = parcel_row_text(area);
      if (repaired_crossing) note = "[Sửa lỗi tự cắt] " + note;
      else if (is_failed_polygon) note = "[Sửa lỗi hở] " + note;
      run.parcel_data_met.push_back({n, std::move(parcel)});
    } else if (f.kind == GeomKind::LineString) {
      run.parcel_data_met.push_back({n, geos.line(pts_2d)});
      display_val = fixed_text(plan_length(pts_2d), 1) + " m";
    }
    // Points have no display value, so they give no row and use up no number.
    if (!display_val.empty()) {
      AreaReportEntry row{run.stt_counter, "", n, display_val, note};
      run.window.add_result(row);
      run.areareport_data.push_back(std::move(row));
      ++run.stt_counter;
    }
  }

  // 5. The compass, at the lower-left corner of everything drawn.
  try {
    run.log("Đang vẽ biểu tượng hướng tại gốc tọa độ...");
    doc2.add_layer(kCompassLayer, 7);
    const std::string compass = "COMPASS_BASE_" + run.request.timemask;
    dxf::Space& cb = doc2.add_block(compass);
    // Caught below and logged, so a plan without features still goes on to the ground samples.
    if (run.parcel_data_met.empty()) throw std::runtime_error("không có đối tượng nào để đặt biểu tượng hướng");
    double testanchor_x = std::numeric_limits<double>::infinity();
    double testanchor_y = std::numeric_limits<double>::infinity();
    for (const auto& p : run.parcel_data_met) {
      if (geos.is_empty(p.geometry.get())) continue;
      auto b = geos.bounds(p.geometry.get());
      // x and y are minimised separately: bounds starting at (12, 3) and (5, 40) put the compass
      // at (5, 3), which need not touch either feature.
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
    msp2.add_insert(compass, {testanchor_x, testanchor_y, 0}, on_compass);
  } catch (const std::exception& e) {
    run.error(std::string("Lỗi vẽ biểu tượng hướng: ") + e.what());
  }

  // 6.
  run.log("Vẽ 2D xong layer " + run.safe_v_name);

  // 7. Ground samples in the frame.
  const auto& r = run.request;
  // Lists of unequal length are cut to the shortest, so no index runs past an end: 100, 100 and 98
  // values give 98 samples.
  const size_t ns = std::min({r.lons.size(), r.lats.size(), r.alts.size()});
  run.pts_3d_local.clear();
  run.p_xy_local.clear();
  run.pts_3d_local.reserve(ns);
  run.p_xy_local.reserve(ns);
  for (size_t i = 0; i < ns; ++i) {
    XY p = run.tr(r.lons[i], r.lats[i]);
    // Both lists grow together, so index i names the same sample in each; only x and y are
    // transformed.
    run.pts_3d_local.push_back({p.x, p.y, r.alts[i]});
    run.p_xy_local.push_back(p);
  }
}

}  // namespace lw
