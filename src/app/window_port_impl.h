#pragma once
// The program's window interface for build threads: every call is carried
// out on the window's thread through call_in_window while the build thread
// waits; posting goes straight onto the shared message queue.
#include <memory>

#include "pipeline/window_port.h"

namespace lw {

class Loamwright;

class WindowPortImpl : public WindowPort {
 public:
  // The window must outlive every call made through the port; the program
  // ends the process without tearing the window down while builds run.
  explicit WindowPortImpl(Loamwright* window);

  MessageQueue& queue() override { return *queue_; }

  std::optional<std::string> ask_text(const std::string& title, const std::string& label,
                                      const std::vector<std::string>& suggestions) override;
  bool ask_yes_no(const std::string& title, const std::string& question) override;
  void show_info(const std::string& title, const std::string& text) override;
  void show_warning(const std::string& title, const std::string& text) override;
  void show_error(const std::string& title, const std::string& text) override;
  void clear_results() override;
  void add_result(const AreaReportEntry& row) override;
  void add_results(std::span<const AreaReportEntry> rows) override;
  std::optional<TerraceParams> ask_terrace_params() override;
  std::optional<ContourParams> ask_contour_params(const std::string& def_interval,
                                                  const std::string& def_ratio) override;
  void store_forward_transformer(std::shared_ptr<const void> transformer) override;
  std::optional<PlantingRowParams> ask_planting_params() override;

  // --- Road design and line profile.
  std::optional<RoadParams> ask_road_params() override;
  std::string render_profile_chart(const ProfileChart& chart) override;
  // --- End road design and line profile.

  // --- Route picking: the picking window, over the main window.
  XYList request_points_from_ui(const PickingMap& map) override;
  // --- End route picking.

 private:
  Loamwright* window_;
  std::shared_ptr<MessageQueue> queue_;
};

}  // namespace lw
