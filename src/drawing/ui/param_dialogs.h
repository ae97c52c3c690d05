#pragma once
// The build's numeric parameter dialogs. Both read their entries strictly
// (white space around a number is allowed, nothing else) and refuse bad
// values with their own warning box, staying open with the entries as typed.
#include <optional>
#include <vector>

#include "app/desktop_services.h"
#include "app/modal_dialog.h"
#include "pipeline/window_port.h"

class QLineEdit;
class QFrame;

namespace lw {

// The adaptive terrace parameters: minimum bench width, minimum cut-slope
// width, target slope angle and display height offset. Both widths must be
// greater than 0 and the angle strictly between 0 and 90 degrees.
class TerraceParamsDialog : public ModalDialog {
 public:
  TerraceParamsDialog(QWidget* parent, DesktopServices& services);
  static std::optional<TerraceParams> ask(QWidget* parent, DesktopServices& services);

  const std::optional<TerraceParams>& result() const { return result_; }

  QFrame* container = nullptr;
  std::vector<QLineEdit*> entries;

  // The action of "XÁC NHẬN".
  void apply();

 protected:
  void on_confirm() override { apply(); }

 private:
  DesktopServices& services_;
  std::optional<TerraceParams> result_;
};

// Fixed-step terrace parameters: the interval between levels and the share
// of flat bench, prefilled with the caller's texts.
class ContourParamsDialog : public ModalDialog {
 public:
  ContourParamsDialog(QWidget* parent, const QString& def_interval, const QString& def_ratio,
                      DesktopServices& services);
  static std::optional<ContourParams> ask(QWidget* parent, const QString& def_interval, const QString& def_ratio,
                                          DesktopServices& services);

  const std::optional<ContourParams>& result() const { return result_; }

  QFrame* container = nullptr;
  std::vector<QLineEdit*> entries;

  void apply();

 protected:
  void on_confirm() override { apply(); }

 private:
  DesktopServices& services_;
  std::optional<ContourParams> result_;
};

}  // namespace lw
