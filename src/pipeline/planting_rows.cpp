#include "pipeline/planting_rows.h"

#include "pipeline/kml_export.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <numbers>

#include "common/failure_text.h"
#include "drawing/dxf_name_fit.h"
#include "common/numbers.h"
#include "drawing/names.h"
#include "pipeline/local_frame.h"
#include "pipeline/mode_phases.h"
#include "pipeline/planting_reports.h"
#include "pipeline/run_context.h"

namespace lw {

namespace {

// Rotation by `degrees` (counter-clockwise) about `origin`. Sines and cosines
// within rounding of zero are taken as zero, so quarter turns are exact.
struct Rotation {
  double c = 1.0, s = 0.0, xoff = 0.0, yoff = 0.0;
  Rotation(double degrees, const XY& origin) {
    const double r = degrees * std::numbers::pi / 180.0;
    c = std::cos(r);
    s = std::sin(r);
    if (std::abs(c) < 2.5e-16) c = 0.0;
    if (std::abs(s) < 2.5e-16) s = 0.0;
    xoff = origin.x - origin.x * c + origin.y * s;
    yoff = origin.y - origin.x * s - origin.y * c;
  }
  XY operator()(const XY& p) const { return {c * p.x - s * p.y + xoff, s * p.x + c * p.y + yoff}; }
};

// Calls `f` with the vertices of every ring of a polygon or multi-polygon
// (outer rings only when `outer_only`).
template <class F>
void for_each_ring(const GeosContext& geos, const GEOSGeometry* g, bool outer_only, F&& f) {
  if (!g || geos.is_empty(g)) return;
  const int type = geos.type_id(g);
  if (type == GEOS_POLYGON) {
    GEOSContextHandle_t h = geos.handle();
    f(geos.coords(GEOSGetExteriorRing_r(h, g)));
    if (outer_only) return;
    const int holes = GEOSGetNumInteriorRings_r(h, g);
    for (int i = 0; i < holes; ++i) f(geos.coords(GEOSGetInteriorRingN_r(h, g, i)));
  } else if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
    const int n = geos.num_geometries(g);
    for (int i = 0; i < n; ++i) for_each_ring(geos, geos.part(g, i), outer_only, f);
  }
}

struct Interval {
  double x0, x1;
};

}  // namespace

double planting_output_bytes(const RowSweepSize& size, std::size_t name_bytes) {
  // Measured on whole runs of 40 000 rows at full-precision coordinates,
  // rounded up by a tenth or more: a two-point row costs about 1070 bytes
  // over the 3-D drawing, the row KML, the merged KML copy and the reports,
  // plus the plot's name three times (the row's layer and its style link in
  // both KML files); a label point about 600 over both KML files; a
  // position's label (a block of stroke-font lines) about 3100 for five
  // characters, more for longer numbers, plus the label layer's name about
  // seven times.
  constexpr double kRowBytes = 1200, kPointBytes = 700, kLabelBytes = 4000;
  const double name = static_cast<double>(name_bytes);
  return size.pieces * (kRowBytes + 3.0 * name) + size.label_points * kPointBytes +
         size.positions * (kLabelBytes + 8.0 * name);
}

BedLayout bed_layout(const PlantingRowParams& p) {
  BedLayout out;
  if (!p.has_beds()) {
    out.step_dist = p.row_spacing;
    out.offsets = {0.0};
    return out;
  }
  out.step_dist = p.center_dist;
  const double usable_width = p.bed_width - 2.0 * p.edge_margin;
  if (usable_width <= 0.0) {
    out.offsets = {0.0};
    return out;
  }
  const double fit = std::floor(usable_width / p.row_spacing) + 1.0;
  if (!(fit <= kMaxRowLinesPerPlot)) throw TooManyRows("Quá nhiều hàng trên một luống: hãy tăng khoảng cách Hàng-Hàng.");
  const int num_rows_per_bed = static_cast<int>(fit);
  const double total_planting_width = (num_rows_per_bed - 1) * p.row_spacing;
  const double start_offset = -total_planting_width / 2.0;
  for (int i = 0; i < num_rows_per_bed; ++i) out.offsets.push_back(start_offset + i * p.row_spacing);
  return out;
}

PlotSweep sweep_rows(const GeosContext& geos, const GEOSGeometry* outline, const GEOSGeometry* inset,
                     const PlantingRowParams& p, const BedLayout& layout, const SweepCheck& check) {
  const double step = layout.step_dist;
  if (!(step > 0.0) || !std::isfinite(step)) throw std::invalid_argument("Khoảng cách giữa các hàng phải lớn hơn 0.");
  if (!std::isfinite(p.angle)) throw std::invalid_argument("Hướng hàng không hợp lệ.");
  if (geos.is_empty(outline)) throw std::invalid_argument("Lô không có đường bao để phân luống.");
  PlotSweep out;
  // A plot narrower than twice the border offset has no inset: no rows.
  if (!inset || geos.is_empty(inset)) return out;
  const double angle = std::fmod(p.angle, 360.0);
  const XY center = geos.centroid(outline);
  const Rotation to_rows(-angle, center);
  const Rotation to_plan(angle, center);

  // Bounds of the whole plot in the row frame.
  double miny = INFINITY, maxy = -INFINITY;
  for_each_ring(geos, outline, true, [&](const XYList& ring) {
    for (const XY& v : ring) {
      const double y = to_rows(v).y;
      miny = std::min(miny, y);
      maxy = std::max(maxy, y);
    }
  });
  const double start_y = miny + p.offset_border + p.first_row_dist;
  const double steps = std::floor((maxy - miny) / step) + 5.0;
  const std::size_t n_off = layout.offsets.size();
  if (!(steps * static_cast<double>(n_off) <= kMaxRowLinesPerPlot))
    throw TooManyRows("Lô cần hơn 1000000 hàng; hãy tăng khoảng cách hàng hoặc khoảng cách Tim-Tim luống.");
  const std::size_t num_steps = static_cast<std::size_t>(steps);

  // The height of every row line in the row frame, one ascending list per
  // offset: line (j, i) lies at (start_y + i * step) + offsets[j].
  std::vector<std::vector<double>> ys(n_off, std::vector<double>(num_steps));
  for (std::size_t j = 0; j < n_off; ++j)
    for (std::size_t i = 0; i < num_steps; ++i) ys[j][i] = start_y + static_cast<double>(i) * step + layout.offsets[j];
  auto line_of = [&](std::size_t j, std::size_t i) { return i * n_off + j; };

  // Edges of the inset in the row frame.
  struct Edge {
    double xa, ya, xb, yb;
  };
  std::vector<Edge> edges;
  double inset_lo = INFINITY, inset_hi = -INFINITY;
  for_each_ring(geos, inset, false, [&](const XYList& ring) {
    XY prev{};
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const XY r = to_rows(ring[k]);
      if (k) edges.push_back({prev.x, prev.y, r.x, r.y});
      prev = r;
      inset_lo = std::min(inset_lo, r.y);
      inset_hi = std::max(inset_hi, r.y);
    }
  });
  if (edges.empty()) return out;

  auto span = [&](const std::vector<double>& y, double lo, double hi) {
    const auto b = std::lower_bound(y.begin(), y.end(), lo) - y.begin();
    const auto e = std::lower_bound(y.begin() + b, y.end(), hi) - y.begin();
    return std::pair<std::size_t, std::size_t>(b, e);
  };

  // What the sweep will lay, counted from the edges alone: every two
  // crossings of a line make at most one piece, an edge lying on a line one
  // more; a position can be labelled only when its lines reach the inset.
  if (check) {
    RowSweepSize size;
    size.lines = static_cast<double>(num_steps * n_off);
    double crossings = 0.0, flat = 0.0, first_crossings = 0.0, first_flat = 0.0;
    for (const Edge& ed : edges) {
      for (std::size_t j = 0; j < n_off; ++j) {
        if (ed.ya == ed.yb) {
          auto [b, e] = span(ys[j], ed.ya, std::nextafter(ed.ya, INFINITY));
          flat += static_cast<double>(e - b);
          if (j == 0) first_flat += static_cast<double>(e - b);
        } else {
          auto [b, e] = span(ys[j], std::min(ed.ya, ed.yb), std::max(ed.ya, ed.yb));
          crossings += static_cast<double>(e - b);
          if (j == 0) first_crossings += static_cast<double>(e - b);
        }
      }
    }
    size.pieces = std::floor(crossings / 2.0) + flat;
    // The KML labels every row without beds, the first row of a bed with.
    size.label_points = p.has_beds() ? std::min(size.pieces, std::floor(first_crossings / 2.0) + first_flat)
                                     : size.pieces;
    const auto [off_lo, off_hi] = std::minmax_element(layout.offsets.begin(), layout.offsets.end());
    const double first = std::max(0.0, std::ceil((inset_lo - *off_hi - start_y) / step));
    const double last = std::min(steps - 1.0, std::floor((inset_hi - *off_lo - start_y) / step));
    size.positions = std::min(size.pieces, std::max(0.0, last - first + 1.0));
    check(size);
  }

  // Crossings of each line with the edges that span it (lower end included,
  // upper end not), gathered per line in two passes; edges lying on a line
  // are kept apart as pieces of their own.
  const std::size_t n_lines = num_steps * n_off;
  std::vector<std::size_t> start(n_lines + 1, 0);
  std::vector<std::pair<std::size_t, Interval>> on_line;  // (line, piece)
  for (const Edge& ed : edges) {
    if (ed.ya == ed.yb) {
      for (std::size_t j = 0; j < n_off; ++j) {
        const auto b = std::size_t(std::lower_bound(ys[j].begin(), ys[j].end(), ed.ya) - ys[j].begin());
        for (auto it = b; it < num_steps && ys[j][it] == ed.ya; ++it)
          on_line.push_back({line_of(j, it), {std::min(ed.xa, ed.xb), std::max(ed.xa, ed.xb)}});
      }
      continue;
    }
    const double lo = std::min(ed.ya, ed.yb), hi = std::max(ed.ya, ed.yb);
    for (std::size_t j = 0; j < n_off; ++j) {
      auto [b, e] = span(ys[j], lo, hi);
      for (auto i = b; i < e; ++i) ++start[line_of(j, i) + 1];
    }
  }
  for (std::size_t k = 0; k < n_lines; ++k) start[k + 1] += start[k];
  std::vector<double> xs(start[n_lines]);
  {
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (const Edge& ed : edges) {
      if (ed.ya == ed.yb) continue;
      const double lo = std::min(ed.ya, ed.yb), hi = std::max(ed.ya, ed.yb);
      const double slope = (ed.xb - ed.xa) / (ed.yb - ed.ya);
      for (std::size_t j = 0; j < n_off; ++j) {
        auto [b, e] = span(ys[j], lo, hi);
        for (auto i = b; i < e; ++i) xs[fill[line_of(j, i)]++] = ed.xa + (ys[j][i] - ed.ya) * slope;
      }
    }
  }
  std::sort(on_line.begin(), on_line.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  const bool beds = p.has_beds();
  int stt_luong = 1;
  std::vector<Interval> pieces;
  std::size_t next_flat = 0;
  for (std::size_t i = 0; i < num_steps; ++i) {
    const std::size_t first_row = out.rows.size();
    for (std::size_t j = 0; j < n_off; ++j) {
      const std::size_t line = line_of(j, i);
      // The line's pieces inside the inset: pairs of sorted crossings, joined
      // with the edges lying on the line; touching pieces make one.
      const std::size_t x0 = start[line], x1 = start[line + 1];
      std::sort(xs.begin() + static_cast<std::ptrdiff_t>(x0), xs.begin() + static_cast<std::ptrdiff_t>(x1));
      pieces.clear();
      for (std::size_t k = x0; k + 1 < x1; k += 2) pieces.push_back({xs[k], xs[k + 1]});
      while (next_flat < on_line.size() && on_line[next_flat].first < line) ++next_flat;
      bool flat = false;
      for (; next_flat < on_line.size() && on_line[next_flat].first == line; ++next_flat) {
        pieces.push_back(on_line[next_flat].second);
        flat = true;
      }
      if (flat) std::sort(pieces.begin(), pieces.end(), [](const Interval& a, const Interval& b) { return a.x0 < b.x0; });
      std::size_t merged = 0;
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (merged && pieces[k].x0 <= pieces[merged - 1].x1)
          pieces[merged - 1].x1 = std::max(pieces[merged - 1].x1, pieces[k].x1);
        else
          pieces[merged++] = pieces[k];
      }
      pieces.resize(merged);

      const double y = ys[j][i];
      for (const Interval& piece : pieces) {
        if (piece.x1 - piece.x0 < 0.2) continue;
        const XY a = to_plan({piece.x0, y}), b = to_plan({piece.x1, y});
        out.total_len += std::hypot(b.x - a.x, b.y - a.y);
        std::string label =
            beds ? "L" + std::to_string(stt_luong) + "-H" + std::to_string(j + 1) : "H" + std::to_string(stt_luong);
        out.rows.push_back({{a, b}, std::move(label)});
      }
    }
    if (out.rows.size() > first_row) {
      out.labels.push_back({(beds ? "L" : "H") + std::to_string(stt_luong), first_row, out.rows.size()});
      ++stt_luong;
    }
  }
  return out;
}

std::string unique_plot_key(const std::string& clean, const std::vector<PlantingBatchEntry>& taken) {
  auto used = [&](const std::string& key) {
    return std::any_of(taken.begin(), taken.end(), [&](const PlantingBatchEntry& e) { return e.cid == key; });
  };
  if (!used(clean)) return clean;
  for (int n = 2;; ++n) {
    std::string key = clean + "_" + std::to_string(n);
    if (!used(key)) return key;
  }
}

namespace {

// The plot polygon in the local frame from a feature's vertices (a line is
// taken as the ring through them) and a polygon's holes; an invalid outline
// is repaired by a zero-width buffer. Nothing for a point, or vertices that
// enclose no area.
std::optional<GeomPtr> plot_polygon(RunContext& run, const KmlFeature& f) {
  if (f.kind == GeomKind::Point || f.coords.size() < 3) return std::nullopt;
  XYList ring;
  ring.reserve(f.coords.size() + 1);
  for (const XY& v : f.coords) ring.push_back(run.tr(v));
  if (!(ring.front() == ring.back())) ring.push_back(ring.front());
  if (ring.size() < 4) return std::nullopt;
  GeomPtr poly = run.geos.polygon(ring, feature_holes_in_frame(run, f));
  if (!run.geos.is_valid(poly.get())) poly = run.geos.buffer(poly.get(), 0.0);
  if (run.geos.is_empty(poly.get()) || !(run.geos.area(poly.get()) > 0.0)) return std::nullopt;
  return poly;
}

}  // namespace

SweepCheck planting_output_check(double made_before, std::size_t name_bytes) {
  return [made_before, name_bytes](const RowSweepSize& size) {
    const double bytes = planting_output_bytes(size, name_bytes);
    if (made_before + bytes <= kMaxPlantingOutputBytes) return;
    const std::string rows = size.pieces < 1e15 ? fixed_text(size.pieces, 0) : std::string("quá nhiều");
    std::string text = "lô cần tới " + rows + " đoạn hàng, bản vẽ và KML ước tính " + byte_size_text(bytes);
    if (made_before > 0.0) text += " (cộng các lô trước: " + byte_size_text(made_before + bytes) + ")";
    throw TooManyRows(text + ", vượt giới hạn " + byte_size_text(kMaxPlantingOutputBytes) +
                      " cho một lần phân luống. Hãy chọn khoảng cách hàng (hoặc Tim-Tim luống) lớn hơn, "
                      "hoặc phân luống lô này trong một lần chạy riêng.");
  };
}

namespace {

std::size_t kml_label_points(const std::vector<PlantingRow>& rows, bool beds) {
  return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [beds](const PlantingRow& r) {
    return !r.coords.empty() && kml_row_has_label_point(r.label, beds);
  }));
}

// Lays, draws and records one plot. Returns its batch key, or nothing when
// the plot was left out (its message posted).
std::optional<std::string> plant_one_plot(RunContext& run, const KmlFeature& f, const BedLayout& layout) {
  PlantingState& st = run.planting;
  const PlantingRowParams& p = *st.p_row;
  const std::string clearn_selected_name = clean_feature_name(f.name);
  // Everything that can fail comes before the first row is drawn: a plot
  // that fails is left out with its message, the others are planted.
  GeomPtr poly_met_real, poly_met_offset;
  PlotSweep sweep;
  try {
    std::optional<GeomPtr> outline = plot_polygon(run, f);
    if (!outline) {
      run.log("Bỏ qua " + f.name +
              ": không phải là lô (cần một vùng có ít nhất 3 đỉnh không thẳng hàng) nên không phân luống.");
      return std::nullopt;
    }
    run.log("--- Bắt đầu phân luống cho: " + f.name + " ---");
    poly_met_real = std::move(*outline);
    poly_met_offset = run.geos.buffer(poly_met_real.get(), -p.offset_border, 16);
    sweep = sweep_rows(run.geos, poly_met_real.get(), poly_met_offset.get(), p, layout,
                       planting_output_check(st.output_bytes, clearn_selected_name.size()));
  } catch (const std::exception& e) {
    run.error("Lỗi phân luống cho " + f.name + ": " + failure_text(e));
    return std::nullopt;
  }
  st.output_bytes += planting_output_bytes(
      {0.0, static_cast<double>(sweep.rows.size()), static_cast<double>(sweep.labels.size()),
       static_cast<double>(kml_label_points(sweep.rows, p.has_beds()))},
      clearn_selected_name.size());

  const std::string lay_hang = fit_dxf_name("2D_PLANT_ROWS_", clearn_selected_name, "");
  const std::string lay_label = fit_dxf_name("2D-Plant-Bed-Label-", clearn_selected_name, "");
  run.doc->add_layer(lay_hang, 3);
  run.doc->add_layer(lay_label, 2);
  dxf::Space& msp = run.msp();
  const double h_char = p.row_spacing > 0.0 ? 0.5 * p.row_spacing : 1.0;
  std::size_t next_label = 0;
  for (std::size_t k = 0; k < sweep.rows.size(); ++k) {
    msp.add_lwpolyline(sweep.rows[k].coords, false, {.layer = lay_hang});
    if (next_label < sweep.labels.size() && sweep.labels[next_label].end_row == k + 1) {
      const SweepLabel& lab = sweep.labels[next_label++];
      const XYList& first = sweep.rows[lab.first_row].coords;
      GeomPtr path = run.geos.line(first);
      run.draw_text_on_path(lab.text, path.get(), first.front(), 0.0, std::min(h_char, 2.0), 0.1, msp, *run.doc,
                            lay_label);
    }
  }

  PlotPlantingResult r;
  r.name = f.name;
  const XY centroid_met = run.geos.centroid(poly_met_real.get());
  r.center_gps = run.to_geo(centroid_met.x, centroid_met.y);
  r.area_total = run.geos.area(poly_met_real.get());
  r.area_usable = run.geos.area(poly_met_offset.get());
  r.is_bed_mode = p.has_beds();
  r.bed_count = r.is_bed_mode ? static_cast<int>(sweep.labels.size()) : 0;
  r.rows_per_bed = r.is_bed_mode ? static_cast<int>(layout.offsets.size()) : 1;
  r.total_rows = static_cast<int>(sweep.rows.size());
  r.total_len = sweep.total_len;
  r.geoms = std::move(sweep.rows);

  st.grand_total_area += r.area_total;
  st.grand_total_usable += r.area_usable;
  st.grand_total_beds += r.bed_count;
  st.grand_total_rows += r.total_rows;
  st.grand_total_len += r.total_len;
  std::string cid = unique_plot_key(clearn_selected_name, st.batch_results);
  st.batch_results.push_back({cid, std::move(r)});
  return cid;
}

}  // namespace

StepEnd plant_straight_rows(RunContext& run) {
  run.log("Chuẩn bị dữ liệu để phân luống cho " + run.request.selected_name);
  std::optional<PlantingRowParams> answer = run.window.ask_planting_params();
  if (!answer) {
    run.done("Hủy bỏ: Chưa nhập thông số phân luống.");
    return StepEnd::end_run;
  }
  run.log("Bắt đầu phân luống cho các đối tượng được chọn");
  PlantingState& st = run.planting;
  st = PlantingState{};
  st.p_row = std::move(*answer);
  // Spacings that give a bed too many rows leave every plot out, each with
  // its message; the plan and the reports are still written.
  std::optional<BedLayout> layout;
  std::string layout_error;
  try {
    layout = bed_layout(*st.p_row);
    st.offsets = layout->offsets;
  } catch (const TooManyRows& e) {
    layout_error = e.what();
  }
  for (const KmlFeature* f : run.active_features) {
    run.name_b = f->name;
    run.geom_b = *f;
    run.dest_b = f->description;
    if (!layout) {
      run.error("Lỗi phân luống cho " + f->name + ": " + layout_error);
      run.feature_failed(f->name, "không phân luống được");
      continue;
    }
    run.feature_work(f->name, [&] {
      if (auto cid = plant_one_plot(run, *f, *layout)) write_plot_reports(run, *cid, *run.planting.find(*cid));
      else run.feature_failed(f->name, "không phân luống được");
    });
  }
  return StepEnd::go_on;
}

}  // namespace lw
