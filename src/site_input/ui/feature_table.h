#pragma once
// The feature table of the Step 1 and Step 2 windows: one row per feature in
// list order, columns STT (position + 1), TÊN ĐỐI TƯỢNG (name) and LOẠI (the
// geometry type name), headings only, several rows selectable at once, in
// the dark table style of the main window's result list.
#include <vector>

#include <QTreeWidget>

#include "site_input/kml_feature.h"

namespace lw {

class FeatureTable : public QTreeWidget {
  Q_OBJECT

 public:
  explicit FeatureTable(QWidget* parent = nullptr);

  // Replaces the rows with one row per feature, in list order.
  void set_features(const std::vector<KmlFeature>& features);
  // Indices (the row's STT minus one) of the selected rows, top to bottom,
  // whatever order they were clicked in.
  std::vector<int> selected_indices() const;
  // Selects exactly the rows of these indices (used by tests and callers
  // that restore a choice).
  void select_indices(const std::vector<int>& indices);
};

}  // namespace lw
