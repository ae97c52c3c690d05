#pragma once
// The road parameter dialog of a "3dRoad" build: bed width, side slope
// ratio, what the chosen line is (centre line or edge) and how the heights
// are set. It has a confirm button only; closing the window declines.
#include <optional>

#include "app/desktop_services.h"
#include "app/modal_dialog.h"
#include "pipeline/window_port.h"

class QFrame;
class QLineEdit;
class QRadioButton;

namespace lw {

// Both numbers must be finite, the width in (0, kMaxRoadWidth] metres and
// the slope ratio in (0, kMaxSlopeRatio].
inline constexpr double kMaxRoadWidth = 1000.0;
inline constexpr double kMaxSlopeRatio = 100.0;

class RoadParamsDialog : public ModalDialog {
 public:
  RoadParamsDialog(QWidget* parent, DesktopServices& services);
  static std::optional<RoadParams> ask(QWidget* parent, DesktopServices& services);

  const std::optional<RoadParams>& result() const { return result_; }

  QFrame* container = nullptr;
  QLineEdit* e_width = nullptr;
  QLineEdit* e_slope = nullptr;
  QRadioButton* rb_center = nullptr;
  QRadioButton* rb_edge = nullptr;
  QRadioButton* rb_optimize = nullptr;
  QRadioButton* rb_follow = nullptr;

  // The action of "XÁC NHẬN".
  void apply();

 protected:
  void on_confirm() override { apply(); }

 private:
  DesktopServices& services_;
  std::optional<RoadParams> result_;
};

}  // namespace lw
