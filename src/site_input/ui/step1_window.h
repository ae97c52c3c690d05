#pragma once
// Step 1: choose features of the site's KML, a sampling mode (grid over an
// area or points along a line) and a spacing in metres; one sampling point
// file per chosen feature is written into "Rải điểm" beside the KML.
//
// The window is a top-level window owned by the main window, kept above it
// and not modal. It writes its progress straight to the log pane through
// `write_log` and shows its boxes through `WindowDialogs`.
#include <string>
#include <vector>

#include <QWidget>

#include "site_input/kml_feature.h"
#include "site_input/kml_reader.h"
#include "site_input/ui/window_dialogs.h"

class QPushButton;
class QRadioButton;

namespace lw {

class FeatureTable;

class Step1Window : public QWidget {
  Q_OBJECT

 public:
  // `main_window` owns the window and parents the closing box.
  Step1Window(QWidget* main_window, std::string kml_path, std::vector<KmlFeature> features, WriteLogFn write_log,
              WindowDialogs dialogs);

  FeatureTable* table() const { return table_; }
  QRadioButton* grid_button() const { return grid_button_; }
  QRadioButton* line_button() const { return line_button_; }
  QPushButton* continue_button() const { return continue_button_; }
  // "grid" or "line".
  std::string mode() const;

  // The continue button's handler: checks the selection, asks the spacing,
  // closes the window and runs the batch, then shows the box "Xong".
  void confirm_step1();

 private:
  QWidget* main_window_;
  std::string kml_path_;
  std::vector<KmlFeature> features_;
  WriteLogFn write_log_;
  WindowDialogs dialogs_;
  FeatureTable* table_ = nullptr;
  QRadioButton* grid_button_ = nullptr;
  QRadioButton* line_button_ = nullptr;
  QPushButton* continue_button_ = nullptr;
};

// The side bar's "BƯỚC 1: RẢI ĐIỂM": asks for the KML file, reads it and
// opens the Step 1 window. Returns the window, or nullptr when the file
// choice was cancelled or no feature was read (the reader has logged and,
// on failure, shown its box).
Step1Window* step1_grid_gen(QWidget* main_window, const WriteLogFn& write_log, const WindowDialogs& dialogs);

}  // namespace lw
