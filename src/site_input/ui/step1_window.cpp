/*
 * Lets the user pick features, a sampling mode and a spacing, then writes the point files in one
 * synchronous run on the window's thread. The opening function reads the KML file and hands the
 * features to the window, which fills its table from them in the same order, so a selected index
 * also addresses the feature list. Confirming validates the input while the window is still open,
 * then copies what the batch needs, dismisses the window and processes the features one by one.
 */
#include "site_input/ui/step1_window.h"

#include "site_input/ui/busy_cursor.h"

#include <cmath>

#include <QButtonGroup>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/numbers.h"
#include "site_input/step1_sampling.h"
#include "site_input/ui/feature_table.h"

namespace lw {

namespace {

// A size of 0 keeps the default point size and only makes the font bold.
QFont bold_font(int size) {
  QFont f;
  if (size > 0) f.setPointSize(size);
  f.setBold(true);
  return f;
}

}  // namespace

Step1Window::Step1Window(QWidget* main_window, std::string kml_path, std::vector<KmlFeature> features,
                         WriteLogFn write_log, WindowDialogs dialogs)
    : QWidget(main_window, Qt::Window | Qt::WindowStaysOnTopHint),
      main_window_(main_window),
      kml_path_(std::move(kml_path)),
      features_(std::move(features)),
      write_log_(std::move(write_log)),
      dialogs_(std::move(dialogs)) {
  // Closing the window by its frame deletes it, so a pointer to it must not be kept past that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Cấu hình rải điểm "));
  resize(600, 650);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* heading1 = new QLabel(QStringLiteral("1. CHỌN ĐỐI TƯỢNG XỬ LÝ"), this);
  heading1->setFont(bold_font(14));
  heading1->setAlignment(Qt::AlignCenter);
  layout->addSpacing(10);
  layout->addWidget(heading1);
  layout->addSpacing(10);

  auto* frame = new QWidget(this);
  auto* frame_layout = new QHBoxLayout(frame);
  frame_layout->setContentsMargins(20, 0, 20, 0);
  table_ = new FeatureTable(frame);
  table_->set_features(features_);
  frame_layout->addWidget(table_);
  layout->addWidget(frame, 1);

  auto* heading2 = new QLabel(QStringLiteral("2. KIỂU RẢI ĐIỂM"), this);
  heading2->setFont(bold_font(13));
  heading2->setAlignment(Qt::AlignCenter);
  layout->addSpacing(10);
  layout->addWidget(heading2);
  layout->addSpacing(5);

  auto* mode_row = new QWidget(this);
  auto* mode_layout = new QHBoxLayout(mode_row);
  mode_layout->setContentsMargins(0, 0, 0, 0);
  grid_button_ = new QRadioButton(QStringLiteral("Rải lưới Diện tích (Grid)"), mode_row);
  line_button_ = new QRadioButton(QStringLiteral("Rải dọc theo Đường (Line)"), mode_row);
  // The group makes the two buttons exclusive, and grid starts checked, so one mode is chosen from
  // the start.
  auto* group = new QButtonGroup(mode_row);
  group->addButton(grid_button_);
  group->addButton(line_button_);
  grid_button_->setChecked(true);
  mode_layout->addStretch(1);
  mode_layout->addSpacing(10);
  mode_layout->addWidget(grid_button_);
  mode_layout->addSpacing(20);
  mode_layout->addWidget(line_button_);
  mode_layout->addSpacing(10);
  mode_layout->addStretch(1);
  layout->addWidget(mode_row);

  continue_button_ = new QPushButton(QStringLiteral("TIẾP TỤC"), this);
  continue_button_->setFixedHeight(45);
  continue_button_->setFont(bold_font(0));
  continue_button_->setStyleSheet(QStringLiteral(
      "QPushButton { background: #1f538d; color: white; border-radius: 6px; padding: 0 24px; }"
      "QPushButton:hover { background: #14375e; }"));
  auto* button_row = new QHBoxLayout();
  button_row->addStretch(1);
  button_row->addWidget(continue_button_);
  button_row->addStretch(1);
  layout->addSpacing(20);
  layout->addLayout(button_row);
  layout->addSpacing(20);

  connect(continue_button_, &QPushButton::clicked, this, [this] { confirm_step1(); });
}

std::string Step1Window::mode() const { return line_button_->isChecked() ? "line" : "grid"; }

// Each early return before hide() leaves the window open with its selection intact, so the user
// can correct the input and press the button again.
void Step1Window::confirm_step1() {
  const std::vector<int> selected_indices = table_->selected_indices();
  // The boxes asked while the window is open stand on it, so that a window
  // kept above the main window never hides them.
  if (selected_indices.empty()) {
    if (dialogs_.warning)
      dialogs_.warning(this, QStringLiteral("Chú ý"), QStringLiteral("Vui lòng chọn ít nhất một đối tượng trên bảng."));
    return;
  }
  const std::string mode_text = mode();

  // Stays empty when no ask_text function is set, which then ends the call just like a cancelled
  // box.
  std::optional<QString> answer;
  if (dialogs_.ask_text)
    answer = dialogs_.ask_text(this, QStringLiteral("Cấu hình"), QStringLiteral("Khoảng cách rải điểm (m):"));
  // Cancelled: nothing. An empty answer is refused like any other text that
  // is no spacing.
  if (!answer) return;
  const std::optional<double> parsed = parse_strict_number(answer->toStdString());
  // The finite check is needed beside the comparison, because NaN <= 0.0 is false and infinity is
  // positive. "0" and "-5" are refused by the comparison.
  if (!parsed || !std::isfinite(*parsed) || *parsed <= 0.0) {
    if (dialogs_.error) dialogs_.error(this, QStringLiteral("Lỗi"), QStringLiteral("Vui lòng nhập con số hợp lệ."));
    return;
  }
  const double step_m = *parsed;

  // The window goes away before the batch; what the batch needs is kept here.
  QWidget* const main_window = main_window_;
  const std::string kml_path = kml_path_;
  const std::vector<KmlFeature> features = features_;
  const WriteLogFn write_log = write_log_;
  const WindowDialogs dialogs = dialogs_;
  // Hiding does not trigger delete-on-close, so deletion is requested explicitly. deleteLater()
  // defers it until control is back in the event loop, which lets this method finish; from here on
  // it uses the local copies, not members.
  hide();
  deleteLater();

  auto log = [&](const std::string& text) {
    if (write_log) write_log(text);
  };
  const std::string n = std::to_string(selected_indices.size());
  log("--- BẮT ĐẦU XỬ LÝ BATCH RẢI ĐIỂM (" + n + " ĐỐI TƯỢNG) ---");
  int count_done = 0;
  int k = 0;
  for (int index : selected_indices) {
    ++k;
    // The index is in range because the table was filled from features_, and this copy has the
    // same order and length.
    const KmlFeature& feature = features[static_cast<size_t>(index)];
    log("[" + std::to_string(k) + "/" + n + "] Đang rải điểm cho: " + feature.name + "...");
    // A failed feature does not end the batch. The call reports failure by returning false, not by
    // throwing, and has already logged the reason, so only the outcome line is added here.
    if (execute_step1_batch(kml_path, feature.name, feature, mode_text, step_m, write_log)) {
      log("   > THÀNH CÔNG");
      ++count_done;
    } else {
      log("   > THẤT BẠI");
    }
  }
  // With three features selected and one failing, this reads "2/3".
  log("--- HOÀN THÀNH: " + std::to_string(count_done) + "/" + n + " file đã xuất ---");
  // The closing box stands on the main window, since this one is already hidden.
  if (dialogs.information)
    dialogs.information(main_window, QStringLiteral("Xong"),
                        QStringLiteral("Đã rải xong %1 đối tượng.").arg(count_done));
}

Step1Window* step1_grid_gen(QWidget* main_window, const WriteLogFn& write_log, const WindowDialogs& dialogs) {
  if (!dialogs.open_file) return nullptr;
  const QString path =
      dialogs.open_file(main_window, QStringLiteral("Chọn file KML ranh giới"), QStringLiteral("KML (*.kml)"));
  // An empty path means the file choice was cancelled.
  if (path.isEmpty()) return nullptr;
  const std::string path_utf8 = path.toStdString();
  BusyCursor busy;  // a large site takes a while to read
  std::vector<KmlFeature> features =
      load_kml_features(path_utf8, write_log, [&](const std::string& title, const std::string& text) {
        // Restores the normal cursor before the error box opens, so the user does not face a wait
        // cursor over it.
        busy.release();
        if (dialogs.error) dialogs.error(main_window, QString::fromStdString(title), QString::fromStdString(text));
      });
  // Has no effect if the error callback already released the cursor, as only the first release
  // restores it.
  busy.release();
  if (features.empty()) return nullptr;
  // The main window is the Qt parent and deletes the window if it is still open at that point. The
  // returned pointer is therefore only borrowed, and goes stale once the window is closed or
  // confirmed.
  auto* window = new Step1Window(main_window, path_utf8, std::move(features), write_log, dialogs);
  window->show();
  return window;
}

}  // namespace lw
