#pragma once
// The planting-row parameter dialog of a "generate_straight_rows" build:
// plant variety, row bearing, bed and row spacings, border offset, first-row
// distance and the KML line width and colour. "XÁC NHẬN" reads the entries
// strictly and checks that spacings and widths the layout divides by or
// draws with are greater than 0, the border offset and the first-row
// distance are not negative and the bearing lies in (-360, 360]; a bad value
// gets a warning box and the dialog stays open as typed.
#include <functional>
#include <optional>
#include <vector>

#include "app/desktop_services.h"
#include "app/modal_dialog.h"
#include "pipeline/planting_records.h"

class QFrame;
class QLineEdit;
class QPushButton;

namespace lw {

class RowPlantingParamsDialog : public ModalDialog {
 public:
  // The colour chooser: a colour "#rrggbb", or nothing when cancelled.
  using ColorChooser = std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                                            const QString& initial)>;

  RowPlantingParamsDialog(QWidget* parent, DesktopServices& services, ColorChooser chooser = {});
  static std::optional<PlantingRowParams> ask(QWidget* parent, DesktopServices& services);

  const std::optional<PlantingRowParams>& result() const { return result_; }

  QFrame* container = nullptr;
  QString current_color = "#00FF00";
  std::vector<QLineEdit*> entries;  // the ten fields, in key order
  QPushButton* btn_color = nullptr;

  // The colour button's action.
  void choose_color();
  // The action of "XÁC NHẬN".
  void apply();

 protected:
  void on_confirm() override { apply(); }

 private:
  void paint_color_button();

  DesktopServices& services_;
  ColorChooser chooser_;
  std::optional<PlantingRowParams> result_;
};

}  // namespace lw
