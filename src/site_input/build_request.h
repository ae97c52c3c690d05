#pragma once
// The keyed record that the Step 2 window hands to a build thread.
#include <optional>
#include <string>
#include <vector>

#include "site_input/kml_feature.h"

namespace lw {

struct BuildRequest {
  int idx = 0;                      // index in `features` of the first selected feature
  std::string mode;                 // "contour", "line", "3dRoad", "auto_route", "generate_straight_rows"
  std::string kml_path;             // source KML (may be gone by the time the build reads it)
  std::string output_folder;        // project folder, made before the thread starts
  // True when the Step 2 confirmation made the folder for this run (it did
  // not stand there before): a run that ends leaving it empty removes it.
  bool output_folder_made = false;
  std::vector<double> lons, lats, alts;  // elevation samples (parallel lists)
  std::vector<KmlFeature> features;      // every feature of the file, document order
  std::string namemask;             // project name the folder bears
  std::string timemask;             // "%Y-%m-%d-%H%M%S" of the confirmation
  std::string selected_name;        // name of the first selected feature
  std::string elevation_type;       // lower-case extension of the elevation file, or empty
  // Indices of all selected features in table order; absent means `idx` alone.
  std::optional<std::vector<int>> selected_indices;
  // A run refuses a coordinate system that does not measure in metres
  // (EPSG:4326, feet): lengths, areas and rows would come out in degrees or
  // feet. Only the tests set this, to lay small sites out in EPSG:4326 where
  // frame coordinates are exact degree differences; the Step 2 window never
  // does.
  bool allow_non_metric_frame = false;
};

}  // namespace lw
