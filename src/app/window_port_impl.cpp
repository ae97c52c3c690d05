/*
 * Carries a build's questions, messages and results over to the window's thread. The methods wrap
 * their widget work in call_in_window and pass its return value straight back, so the calling
 * thread waits for the user's answer where there is one. Standard strings become QString on the
 * way in, and text answers are converted back. The window pointer is used unchecked, so the window
 * must exist for as long as calls are made.
 */
#include "app/window_port_impl.h"

#include <QStringList>
#include <QTreeWidget>

#include "app/main_window.h"
#include "app/smart_input_dialog.h"
#include "drawing/ui/param_dialogs.h"
#include "drawing/ui/planting_params_dialog.h"

namespace lw {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

WindowPortImpl::WindowPortImpl(Loamwright* window) : window_(window), queue_(window->log_queue) {}

std::optional<std::string> WindowPortImpl::ask_text(const std::string& title, const std::string& label,
                                                    const std::vector<std::string>& suggestions) {
  // Capturing by reference works because the call returns the lambda's own result, so the
  // arguments outlive its run. The return type is spelled out since the branches return different
  // types, nullopt and a string.
  return window_->call_in_window([&]() -> std::optional<std::string> {
    QStringList values;
    for (const auto& s : suggestions) values << q(s);
    auto answer = SmartInputDialog::ask(window_, q(title), q(label), values);
    if (!answer) return std::nullopt;
    return answer->toStdString();
  });
}

bool WindowPortImpl::ask_yes_no(const std::string& title, const std::string& question) {
  return window_->call_in_window([&] { return window_->services().ask_yes_no(window_, q(title), q(question)); });
}

void WindowPortImpl::show_info(const std::string& title, const std::string& text) {
  window_->call_in_window([&] { window_->services().show_info(window_, q(title), q(text)); });
}

void WindowPortImpl::show_warning(const std::string& title, const std::string& text) {
  window_->call_in_window([&] { window_->services().show_warning(window_, q(title), q(text)); });
}

void WindowPortImpl::show_error(const std::string& title, const std::string& text) {
  window_->call_in_window([&] { window_->services().show_error(window_, q(title), q(text)); });
}

void WindowPortImpl::clear_results() {
  // Clearing a QTreeWidget deletes its items, so no item pointer may be kept across this call.
  window_->call_in_window([&] { window_->tree->clear(); });
}

// Wraps the one row in a span without copying it, so single and batched rows share the same
// formatting.
void WindowPortImpl::add_result(const AreaReportEntry& row) { add_results({&row, 1}); }

void WindowPortImpl::add_results(std::span<const AreaReportEntry> rows) {
  // An empty batch returns here and costs no trip to the window's thread.
  if (rows.empty()) return;
  // The items are created on the window's thread and inserted in one call, so a long report does
  // not need one crossing per row. The tree owns them from then on.
  window_->call_in_window([&] {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const AreaReportEntry& row : rows) {
      // The order of the strings fixes the columns: 0 stt, 1 ma, 2 ten, 3 thongso, 4 note. The
      // alignment calls below use these indexes and must change with it.
      auto* item = new QTreeWidgetItem(
          QStringList{QString::number(row.stt), q(row.ma), q(row.ten), q(row.thongso), q(row.note)});
      item->setTextAlignment(0, Qt::AlignCenter);
      item->setTextAlignment(1, Qt::AlignCenter);
      item->setTextAlignment(3, Qt::AlignCenter);
      items.append(item);
    }
    window_->tree->addTopLevelItems(items);
  });
}

std::optional<TerraceParams> WindowPortImpl::ask_terrace_params() {
  return window_->call_in_window([&] { return TerraceParamsDialog::ask(window_, window_->services()); });
}

std::optional<ContourParams> WindowPortImpl::ask_contour_params(const std::string& def_interval,
                                                                const std::string& def_ratio) {
  return window_->call_in_window(
      [&] { return ContourParamsDialog::ask(window_, q(def_interval), q(def_ratio), window_->services()); });
}

void WindowPortImpl::store_forward_transformer(std::shared_ptr<const void> transformer) {
  // proj is a plain shared_ptr without a lock, so it is assigned on the window's thread. When
  // several builds run, the last one to store here wins.
  window_->call_in_window([&] { window_->proj = std::move(transformer); });
}

// --- Road design and line profile.
}  // namespace lw

#include "drawing/ui/road_params_dialog.h"
#include "pipeline/ui/profile_chart_plot.h"

namespace lw {

std::optional<RoadParams> WindowPortImpl::ask_road_params() {
  // The dialog's optional is returned unchanged, so an empty one reaches the build as it is.
  return window_->call_in_window([&] { return RoadParamsDialog::ask(window_, window_->services()); });
}

std::string WindowPortImpl::render_profile_chart(const ProfileChart& chart) {
  // The chart is drawn on the window's thread and comes back as a string; the caller's chart is
  // only referenced, not copied, for this call.
  return window_->call_in_window([&] { return render_profile_chart_png(chart); });
}
// --- End road design and line profile.

std::optional<PlantingRowParams> WindowPortImpl::ask_planting_params() {
  return window_->call_in_window([&] { return RowPlantingParamsDialog::ask(window_, window_->services()); });
}
// --- Route picking.
}  // namespace lw

#include "routes/ui/route_picking_window.h"

namespace lw {

XYList WindowPortImpl::request_points_from_ui(const PickingMap& map) {
  // Blocks the build until the picking function returns its points; the map stays the caller's and
  // must not change meanwhile.
  return window_->call_in_window([&] { return pick_route_points(map, window_); });
}
// --- End route picking.

}  // namespace lw
