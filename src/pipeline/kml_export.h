#pragma once
// The KML files of the "contour" and "generate_straight_rows" runs: one new
// KML 2.2 document for a globe viewer (terrace bands with their labels and
// the natural contour lines, or the planting rows with their bed labels) and
// a copy of the site's source KML with the new folders and styles merged in.
//
// The writer works on plain input values of its own, filled from the run's
// records by kml_export_input; every text goes into the tree as
// escaped character data, so names holding "&", "<", quotes or control
// characters still give well-formed files. The source KML is read with the
// site reader's safe options (no entities, no DTD, no network) and merged as
// it is read: the merged copy is written node by node, never held whole.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry_types.h"
#include "pipeline/surface_model.h"

namespace lw {

// One terrace floor: its number in the zone, its true height and the points
// of its outer and inner edges (several traced pieces one after the other,
// z the height the floor is drawn at).
struct KmlFloor {
  int floor_idx = 0;
  double z = 0.0;
  XYZList points_outer;
  XYZList points_inner;
};

struct KmlZone {
  int p_idx = 0;  // zone index as stored, from 0
  std::vector<KmlFloor> floors;
};

// One feature of a "contour" run, in processing order: its terrace zones
// (empty when no terraces were cut) and its contour set (none when its
// contour step failed before tracing).
struct KmlContourFeature {
  std::string clean_id;
  std::vector<KmlZone> zones;
  const ContourSet* contours = nullptr;  // owned by the run's records
};

// One planting row: its line in the local frame and its code ("L1-H2", "H7").
struct KmlRow {
  XYList coords;
  std::string label;
};

// One planted plot of a "generate_straight_rows" run, in planting order.
struct KmlPlot {
  std::string cid;    // clean plot name (folder and style names)
  std::string name;   // the plot's name as the site gives it
  XY center_gps;      // longitude, latitude of the plot's centre
  std::vector<KmlRow> rows;
};

// The row line look and the bed rule, shared by all plots of a run.
struct KmlRowParams {
  std::string kml_color = "#00FF00";  // "#RRGGBB"
  double kml_width = 2.0;
  double bed_width = 0.0;  // zero or less: no beds, every row labelled
};

struct KmlExportInput {
  std::string mode;  // "contour" or "generate_straight_rows"
  std::string namemask;
  std::string timemask;
  std::filesystem::path output_folder;
  std::string kml_path;  // the site's source KML (UTF-8), may be empty
  std::vector<KmlContourFeature> features;  // "contour"
  std::vector<KmlPlot> plots;               // "generate_straight_rows"
  KmlRowParams row_params;
  // Local frame point to (longitude, latitude).
  std::function<XY(double x, double y)> to_geo;
};

// Extra metres on a contour level for its altitude in the globe viewer.
inline constexpr double kZOffsetKml = 3.0;
// Extra metres on every terrace band point and label.
inline constexpr double kBandLift = 1.0;
// Plan gap at which a band line is cut into separate lines.
inline constexpr double kBandSplitGap = 5.0;

inline constexpr const char* kKml22Namespace = "http://www.opengis.net/kml/2.2";

// Whether the row of code `label` gets a label point in the KML: every row
// without beds, only the first row of its bed (the code ends in "-H1",
// blanks aside) with beds.
bool kml_row_has_label_point(std::string_view label, bool beds);

// "#RRGGBB" -> "ffBBGGRR" (letter case kept).
std::string kml_row_color(std::string_view kml_color);

// The new document, complete, as the bytes written to the file.
std::string build_kml_bytes(const KmlExportInput& in);

// The source KML with the new document's folders (inside one added folder
// "QUY HOẠCH MỚI" at the end of the source's first Document) and styles
// merged in. A new style whose id the source already gives to an element
// takes the first free "<id>_2", "<id>_3", ... in the merged copy, and the
// new placemarks point at it; the source's own elements keep theirs. The
// document type, comments and processing instructions around the source's
// root stay. Empty when the source's root has no namespace or holds no
// Document in it (the merged copy is then the plain source). Throws
// std::runtime_error when the source is not well-formed or declares entities.
std::string merge_kml_bytes(std::string_view source, const KmlExportInput& in);

using KmlPostFn = std::function<void(const std::string& kind, const std::string& text)>;

// The whole step: writes the new KML and the merged copy into the output
// folder (a name already taken, also one taken while writing, gets "_2",
// "_3", ...; the messages name the files written) and posts the step's
// messages. A source KML over kMaxInputFileBytes is refused unread. Never
// throws: a failure posts ("error", "Lỗi xuất KML: ...").
void write_kml_files(const KmlExportInput& in, const KmlPostFn& post);

class RunContext;
// The writer's input from a run's records and request; `to_geo` refers to
// the run, which must outlive the input.
KmlExportInput kml_export_input(const RunContext& run);

}  // namespace lw
