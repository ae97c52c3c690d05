/*
 * Shows a list of features as a flat three-column tree and translates between selected rows and
 * positions in that list. Filling rebuilds the rows in list order and writes position plus one
 * into the first column. Reading a selection turns that number back into an index, while restoring
 * one goes by row position, so the two agree as long as rows keep their filled order.
 */
#include "site_input/ui/feature_table.h"

#include <algorithm>

#include <QHeaderView>

namespace lw {

FeatureTable::FeatureTable(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(3);
  setHeaderLabels({QStringLiteral("STT"), QStringLiteral("TÊN ĐỐI TƯỢNG"), QStringLiteral("LOẠI")});
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setColumnWidth(0, 50);
  setColumnWidth(1, 350);
  setColumnWidth(2, 100);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  headerItem()->setTextAlignment(0, Qt::AlignCenter);
  headerItem()->setTextAlignment(2, Qt::AlignCenter);
  QFont f(QStringLiteral("Segoe UI"));
  f.setPointSize(10);
  setFont(f);
  setStyleSheet(QStringLiteral(
      "QTreeWidget { background: #2b2b2b; color: white; border: 0px; }"
      "QTreeWidget::item:selected { background: #1f538d; color: white; }"));
}

void FeatureTable::set_features(const std::vector<KmlFeature>& features) {
  // Deletes the old items and with them the selection, so a refill starts with nothing selected.
  clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(features.size()));
  for (size_t i = 0; i < features.size(); ++i) {
    auto* item = new QTreeWidgetItem();
    item->setText(0, QString::number(i + 1));
    item->setText(1, QString::fromStdString(features[i].name));
    item->setText(2, QString::fromLatin1(features[i].type_name()));
    item->setTextAlignment(0, Qt::AlignCenter);
    item->setTextAlignment(2, Qt::AlignCenter);
    items.append(item);
  }
  addTopLevelItems(items);
}

std::vector<int> FeatureTable::selected_indices() const {
  std::vector<int> out;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = topLevelItem(i);
    // Row "3" yields index 2.
    if (item->isSelected()) out.push_back(item->text(0).toInt() - 1);
  }
  return out;
}

void FeatureTable::select_indices(const std::vector<int>& indices) {
  clearSelection();
  // An index past the last row, or a negative one, gives a null item and is skipped.
  for (int i : indices)
    if (QTreeWidgetItem* item = topLevelItem(i)) item->setSelected(true);
}

}  // namespace lw
