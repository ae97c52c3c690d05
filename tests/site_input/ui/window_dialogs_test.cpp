// The file dialogs of Step 1 and Step 2 list a file whatever the case of its
// extension.
#include <algorithm>

#include <QAbstractItemModel>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <gtest/gtest.h>

#include "app/test_window.h"
#include "common/files.h"
#include "site_input/ui/step2_window.h"
#include "site_input/ui/window_dialogs.h"
#include "support/test_support.h"

namespace lw {
namespace {

// The names the dialog lists under its selected filter, once the folder is
// read.
QStringList listed(QFileDialog& dialog, int expected) {
  auto* view = dialog.findChild<QListView*>("listView");
  if (!view) return {"(no list view)"};
  QStringList names;
  test::serve_until(
      [&] {
        names.clear();
        QAbstractItemModel* m = view->model();
        const QModelIndex root = view->rootIndex();
        for (int r = 0; r < m->rowCount(root); ++r) names << m->index(r, 0, root).data().toString();
        return names.size() == expected;
      },
      3000);
  // Let a late arrival show itself before the list is taken.
  test::serve_until([] { return false; }, 200);
  names.clear();
  QAbstractItemModel* m = view->model();
  for (int r = 0; r < m->rowCount(view->rootIndex()); ++r) names << m->index(r, 0, view->rootIndex()).data().toString();
  names.sort();
  return names;
}

TEST(WindowDialogsTest, FileDialogsMatchExtensionsWhateverTheirCase) {
  test::TempDir dir;
  for (const char* name : {"a.kml", "B.KML", "c.Kml", "d.txt", "E.TXT", "f.tif", "G.TIF", "h.tiff", "I.Tiff",
                           "j.csv", "k.kml.bak"})
    test::write_text(dir / name, "x");
  struct Case {
    QString filter;      // the dialog's filters
    QString selected;    // the one chosen
    QStringList listed;  // sorted
  };
  const QString elevation = QString::fromUtf8(kElevationFileFilter);
  const std::vector<Case> cases = {
      {"KML (*.kml)", "KML (*.kml)", {"B.KML", "a.kml", "c.Kml"}},
      {elevation, "Elevation files (*.txt *.tif *.tiff)", {"E.TXT", "G.TIF", "I.Tiff", "d.txt", "f.tif", "h.tiff"}},
      {elevation, "Text files (*.txt)", {"E.TXT", "d.txt"}},
      {elevation, "GeoTIFF files (*.tif *.tiff)", {"G.TIF", "I.Tiff", "f.tif", "h.tiff"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected.toStdString());
    QFileDialog dialog;
    configure_open_file_dialog(dialog, QString::fromUtf8("Chọn tệp"), c.filter);
    dialog.setDirectory(QString::fromStdString(path_to_utf8(dir.path())));
    dialog.selectNameFilter(c.selected);
    dialog.show();
    EXPECT_EQ(listed(dialog, static_cast<int>(c.listed.size())), c.listed);
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), QString::fromUtf8("Mở"));
    EXPECT_EQ(dialog.labelText(QFileDialog::Reject), QString::fromUtf8("Hủy"));
    dialog.reject();
  }
}

}  // namespace
}  // namespace lw
