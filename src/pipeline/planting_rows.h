#pragma once
// Planting rows: straight parallel rows laid across a plot at a chosen
// bearing, inside the plot outline shrunk by a border offset, optionally
// grouped in beds of several rows. The sweep itself is plane geometry and
// needs no run; the phase entry (plant_straight_rows, mode_phases.h) asks
// for the parameters, lays each selected plot, draws the rows and labels
// into the 3-D result drawing and writes the per-plot reports.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/geos.h"
#include "pipeline/planting_records.h"

namespace lw {

// A sweep may lay at most this many row lines in one plot; more ends that
// plot with an error instead of exhausting memory.
inline constexpr double kMaxRowLinesPerPlot = 1'000'000;

// What a sweep will lay at most, counted from the plot's edges before any
// row is made: row pieces (a line crossing a comb-shaped plot is cut into
// many), sweep positions that can get a label, and the pieces that get a
// label point in the KML files (every piece without beds, the pieces of a
// bed's first row with beds).
struct RowSweepSize {
  double lines = 0.0;
  double pieces = 0.0;
  double positions = 0.0;
  double label_points = 0.0;
};

// The rows of one run may make at most this many bytes of drawing, KML and
// report text together (estimated before the sweep); a plot that would pass
// it is left out with its message.
inline constexpr double kMaxPlantingOutputBytes = 1e9;
// The estimated bytes that the rows and labels of `size` add to the run's
// output, for a plot whose clean name takes `name_bytes`: each row piece is
// a polyline in the 3-D drawing (on a layer named after the plot), a
// placemark in the row KML and in the merged KML copy (with a style named
// after the plot), a line of the plot's report and table; each label point a
// placemark in both KML files; each labelled position a block of stroke-font
// lines.
double planting_output_bytes(const RowSweepSize& size, std::size_t name_bytes = 0);

class TooManyRows : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The distance between sweep positions and the row offsets across one
// position (a bed's centre line). Without beds: row_spacing and {0}. With
// beds: center_dist, and as many rows as fit in the bed less its margins,
// centred on the centre line ({0} when no width is left).
struct BedLayout {
  double step_dist = 0.0;
  std::vector<double> offsets;
};
BedLayout bed_layout(const PlantingRowParams& p);

// One sweep position that produced rows: its label text and the rows it
// holds (`first_row` .. `end_row` - 1 of PlotSweep::rows); the label stands
// on the first of them.
struct SweepLabel {
  std::string text;
  std::size_t first_row = 0;
  std::size_t end_row = 0;
};

struct PlotSweep {
  std::vector<PlantingRow> rows;   // in sweep order
  std::vector<SweepLabel> labels;  // one per sweep position that produced rows
  double total_len = 0.0;          // sum of the row lengths
};

// Lays the rows of one plot. `outline` is the plot polygon (its centroid is
// the centre of rotation and its bounds in the row frame fix the first
// position), `inset` the outline shrunk by p.offset_border (may be empty).
// Sweep positions run from the side lying furthest in the direction
// angle - 90 degrees towards angle + 90; each position's rows are cut by the
// inset, each piece running in the direction `angle`; pieces shorter than
// 0.2 m are dropped. An empty inset gives no rows. The bearing is taken
// modulo 360 degrees. Throws TooManyRows when the sweep would lay more than
// kMaxRowLinesPerPlot lines, std::invalid_argument for a step that is not a
// positive number, a bearing that is not finite or an empty outline.
// `check`, when given, is called with what the sweep will lay once that is
// counted and before the rows are made; it refuses by throwing.
using SweepCheck = std::function<void(const RowSweepSize&)>;
PlotSweep sweep_rows(const GeosContext& geos, const GEOSGeometry* outline, const GEOSGeometry* inset,
                     const PlantingRowParams& p, const BedLayout& layout, const SweepCheck& check = {});

// The check of one plot's sweep (clean name of `name_bytes`) in a run whose
// earlier plots make `made_before` bytes: throws TooManyRows, naming the
// estimate and the bound and what to do, when the plot would take the run
// past kMaxPlantingOutputBytes.
SweepCheck planting_output_check(double made_before, std::size_t name_bytes = 0);

// The first free key for a plot's clean name among those taken: `clean`, or
// clean + "_2", "_3", ...
std::string unique_plot_key(const std::string& clean, const std::vector<PlantingBatchEntry>& taken);

}  // namespace lw
