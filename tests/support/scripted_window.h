#pragma once
// A WindowPort that answers from a script, for headless build runs.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/window_port.h"

namespace lw::test {

class ScriptedWindow : public WindowPort {
 public:
  // Answers, taken in order; a question without a scripted answer fails the
  // run loudly rather than guessing.
  std::deque<std::optional<std::string>> text_answers;
  std::deque<bool> yes_no_answers;
  std::deque<std::optional<TerraceParams>> terrace_answers;
  std::deque<std::optional<ContourParams>> contour_answers;

  // What the run did to the window.
  struct Call {
    std::string what;   // "ask_text", "ask_yes_no", "info", "warning", "error", ...
    std::string title;
    std::string text;
  };
  std::vector<Call> calls;
  std::vector<AreaReportEntry> rows;
  std::vector<size_t> row_batches;  // the size of each window call that added rows
  int clears = 0;
  int transformers_stored = 0;
  MessageQueue log_queue;

  MessageQueue& queue() override { return log_queue; }

  std::optional<std::string> ask_text(const std::string& title, const std::string& label,
                                      const std::vector<std::string>&) override {
    calls.push_back({"ask_text", title, label});
    if (text_answers.empty()) throw std::logic_error("unscripted question: " + title);
    auto a = text_answers.front();
    text_answers.pop_front();
    return a;
  }
  bool ask_yes_no(const std::string& title, const std::string& question) override {
    calls.push_back({"ask_yes_no", title, question});
    if (yes_no_answers.empty()) throw std::logic_error("unscripted question: " + question);
    bool a = yes_no_answers.front();
    yes_no_answers.pop_front();
    return a;
  }
  void show_info(const std::string& title, const std::string& text) override { calls.push_back({"info", title, text}); }
  void show_warning(const std::string& title, const std::string& text) override {
    calls.push_back({"warning", title, text});
  }
  void show_error(const std::string& title, const std::string& text) override { calls.push_back({"error", title, text}); }
  void clear_results() override {
    ++clears;
    rows.clear();
  }
  void add_result(const AreaReportEntry& row) override {
    rows.push_back(row);
    row_batches.push_back(1);
  }
  // Rows handed over together count as one batch.
  void add_results(std::span<const AreaReportEntry> batch) override {
    rows.insert(rows.end(), batch.begin(), batch.end());
    row_batches.push_back(batch.size());
  }
  std::optional<TerraceParams> ask_terrace_params() override {
    calls.push_back({"terrace_params", "", ""});
    if (terrace_answers.empty()) throw std::logic_error("unscripted terrace dialog");
    auto a = terrace_answers.front();
    terrace_answers.pop_front();
    return a;
  }
  std::optional<ContourParams> ask_contour_params(const std::string& i, const std::string& r) override {
    calls.push_back({"contour_params", i, r});
    if (contour_answers.empty()) throw std::logic_error("unscripted contour dialog");
    auto a = contour_answers.front();
    contour_answers.pop_front();
    return a;
  }
  void store_forward_transformer(std::shared_ptr<const void>) override { ++transformers_stored; }

  // --- Road design and line profile.
  std::deque<std::optional<RoadParams>> road_answers;
  // The charts handed over, and what draws them: tests with a QApplication
  // pass the program's renderer, headless ones a stand-in.
  std::vector<ProfileChart> charts;
  std::function<std::string(const ProfileChart&)> chart_renderer;
  std::optional<RoadParams> ask_road_params() override {
    calls.push_back({"road_params", "", ""});
    if (road_answers.empty()) throw std::logic_error("unscripted road dialog");
    auto a = road_answers.front();
    road_answers.pop_front();
    return a;
  }
  std::string render_profile_chart(const ProfileChart& chart) override {
    calls.push_back({"profile_chart", chart.title, ""});
    charts.push_back(chart);
    if (!chart_renderer) throw std::logic_error("no chart renderer scripted");
    return chart_renderer(chart);
  }
  // --- End road design and line profile.
  // Planting-row dialog answers, taken in order.
  std::deque<std::optional<PlantingRowParams>> planting_answers;
  std::optional<PlantingRowParams> ask_planting_params() override {
    calls.push_back({"planting_params", "", ""});
    if (planting_answers.empty()) throw std::logic_error("unscripted planting dialog");
    auto a = planting_answers.front();
    planting_answers.pop_front();
    return a;
  }

  // --- Route picking: each call takes the next scripted list of points and
  // keeps the map it was shown.
  std::deque<XYList> route_point_answers;
  std::vector<PickingMap> picking_maps;
  XYList request_points_from_ui(const PickingMap& map) override {
    calls.push_back({"request_points", "", ""});
    picking_maps.push_back(map);
    if (route_point_answers.empty()) throw std::logic_error("unscripted route picking");
    XYList a = std::move(route_point_answers.front());
    route_point_answers.pop_front();
    return a;
  }
  // --- End route picking.
};

}  // namespace lw::test
