#pragma once
// Step 2: choose the base outline or line (one or more features of the KML)
// and a build mode; on confirmation the heights are read, the project folder
// is made and one build starts with the complete request.
//
// The window is a top-level window owned by the main window, kept above it
// and not modal. It writes its progress straight to the log pane, shows its
// boxes and file dialogs through `WindowDialogs`, and hands the request to
// `start_build`, which sets the busy cursor and starts the build thread.
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "site_input/build_request.h"
#include "site_input/kml_feature.h"
#include "site_input/kml_reader.h"
#include "site_input/ui/window_dialogs.h"

class QPushButton;
class QRadioButton;

namespace lw {

// The filters of the elevation file dialog: a GeoTIFF may end in ".tif" or
// ".tiff" (any case, like every extension the dialogs match).
inline constexpr const char* kElevationFileFilter =
    "Elevation files (*.txt *.tif *.tiff);;Text files (*.txt);;GeoTIFF files (*.tif *.tiff)";

class FeatureTable;

struct Step2Services {
  WriteLogFn write_log;
  WindowDialogs dialogs;
  std::function<void(BuildRequest)> start_build;
};

class Step2Window : public QWidget {
  Q_OBJECT

 public:
  // `main_window` owns the window and parents the boxes shown after it closed.
  Step2Window(QWidget* main_window, std::string kml_path, std::vector<KmlFeature> features, std::string timemask,
              Step2Services services);

  FeatureTable* table() const { return table_; }
  // The radio button of one of the five modes ("contour", ...), or nullptr.
  QRadioButton* mode_button(const std::string& mode) const;
  QPushButton* confirm_button() const { return confirm_button_; }
  // The chosen build mode.
  std::string build_mode() const;

  // The confirm button's handler.
  void confirm_build();

 private:
  QWidget* main_window_;
  std::string kml_path_;
  std::vector<KmlFeature> features_;
  std::string timemask_;
  Step2Services services_;
  FeatureTable* table_ = nullptr;
  std::vector<QRadioButton*> mode_buttons_;
  QPushButton* confirm_button_ = nullptr;
};

// The side bar's "BƯỚC 2: DỰNG 3D": takes the time stamp, asks for the KML
// file, reads it and opens the Step 2 window. Returns the window, or nullptr
// when the choice was cancelled or no feature was read.
Step2Window* step2_build_3d(QWidget* main_window, const Step2Services& services);

}  // namespace lw
