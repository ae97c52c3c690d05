#pragma once
// The Step 2 confirmation without widgets: the project name and folder, the
// elevation input and the complete build request. The window gathers the
// selection and the mode and hands the rest to `confirm_build`, with the
// window services (log, boxes, file dialog, build start) behind small seams.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "site_input/build_request.h"
#include "site_input/elevation_points.h"
#include "site_input/kml_feature.h"

namespace lw {

// The five build modes, in the window's order.
inline const std::vector<std::string>& build_modes() {
  static const std::vector<std::string> modes = {"contour", "line", "3dRoad", "auto_route",
                                                 "generate_straight_rows"};
  return modes;
}
// Every mode but "generate_straight_rows" needs the heights.
bool mode_needs_elevation(const std::string& mode);

// "%Y-%m-%d-%H%M%S" of the local time `t`.
std::string make_timemask(std::time_t t);

// The base name of the KML path with every ".kml" removed (case-sensitive),
// in one pass from the left: "a..kmlkml.kml" gives "a.kml".
std::string kml_name_key(const std::string& kml_path);

// The project name: the KML key, "_", the selected names (the single name;
// the names joined by "-" while at most 50 code points; else the first name +
// "_and_" + (n - 1) + "_others"), path-unsafe characters turned into "_",
// then "_" + `timemask`. A name over the 255 bytes of a folder name keeps its
// start and the time stamp (fit_file_name). `list_names` holds at least one
// name.
std::string make_namemask(const std::string& kml_path, const std::vector<std::string>& list_names,
                          const std::string& timemask);

// Lower-cased extension of the file name, dot included ("" when it has none;
// a dot that only leads the name does not count).
std::string elevation_extension(const std::string& path);

// A new project folder beside the KML file, made by this call (with missing
// parents). When something stands under `namemask` already (a folder of
// another build of the same second, a file) it is left alone and the folder
// takes the first free name namemask + "_2", "_3", ... (fit_file_name keeps
// it within 255 bytes); `name` is the name made. Throws std::runtime_error
// when a link stands under `namemask` (never followed) or the folder cannot
// be made.
struct ProjectFolder {
  std::string path;
  std::string name;
  bool created = false;
};
ProjectFolder make_project_folder(const std::string& kml_path, const std::string& namemask);

// What the window has at a confirmation.
struct LaunchChoice {
  std::string kml_path;
  std::vector<KmlFeature> features;
  std::vector<int> selected_rows;  // table positions (from 0), any order
  std::string mode;
  std::string timemask;
};

// The window services the confirmation uses.
struct LaunchPorts {
  LogFn write_log;
  std::function<void()> close_window;
  // The elevation file dialog; empty when cancelled.
  std::function<std::string()> choose_elevation_file;
  std::function<void(const std::string& title, const std::string& text)> show_error;
  // Sets the busy cursor and starts one build thread with the request.
  std::function<void(BuildRequest)> start_build;
};

enum class LaunchOutcome {
  NoSelection,       // logged; the window stays open
  Cancelled,         // the elevation dialog was cancelled
  NoElevation,       // unusable elevation file: logged and shown, no build
  Failed,            // e.g. the project folder could not be made: logged and shown
  Started,           // one build started
};

// One press of the confirm button.
LaunchOutcome confirm_build(const LaunchChoice& choice, const LaunchPorts& ports);

}  // namespace lw
