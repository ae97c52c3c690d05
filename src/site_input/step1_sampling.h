#pragma once
// Step 1 sampling points: a grid over an area or evenly spaced points along a
// line, in longitude/latitude degrees, written as one small KML point file
// per feature into the folder "Rải điểm" beside the site's KML file.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/geometry_types.h"
#include "site_input/kml_feature.h"

namespace lw {

inline constexpr double kMetresPerDegreeLat = 111132.0;
inline constexpr double kMetresPerDegreeLonEquator = 111320.0;
// A spacing that would give more points than this for one feature fails that
// feature before any grid is formed.
inline constexpr std::size_t kMaxSamplingPoints = 1000000;
inline constexpr const char* kSamplingFolderName = "Rải điểm";

// Grid sampling of an area: a polygon (closed ring), a line string closed
// into a ring, or a point. Nodes strictly inside the area in row order (south
// to north, west to east), then the ring's vertices, closing vertex included.
// A node exactly on the outline is dropped. Throws std::runtime_error with a
// readable text when no area can be formed, the spacing is zero or not
// finite, or the grid would exceed kMaxSamplingPoints nodes.
XYList grid_sample(GeomKind kind, const XYList& coords, double step_m);

// Points along a line (a line string, or a polygon's ring followed all the
// way round): num_points + 1 evenly spaced points from start to end. Throws
// for a point feature, a zero or non-finite spacing, or too many points.
XYList line_sample(GeomKind kind, const XYList& coords, double step_m);

// "grid" (exact) selects grid sampling; any other mode text, line sampling.
XYList sample_points(GeomKind kind, const XYList& coords, std::string_view mode, double step_m);

// The Folder name of the point file: name + "_" + MODE + "_" + whole metres + "m".
std::string sampling_folder_title(std::string_view name, std::string_view mode, double step_m);
// The feature name kept to letters, digits, blanks and underscores, trimmed,
// blanks turned into underscores.
std::string sampling_safe_name(std::string_view name);
// safe name + "_STEP" + spacing + "_" + MODE + "_" + timemask + ".kml",
// shortened by fit_file_name when over 255 bytes.
std::string sampling_file_name(std::string_view name, std::string_view mode, double step_m,
                               std::string_view timemask);
// The whole point file as UTF-8 bytes.
std::string sampling_document(std::string_view folder_title, const XYList& points);

// The local time of day as "HHMMSS".
std::string local_timemask();

using Step1LogFn = std::function<void(const std::string&)>;
using TimemaskFn = std::function<std::string()>;

// Samples one feature and writes its point file into "Rải điểm" beside
// `kml_path`. True when the file was written. On false exactly one line has
// been logged: "   ! Không tạo được điểm nào cho <name>" when no point
// resulted, "LỖI: <text>" on any failure. Never throws. An existing file is
// never replaced: a name already taken gets a numbered suffix. A link
// standing at "Rải điểm" is refused ("LỖI: ..."), never followed.
bool execute_step1_batch(const std::string& kml_path, const std::string& name, const KmlFeature& geom,
                         const std::string& mode, double step_m, const Step1LogFn& write_log,
                         const TimemaskFn& timemask = local_timemask);

}  // namespace lw
