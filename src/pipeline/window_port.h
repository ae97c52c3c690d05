#pragma once
// The one narrow interface through which a build run reaches the window.
// In the program the main window serves it, carrying each call out on the
// window's thread while the build thread waits (call_in_window); in tests a
// scripted implementation answers, so whole builds run headless.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/message_queue.h"
#include "pipeline/planting_records.h"
#include "routes/picking_map.h"

namespace lw {

// One row of the result list and of the area statistics table.
struct AreaReportEntry {
  int stt = 0;
  std::string ma;
  std::string ten;
  std::string thongso;
  std::string note;
  friend bool operator==(const AreaReportEntry&, const AreaReportEntry&) = default;
};

// The adaptive terrace parameters, in dialog order.
struct TerraceParams {
  double w_bench = 3.0;
  double w_slope_target = 3.0;
  double angle_target = 60.0;
  double z_offset = 3.0;
};

// Fixed-step terrace parameters (interval and flat-bench ratio).
struct ContourParams {
  double interval = 0.0;
  double ratio = 0.0;
};

// --- Road design and line profile.
// The road parameters: bed width, side slope ratio m of 1:m, whether the
// source line is the centre line ("center") or the left edge ("edge"), and
// whether heights follow a smoothed grade ("optimize") or the ground
// ("follow").
struct RoadParams {
  double width = 4.0;
  double slope = 0.75;
  std::string pos = "center";
  std::string mode = "optimize";
};

// What the window needs to draw a line's profile chart: heights over
// distances along the line, the fill drawn down to `fill_base`, and the texts.
struct ProfileChart {
  std::string title;
  std::string x_label;
  std::string y_label;
  std::vector<double> distances;
  std::vector<double> heights;
  double fill_base = 0.0;
};
// --- End road design and line profile.

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // The window's message queue (log_queue); posting never waits.
  virtual MessageQueue& queue() = 0;
  void post(std::string kind, std::string text) { queue().put(std::move(kind), std::move(text)); }

  // SmartInputDialog: the typed or chosen text, or nothing when cancelled.
  virtual std::optional<std::string> ask_text(const std::string& title, const std::string& label,
                                              const std::vector<std::string>& suggestions) = 0;
  // A yes/no question box.
  virtual bool ask_yes_no(const std::string& title, const std::string& question) = 0;
  virtual void show_info(const std::string& title, const std::string& text) = 0;
  virtual void show_warning(const std::string& title, const std::string& text) = 0;
  virtual void show_error(const std::string& title, const std::string& text) = 0;

  // The result list `tree`.
  virtual void clear_results() = 0;
  virtual void add_result(const AreaReportEntry& row) = 0;
  // Several rows added at the end in their order, in one call: the list
  // takes them at one go, so a big site does not cost one window call (and
  // one relayout of the whole list) per row.
  virtual void add_results(std::span<const AreaReportEntry> rows) {
    for (const AreaReportEntry& row : rows) add_result(row);
  }

  // Parameter dialogs; nothing when cancelled or closed.
  virtual std::optional<TerraceParams> ask_terrace_params() = 0;
  virtual std::optional<ContourParams> ask_contour_params(const std::string& def_interval,
                                                          const std::string& def_ratio) = 0;

  // Planting-row parameter dialog: the parameters, or nothing when cancelled
  // or closed.
  virtual std::optional<PlantingRowParams> ask_planting_params() = 0;

  // The window keeps the forward transformer of the latest run (`proj`).
  virtual void store_forward_transformer(std::shared_ptr<const void> transformer) = 0;

  // --- Road design and line profile.
  // The road parameter dialog; nothing when the window was closed.
  virtual std::optional<RoadParams> ask_road_params() = 0;
  // Draws the profile chart (1800 x 900 px) and returns it as PNG bytes;
  // throws when it cannot be drawn.
  virtual std::string render_profile_chart(const ProfileChart& chart) = 0;
  // --- End road design and line profile.

  // --- Route picking ("auto_route").
  // The picking window over `map` (route grid and site overlay): the points
  // placed, in placing order, once the planner ends the picking; possibly
  // none or one. A failure while the window is built or served is thrown
  // here, after that window was closed.
  virtual XYList request_points_from_ui(const PickingMap& map) = 0;
  // --- End route picking.
};

}  // namespace lw
